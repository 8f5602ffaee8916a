// Push handling with a fake mobile shell: nothing happens without one (the desktop and web
// builds); with one, the permission is asked, the token registered with the fake cloud on
// 127.0.0.1, and received and tapped pushes act.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { DEFAULT_WORKER_URL } from '../base/constants';
import { MemoryStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { mobilePush, setMobileShell, type MobilePushPlugin, type PushPermission, type PushTap } from '../../shell/index';
import { registerPushDevice, startPushNotifications, unregisterPushDevice, type PushCallDeps } from './push';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
});
afterEach(() => setMobileShell(null));

function fakePushPlugin(permission: PushPermission, answerToPrompt: PushPermission = 'granted') {
  const listeners = { refresh: [] as ((t: string) => void)[], received: [] as ((d: Record<string, unknown>) => void)[], tapped: [] as ((t: PushTap) => void)[] };
  const plugin: MobilePushPlugin & { asked: number } = {
    asked: 0,
    permission: async () => permission,
    requestPermission: async () => {
      plugin.asked++;
      return answerToPrompt;
    },
    token: async () => 'platform-token-1',
    onTokenRefresh: (l) => (listeners.refresh.push(l), () => {}),
    onReceived: (l) => (listeners.received.push(l), () => {}),
    onTapped: (l) => (listeners.tapped.push(l), () => {}),
  };
  return { plugin, listeners };
}

const deps = (storage: MemoryStorage): PushCallDeps => ({
  storage,
  getIdToken: () => makeEmulatorStyleToken('mona'),
  fetchFn: (url, init) => fetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init),
});

describe('push notifications', () => {
  it('the desktop build has no push: nothing is registered', async () => {
    expect(mobilePush()).toBeNull();
    await registerPushDevice('tok', { uid: 'mona', email: null }, deps(new MemoryStorage()));
    expect(cloud.alerts.pushDevices.size).toBe(0);
  });

  it('on a phone: the permission is asked, the token registered, and removed again before sign-out', async () => {
    const { plugin } = fakePushPlugin('prompt');
    setMobileShell({ isNativePlatform: () => true, getPlatform: () => 'android', push: plugin });
    const storage = new MemoryStorage();
    const register = vi.fn((token: string) => registerPushDevice(token, { uid: 'mona', email: 'mona@example.com' }, deps(storage)));
    const stop = startPushNotifications(plugin, { uid: 'mona', email: 'mona@example.com' }, register);
    await vi.waitFor(() => expect(cloud.alerts.pushDevices.size).toBe(1), { timeout: WAIT_LIMIT_MS });
    stop();
    expect(plugin.asked).toBe(1);
    const [installId, device] = [...cloud.alerts.pushDevices.entries()][0];
    expect(installId).toBe(storage.getItem('qb-app:install-id'));
    expect(device).toEqual({ uid: 'mona', token: 'platform-token-1', app: 'app', platform: 'android' });
    await unregisterPushDevice(deps(storage));
    expect(cloud.alerts.pushDevices.size).toBe(0);
  });

  it('denied: a warning and no token; a tap on "I’ve got it" opens the alarm to acknowledge it', async () => {
    const { plugin, listeners } = fakePushPlugin('denied');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const register = vi.fn(async () => {});
    const opened: unknown[] = [];
    const stopListening = onWindowEvent(WINDOW_EVENTS.openAlarmEpisode, (d) => opened.push(d));
    const stop = startPushNotifications(plugin, { uid: 'mona', email: null }, register);
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith('User denied push notification permissions'));
    expect(register).not.toHaveBeenCalled();
    const data = { alarmVid: 'v1', alarmEpisode: 'e_' + 'a'.repeat(32), alarmEpisodeId: 'b'.repeat(16) };
    listeners.tapped[0]({ actionId: 'QB_ACK', data });
    listeners.received[0]({ ...data, alarmState: 'acknowledged' });
    expect(opened).toEqual([{ vid: 'v1', episode: 'e_' + 'a'.repeat(32), episodeId: 'b'.repeat(16), role: 'crew', ackFromPush: true }]);
    stop();
    stopListening();
    warn.mockRestore();
  });
});
