// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import { applyQuietMode, resetQuietMode, setWatchAlarm } from '../core/alarm';
import { resetPostureSeam } from '../core/alarm/testing/neutralNeeds';
import type { AlarmEpisode, EpisodeActionAnswer } from '../core/alerts';
import { normalizeEpisode } from '../core/alerts';
import { createManualClock } from '../core/base/clock';
import { MemoryStorage, setWebStorage } from '../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { clearValveLiveState, publishValveFloodAlarm, publishValveLiveState, setDevicesEnvironment } from '../devices';
import { AlarmAckDialog } from './AlarmAckDialog';
import { OpenAlarmsCard } from './OpenAlarmsCard';
import { AlertsScreen } from './AlertsScreen';
import { AlarmBanner, HubLocalCopyBanner, PushPermissionBanner, QuietModeBanner, TripBanner, type RunningTrip } from './banners';
import type { MobilePushPlugin, PushPermission } from '../shell/index';
import { button as findButton, cleanup, click as clickOn, mountRoot, remount, text } from '../core/base/testing/dom';
import type { AlarmEpisodeCardProps } from '../community/screens';

let root: Root;
let host: HTMLElement;
let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetPostureSeam();
  resetQuietMode();
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
  vi.restoreAllMocks();
});

const button = (name: string) => findButton(name, { match: 'includes' });
const click = (name: string) => clickOn(button(name), name);

describe('the watch-alarm banner', () => {
  it('a muted alarm shows 5 s with "(silenced)", then hides', async () => {
    const clock = createManualClock(1_000_000);
    setWatchAlarm('anchor', 'Vessel is 40 m from the anchor point', clock.now());
    act(() => root.render(<AlarmBanner clock={clock} />));
    expect(text()).toContain('⚓ Anchor alarm: Vessel is 40 m from the anchor point · started just now');
    await click('🔕 Silence 15 min');
    expect(text()).toContain('Anchor alarm (silenced): ');
    expect(button('Silence')).toBeUndefined();
    act(() => clock.advance(4000));
    expect(text()).toContain('(silenced)');
    act(() => clock.advance(1000));
    expect(text()).toBe('');
    act(() => clock.advance(15 * 60_000));
    expect(text()).toContain('⚓ Anchor alarm: ');
  });

  it('an episode’s alarm is silenced until restored, for that episode only', async () => {
    const clock = createManualClock(1_000_000);
    setWatchAlarm('zone', 'Moved 80 m', clock.now(), 'ep-one');
    act(() => root.render(<AlarmBanner clock={clock} />));
    await click('🔕 Silence until restored');
    act(() => clock.advance(6000));
    expect(text()).toBe('');
    act(() => setWatchAlarm('zone', 'Moved 120 m', clock.now(), 'ep-two'));
    expect(text()).toContain('🛡️ Away Mode: Moved 120 m');
    expect(button('Silence until restored')).toBeDefined();
  });
});

describe('the push-permission banner', () => {
  const plugin = (permission: PushPermission): MobilePushPlugin => ({
    permission: async () => permission,
    requestPermission: async () => permission,
    token: async () => 't',
    onTokenRefresh: () => () => {},
    onReceived: () => () => {},
    onTapped: () => () => {},
  });

  it('shows while push is denied and the own push destination has categories; ✕ is remembered; granted clears it', async () => {
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ channel: 'push', address: 'u1', memberUid: 'u1', categories: ['flood'] }]));
    await act(async () => root.render(<PushPermissionBanner uid="u1" push={{ plugin: plugin('denied'), platform: 'android' }} />));
    expect(text()).toContain('Notifications are turned off for Quaybright on this device');
    expect(button('⚙️ Open iOS Settings')).toBeUndefined();
    await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="Dismiss"]')!.click());
    expect(text()).toBe('');
    expect(storage.getItem('lt_push_denied_dismissed')).toBe('1');
    root = remount();
    await act(async () => root.render(<PushPermissionBanner uid="u1" push={{ plugin: plugin('granted'), platform: 'android' }} />));
    expect(storage.getItem('lt_push_denied_dismissed')).toBeNull();
  });

  it('a muted own push destination, or no push plug-in, shows nothing', async () => {
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ channel: 'push', address: 'u1', memberUid: 'u1', categories: [] }]));
    await act(async () => root.render(<PushPermissionBanner uid="u1" push={{ plugin: plugin('denied'), platform: 'ios' }} />));
    expect(text()).toBe('');
    await act(async () => root.render(<PushPermissionBanner uid="u1" push={null} />));
    expect(text()).toBe('');
  });
});

describe('the hub local-copy and trip banners', () => {
  it('offers the hub’s copy on its network until "Not now", for that address this session', async () => {
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem('lt_vessel_name', 'Osprey');
    const session = new MemoryStorage();
    const fetchOnline = vi.fn(async () => ({ sameNetwork: true, localApp: 'http://192.168.8.1:8722/', hub: { webVersion: '1.0.119' } }));
    await act(async () => root.render(<HubLocalCopyBanner plainWeb fetchOnline={fetchOnline} session={session} />));
    expect(fetchOnline).toHaveBeenCalledWith('v1');
    expect(text()).toContain("🛰️ You're on Osprey's network — your hub hosts a local copy of Quaybright (1.0.119).");
    expect(host.querySelector('a')?.getAttribute('href')).toBe('http://192.168.8.1:8722/');
    await click('Not now');
    expect(text()).toBe('');
    expect(session.getItem('qb_local_copy_dismissed:http://192.168.8.1:8722/')).toBe('1');
  });

  it('is not shown outside the plain web build', async () => {
    const fetchOnline = vi.fn(async () => ({}));
    await act(async () => root.render(<HubLocalCopyBanner plainWeb={false} fetchOnline={fetchOnline} />));
    expect(fetchOnline).not.toHaveBeenCalled();
  });

  it('the trip banner shows a running trip and opens Underway', async () => {
    const clock = createManualClock(1_000_000);
    const navigate = vi.fn();
    let trip: RunningTrip | null = null;
    act(() => root.render(<TripBanner navigate={navigate} clock={clock} runningTrip={() => trip} />));
    expect(text()).toBe('');
    trip = { kind: 'underway', name: 'To Ouessant', startedAt: 1_000_000 - 600_000, speed: '6.2 kn' };
    act(() => clock.advance(1000));
    expect(text()).toBe('🧭 Underway · To Ouessant · 10 min · 6.2 kn Open ›');
    await click('Open ›');
    expect(navigate).toHaveBeenCalledWith({ view: 'underway' });
  });
});

describe('the quiet-mode banner', () => {
  it('shows the mode, hides on ✕ and comes back when the mode changes', async () => {
    const navigate = vi.fn();
    act(() => root.render(<QuietModeBanner navigate={navigate} />));
    expect(text()).toBe('');
    act(() => applyQuietMode('all'));
    await click('🔕 Silent mode — Silence all Alarms');
    expect(navigate).toHaveBeenCalledWith({ view: 'quiet' });
    await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="Hide until the app is next opened"]')!.click());
    expect(text()).toBe('');
    act(() => applyQuietMode('non_emergency'));
    expect(text()).toContain('Silence non-Emergency alarms');
  });
});

const EP_ID = 'ab'.repeat(8);
const episode = (fields: Record<string, unknown> = {}): AlarmEpisode =>
  normalizeEpisode('e_' + '1'.repeat(32), { vid: 'v1', episodeId: EP_ID, headline: 'High water', state: 'active', dismissible: true, ...fields })!;

describe('the open alarms card', () => {
  it('counts the open episodes and draws each with its card, for the crew', () => {
    storage.setItem('lt_active_vehicle_id', 'v1');
    act(() => root.render(<OpenAlarmsCard uid="u1" subscribe={(_vid, on) => (on([episode()]), () => {})} Card={() => null} />));
    expect(text()).toBe('Open alarms (1)');
    const Card = ({ episode: e, role, uid }: AlarmEpisodeCardProps) => <p>{`${e.headline} ${role} ${uid}`}</p>;
    act(() => root.render(<OpenAlarmsCard uid="u1" subscribe={(_vid, on) => (on([episode()]), () => {})} Card={Card} />));
    expect(text()).toBe('Open alarms (1)High water crew u1');
  });
});

describe('the alarm dialog', () => {
  it('"I’ve got it" from a push is sent by push before the episode shows; a failure is shown', async () => {
    const order: string[] = [];
    const send = vi.fn(async (action: string, _ref: unknown, via?: string): Promise<EpisodeActionAnswer> => {
      order.push(`${action} ${via}`);
      return { ok: false, error: '' };
    });
    let deliver: ((e: AlarmEpisode | null) => void) | null = null;
    const subscribe = vi.fn((_ref: unknown, on: (e: AlarmEpisode | null) => void) => {
      order.push('subscribe');
      deliver = on;
      return () => {};
    });
    const Card = ({ episode: e, role }: AlarmEpisodeCardProps) => <p>{`${e.headline} for the ${role}`}</p>;
    act(() => root.render(<AlarmAckDialog user={{ uid: 'u1', email: null }} send={send} subscribe={subscribe} Card={Card} />));
    await act(async () =>
      raiseWindowEvent(WINDOW_EVENTS.openAlarmEpisode, { vid: 'v1', episode: 'e_' + '1'.repeat(32), episodeId: 'cd'.repeat(8), role: 'crew', ackFromPush: true }),
    );
    expect(order).toEqual(['ack push', 'subscribe']);
    expect(text()).toContain('Your “I’ve got it” was not sent: try again');
    await act(async () => deliver!(episode()));
    expect(text()).toContain('This alarm went off again since that notification.');
    expect(text()).toContain('High water for the crew');
    await act(async () => (host.querySelector('.modal-backdrop') as HTMLElement).click());
    expect(text()).toBe('');
  });
});

describe('the Alerts screen', () => {
  it('a sensor critical now is under "Needs attention" at "now", and not again from its log', async () => {
    const now = Date.now();
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem(
      'lt_devices',
      JSON.stringify([
        { id: 'd1', type: 'shelly_sensor', role: 'Flood Sensor', name: 'Bilge', shellyDeviceId: 'shellyflood-1', localIp: '192.168.1.50' },
        { id: 'd2', type: 'shelly_sensor', role: 'Low Power Sensor', name: 'House bank', enabled: false },
      ]),
    );
    storage.setItem('lt_event_log_d1', JSON.stringify([{ ts: now - 60_000, type: 'danger', message: 'Water detected' }]));
    storage.setItem('lt_event_log_d2', JSON.stringify([{ ts: now - 120_000, type: 'warning', message: 'Battery low' }]));
    storage.setItem('lt_event_log_watch-v1', JSON.stringify([{ ts: now - 180_000, type: 'debug', message: 'Armed' }]));
    const restore = setDevicesEnvironment({
      shellyReader: {
        canDialLan: () => true,
        readLocal: async () => ({ 'flood:0': { alarm: true } }),
        subscribeReport: () => () => {},
      },
    });
    try {
      act(() => root.render(<AlertsScreen navigate={() => {}} uid="u1" subscribeEpisodes={() => () => {}} />));
      await vi.waitFor(() => expect(text()).toContain('FLOOD · Wet'));
      expect(text()).toContain('Needs attention (2)');
      const items = [...host.querySelectorAll('[aria-label="Needs attention"] li')].map((li) => li.textContent);
      expect(items[0]).toBe('🚨 Bilge — FLOOD · Wet · now');
      expect(items[1]).toContain('⚠️ House bank — Battery low');
      const events = [...host.querySelectorAll('[aria-label="Recent events"] li')].map((li) => li.textContent);
      expect(events.map((e) => e!.split(' · ')[0])).toEqual(['🚨 Bilge — Water detected', '⚠️ House bank — Battery low', 'ℹ️ Anchor & Away Mode watch — Armed']);
    } finally {
      restore();
    }
  });

  it('a leak the valve card read over the LAN is under "Needs attention" in capitals, with no cloud record of it', async () => {
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem('lt_devices', JSON.stringify([{ id: 'lt1', type: 'linktap_valve', name: 'Galley valve', linktapDeviceId: 'LT-1' }]));
    publishValveLiveState('lt1', {
      isWatering: false,
      speed: 0,
      faults: { broken: null, leak: true, clog: null, cutoff: null },
      battery: 80,
      signal: 70,
      lastUpdated: Date.now(),
    });
    onTestFinished(() => clearValveLiveState('lt1'));
    act(() => root.render(<AlertsScreen navigate={() => {}} uid="u1" subscribeEpisodes={() => () => {}} />));
    await vi.waitFor(() => expect(text()).toContain('Needs attention (1)'));
    expect([...host.querySelectorAll('[aria-label="Needs attention"] li')].map((li) => li.textContent)).toEqual(['🚨 Galley valve — LEAK · now']);
    expect(text()).not.toContain('All systems normal');
    await act(async () => clearValveLiveState('lt1'));
    expect(text()).toContain('✅ All systems normal — no issues in the last 24 hours.');
  });

  it('"🔔 Notification preferences" opens the Settings screen on its Notifications tab', async () => {
    const navigate = vi.fn();
    act(() => root.render(<AlertsScreen navigate={navigate} uid="u1" subscribeEpisodes={() => () => {}} />));
    await act(async () => [...host.querySelectorAll('button')].find((b) => b.textContent === '🔔 Notification preferences')!.click());
    expect(navigate).toHaveBeenCalledWith({ view: 'settings', tab: 'notifications' });
  });

  it('an active flood needs attention until it is acknowledged, though the valve’s newest line is a success', () => {
    const now = Date.now();
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem('lt_devices', JSON.stringify([{ id: 'mgt_lt_1', type: 'linktap_valve', name: 'Fresh water', linktapDeviceId: 'LT-1' }]));
    storage.setItem(
      'lt_event_log_mgt_lt_1',
      JSON.stringify([
        { ts: now - 2000, type: 'danger', message: 'CRITICAL: Flood Sensor Triggered! Instantly closing the valve.' },
        { ts: now - 1000, type: 'success', message: 'Local API Stop command received by Gateway.' },
      ]),
    );
    const flood = { deviceId: 'mgt_lt_1', valveName: 'Fresh water', flooded: true, stopText: 'stopped', sounding: true, acknowledge: () => {}, silence: () => {} };
    act(() => publishValveFloodAlarm('mgt_lt_1', flood));
    onTestFinished(() => publishValveFloodAlarm('mgt_lt_1', null));
    act(() => root.render(<AlertsScreen navigate={() => {}} uid="u1" subscribeEpisodes={() => () => {}} />));
    expect(text()).not.toContain('All systems normal');
    const items = () => [...host.querySelectorAll('[aria-label="Needs attention"] li')].map((li) => li.textContent);
    expect(items()).toEqual(['🚨 Fresh water — FLOOD DETECTED! · now']);
    act(() => publishValveFloodAlarm('mgt_lt_1', null));
    expect(items()).toEqual([]);
    // The flood of seconds ago is still in Recent events: the line above it does not deny it.
    expect(text()).toContain('✅ Nothing needs attention now — the issues of the last 24 hours have cleared (see Recent events).');
    expect(text()).not.toContain('no issues in the last 24 hours');
  });

  it('with nothing to report says all is normal', () => {
    act(() => root.render(<AlertsScreen navigate={() => {}} uid="u1" subscribeEpisodes={() => () => {}} />));
    expect(text()).toContain('✅ All systems normal — no issues in the last 24 hours.');
    expect(text()).toContain("No events recorded yet across this vessel's devices.");
  });
});
