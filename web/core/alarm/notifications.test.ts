import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setMobileShell } from '../../shell/index';
import { FakeShellIpc, shellWindow } from '../../shell/testing/fakeShellIpc';
import {
  deliverNotification,
  platformNotifyEnvironment,
  resetNotificationMemory,
  setLocalNotifications,
  type LocalNotification,
  type LocalNotificationChannel,
  type LocalNotificationsPlugin,
  type NotifyEnvironment,
} from './notifications';

let warnings: [string, unknown][];
beforeEach(() => {
  warnings = [];
  resetNotificationMemory();
});
afterEach(() => {
  vi.unstubAllGlobals();
  setMobileShell(null);
  setLocalNotifications(null);
});

function env(over: Partial<NotifyEnvironment>): NotifyEnvironment {
  return {
    browser: null,
    desktop: false,
    invoke: async () => {
      throw new Error('no shell');
    },
    mobileShell: false,
    mobile: null,
    android: false,
    now: () => 1_000_000,
    random: () => 0.123456,
    warn: (what, failure) => warnings.push([what, failure]),
    ...over,
  };
}

describe('desktop shell', () => {
  it('asks for permission when not granted, then sends title, body and the silent flag', async () => {
    const ipc = new FakeShellIpc()
      .handle('plugin:notification|is_permission_granted', () => false)
      .handle('plugin:notification|request_permission', () => 'granted')
      .handle('plugin:notification|notify', () => 7);
    vi.stubGlobal('window', shellWindow(ipc));
    await deliverNotification({ title: 'CRITICAL', body: 'Flood!', silent: true }, { ...platformNotifyEnvironment(), warn: (w, f) => warnings.push([w, f]) });
    expect(ipc.calls.map((c) => c.cmd)).toEqual([
      'plugin:notification|is_permission_granted',
      'plugin:notification|request_permission',
      'plugin:notification|notify',
    ]);
    expect(ipc.callsOf('plugin:notification|notify')[0].args).toEqual({ title: 'CRITICAL', body: 'Flood!', silent: true });
    expect(warnings).toEqual([]);
  });

  it('a refused permission sends nothing; a plug-in sentence is logged, never thrown', async () => {
    const refused = new FakeShellIpc()
      .handle('plugin:notification|is_permission_granted', () => false)
      .handle('plugin:notification|request_permission', () => 'denied');
    await deliverNotification({ title: 'A', body: 'b', silent: false }, env({ desktop: true, invoke: (c, a) => refused.invoke(c, a) }));
    expect(refused.callsOf('plugin:notification|notify')).toEqual([]);

    const sentence = 'Desktop notifications are unavailable: no notification service is running on this desktop.';
    const broken = new FakeShellIpc().handle('plugin:notification|is_permission_granted', () => {
      throw sentence;
    });
    await deliverNotification({ title: 'A', body: 'b', silent: false }, env({ desktop: true, invoke: (c, a) => broken.invoke(c, a) }));
    expect(warnings).toEqual([['Desktop notification failed:', sentence]]);
  });

  it('the desktop shell is not taken for a plain browser', async () => {
    const shown = vi.fn();
    const Api = Object.assign(
      function (this: unknown, title: string, o: unknown) {
        shown(title, o);
      },
      { permission: 'granted', requestPermission: async () => 'granted' },
    );
    const ipc = new FakeShellIpc().handle('plugin:notification|is_permission_granted', () => true).handle('plugin:notification|notify', () => 1);
    await deliverNotification({ title: 'A', body: 'b', silent: false }, env({ desktop: true, browser: Api as never, invoke: (c, a) => ipc.invoke(c, a) }));
    expect(shown).not.toHaveBeenCalled();
    expect(ipc.callsOf('plugin:notification|notify')).toHaveLength(1);
  });
});

describe('plain browser', () => {
  function browserApi(permission: string, answer: string) {
    const shown: [string, unknown][] = [];
    const asked: number[] = [];
    const Api = Object.assign(
      function (this: unknown, title: string, o: unknown) {
        shown.push([title, o]);
      },
      {
        permission,
        requestPermission: async () => {
          asked.push(1);
          return answer;
        },
      },
    );
    return { Api: Api as never, shown, asked };
  }

  it.each([
    { permission: 'granted', answer: 'denied', asks: 0, shows: 1 },
    { permission: 'default', answer: 'granted', asks: 1, shows: 1 },
    { permission: 'default', answer: 'denied', asks: 1, shows: 0 },
    { permission: 'denied', answer: 'granted', asks: 0, shows: 0 },
  ])('permission $permission, request answers $answer', async ({ permission, answer, asks, shows }) => {
    const b = browserApi(permission, answer);
    await deliverNotification({ title: 'Low Battery', body: 'low', silent: true }, env({ browser: b.Api }));
    expect(b.asked).toHaveLength(asks);
    expect(b.shown).toEqual(shows ? [['Low Battery', { body: 'low', silent: true }]] : []);
  });
});

describe('mobile shell', () => {
  function plugin(display = 'granted') {
    const channels: LocalNotificationChannel[] = [];
    const scheduled: LocalNotification[] = [];
    const p: LocalNotificationsPlugin = {
      checkPermissions: async () => ({ display }),
      requestPermissions: async () => ({ display: 'granted' }),
      createChannel: async (c) => void channels.push(c),
      schedule: async ({ notifications }) => void scheduled.push(...notifications),
    };
    return { p, channels, scheduled };
  }

  it('on Android a quieted alert goes to the quiet channel, made once per page', async () => {
    const m = plugin();
    const e = env({ mobileShell: true, mobile: m.p, android: true });
    await deliverNotification({ title: 'A', body: 'b', silent: true }, e);
    await deliverNotification({ title: 'C', body: 'd', silent: true }, e);
    await deliverNotification({ title: 'E', body: 'f', silent: false }, e);
    expect(m.channels).toEqual([{ id: 'qb_quiet', name: 'Quiet Mode', importance: 2, vibration: false }]);
    expect(m.scheduled.map((n) => n.channelId)).toEqual(['qb_quiet', 'qb_quiet', undefined]);
    expect(m.scheduled[0]).toMatchObject({ title: 'A', body: 'b', id: 12345 });
    expect(m.scheduled[0].schedule.at.getTime()).toBe(1_001_000);
  });

  it('asks for permission when not granted; iOS never makes a channel', async () => {
    const m = plugin('prompt');
    await deliverNotification({ title: 'A', body: 'b', silent: true }, env({ mobileShell: true, mobile: m.p }));
    expect(m.channels).toEqual([]);
    expect(m.scheduled).toHaveLength(1);
    expect(m.scheduled[0].channelId).toBeUndefined();
  });

  it('takes the mobile path inside the mobile shell with the installed plug-in', () => {
    const m = plugin();
    setMobileShell({ isNativePlatform: () => true, getPlatform: () => 'android' });
    setLocalNotifications(m.p);
    const e = platformNotifyEnvironment();
    expect([e.mobileShell, e.mobile === m.p, e.android, e.desktop]).toEqual([true, true, true, false]);
  });
});
