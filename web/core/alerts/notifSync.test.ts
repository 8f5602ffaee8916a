import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { configSyncSeams } from '../configSync/configSyncSeams';
import { installConfigSyncNeedsPart } from '../configSync/needs';
import { resetConfigSyncSeams } from '../configSync/testing/neutralNeeds';
import { getLocalVehicleConfig } from '../configSync/configSync';
import { saveVehiclesMap } from '../store/VehicleManager';
import { runMessagingMove, MOVE_FAILED_TEXT } from './messagingMove';
import {
  goLocalOnly,
  isNotifPushPending,
  readNotifShadow,
  shadowDiffers,
  storeNotifShadow,
  summarizeNotifications,
  turnNotifSyncOn,
  useCloudNotifications,
} from './notifSync';
import { notificationConfigSyncSeams } from './seams';
import { readContact } from './store';

let storage: MemoryStorage;
let events = 0;
let stop: () => void;
const LIST = JSON.stringify([{ channel: 'email', address: 'a@example.com', categories: ['flood'] }]);

beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetConfigSyncSeams();
  installConfigSyncNeedsPart(notificationConfigSyncSeams({ runMove: async () => [] }));
  saveVehiclesMap({ v1: { id: 'v1', config: {} }, v2: { id: 'v2', config: {} }, 'demo-vehicle': { id: 'demo-vehicle', config: {} } });
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem('sh_notify_endpoints', LIST);
  storage.setItem('sh_offline_hub_mins', '60');
  events = 0;
  stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => events++);
});
afterEach(() => {
  stop();
  setWebStorage(null);
  resetConfigSyncSeams();
});

describe('notification sync', () => {
  it('local only pushes no notification key and keeps the cloud’s values as a shadow', () => {
    storage.setItem('lt_notif_push_pending', '["v1"]');
    goLocalOnly();
    expect(storage.getItem('lt_notif_sync')).toBe('false');
    expect(storage.getItem('lt_notif_push_pending')).toBeNull();
    expect(events).toBe(1);
    const pushed = getLocalVehicleConfig('u1');
    expect(['sh_notify_endpoints', 'sh_offline_hub_mins', 'sh_offline_device_mins'].filter((k) => k in pushed)).toEqual([]);
    configSyncSeams.notifications.storeShadow('v1', { sh_notify_endpoints: '[]', sh_offline_hub_mins: '60' });
    expect(readNotifShadow('v1')).toEqual({ sh_notify_endpoints: '[]', sh_offline_hub_mins: '60' });
    storeNotifShadow('v1', {});
    expect(storage.getItem('lt_notif_shadow')).toBeNull();
  });

  it('back on with equal values asks nothing and keeps this device’s, marking every vessel but the demo', () => {
    goLocalOnly();
    // The same list written otherwise still counts as equal.
    storeNotifShadow('v1', { sh_notify_endpoints: JSON.stringify(JSON.parse(LIST), null, 2), sh_offline_hub_mins: '60' });
    expect(shadowDiffers('v1')).toBe(false);
    expect(turnNotifSyncOn()).toBe('kept');
    expect(storage.getItem('lt_notif_sync')).toBe('true');
    expect(JSON.parse(storage.getItem('lt_notif_push_pending')!)).toEqual(['v1', 'v2']);
    expect(isNotifPushPending('demo-vehicle')).toBe(false);
    expect(storage.getItem('lt_notif_shadow')).toBeNull();
    expect(configSyncSeams.notifications.isPushPending('v2')).toBe(true);
    configSyncSeams.notifications.clearPushPending('v2');
    configSyncSeams.notifications.clearPushPending('v1');
    expect(storage.getItem('lt_notif_push_pending')).toBeNull();
  });

  it('a different shadow asks; using the cloud version takes its values and clears the marks', () => {
    goLocalOnly();
    storeNotifShadow('v1', { sh_notify_endpoints: '[]', sh_offline_hub_mins: '30' });
    storeNotifShadow('v2', { sh_offline_device_mins: '720' });
    expect(turnNotifSyncOn()).toBe('choose');
    expect(storage.getItem('lt_notif_sync')).toBe('false');
    useCloudNotifications();
    expect(storage.getItem('sh_notify_endpoints')).toBe('[]');
    expect(storage.getItem('sh_offline_hub_mins')).toBe('30');
    expect(storage.getItem('lt_notif_shadow')).toBeNull();
    expect(storage.getItem('lt_notif_sync')).toBe('true');
    expect(JSON.parse(storage.getItem('lt_vehicles')!).v1.config.sh_offline_hub_mins).toBe('30');
  });

  it('summarises a version with clamped minutes', () => {
    expect(summarizeNotifications({ sh_notify_endpoints: LIST, sh_offline_hub_mins: '5', sh_offline_device_mins: '60' })).toEqual({
      destinations: '1 notification destination',
      hub: 'Hub offline after 10 min',
      device: 'Device offline after 360 min',
    });
    expect(summarizeNotifications({}).destinations).toBe('0 notification destinations');
  });
});

describe('the messaging move', () => {
  const contact = readContact('m1', 'M1@example.com', { mobile: '+15551234567', messaging: 'whatsapp', verified: { mobile: true } });
  const sms = { channel: 'sms', address: '+15551234567', memberUid: 'm1', categories: ['flood'], label: 'Me' };

  it('moves this device’s list and every cloud vessel but the demo one; a failure is logged and the rest go on', async () => {
    storage.setItem('sh_notify_endpoints', JSON.stringify([sms]));
    const docs: Record<string, string> = {
      v1: JSON.stringify([{ channel: 'email', address: 'o@example.com', extra: 'kept as stored' }, sms]),
      v2: JSON.stringify([sms]),
      v3: '[]',
    };
    const written: Record<string, string> = {};
    const logged: string[] = [];
    const update = vi.fn(async (vid: string, patch: unknown) => {
      if (vid === 'v2') throw new Error('offline');
      const out = (patch as (doc: Record<string, unknown>) => Record<string, string>)({ sh_notify_endpoints: docs[vid] });
      if (out.sh_notify_endpoints) written[vid] = out.sh_notify_endpoints;
      return null;
    });
    const failed = await runMessagingMove(contact, ['v1', 'demo-vehicle', 'v2', 'v3'], { uid: 'm1' }, { update, log: (m) => logged.push(m) });
    expect(failed).toEqual(['v2']);
    expect(update.mock.calls.map((c) => c[0])).toEqual(['v1', 'v2', 'v3']);
    expect(logged).toEqual([`${MOVE_FAILED_TEXT} v2`]);
    expect(JSON.parse(written.v1)).toEqual([
      { channel: 'email', address: 'o@example.com', extra: 'kept as stored' },
      { id: 'whatsapp:+15551234567', channel: 'whatsapp', address: '+15551234567', label: 'Me', categories: ['flood'], verified: true, memberUid: 'm1' },
    ]);
    expect(written.v3).toBeUndefined();
    expect(JSON.parse(storage.getItem('sh_notify_endpoints')!)[0].channel).toBe('whatsapp');
    expect(events).toBe(1);
  });

  it('runs once per sign-in however often the contact arrives', () => {
    const runMove = vi.fn(async () => []);
    installConfigSyncNeedsPart(notificationConfigSyncSeams({ runMove }));
    const call = { uid: 'm1' };
    configSyncSeams.notifications.receiveContact({ mobile: '+15551234567' }, { uid: 'm1', email: 'm1@example.com', vesselIds: ['v1'], call });
    configSyncSeams.notifications.receiveContact({ mobile: '+15551234567', messaging: 'whatsapp' }, { uid: 'm1', email: null, vesselIds: ['v1'], call });
    expect(runMove).toHaveBeenCalledTimes(1);
    expect(configSyncSeams.notifications.ownAddresses('m1')).toEqual(['+15551234567']);
    expect(configSyncSeams.notifications.ownAddresses('someone')).toEqual([]);
    configSyncSeams.notifications.receiveContact({}, { uid: 'm1', email: null, vesselIds: [], call: { uid: 'm1' } });
    expect(runMove).toHaveBeenCalledTimes(2);
  });
});
