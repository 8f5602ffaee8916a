import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isDemoAccountEmail, isDemoQuery } from './demoAccount';
import type { CloudFetch } from '../cloud/cloudClient';
import { clearSecretDenials, forgetSecretDenialsOnRoleChange, isSecretDenied, mayViewSecrets } from './secretAccess';
import {
  pushAllRouterBackups,
  resolveDevicePassword,
  storeDevicePassword,
  syncRouterBackups,
} from './vehicleSecretsClient';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';

interface Call {
  method: string;
  url: string;
  body: unknown;
}

/** A cloud that answers each request with the next scripted reply and records the calls. */
function fakeCloud(replies: { status: number; body?: unknown }[]) {
  const calls: Call[] = [];
  const fetchFn: CloudFetch = async (url, init) => {
    calls.push({ method: String(init.method), url, body: init.body ? JSON.parse(String(init.body)) : undefined });
    const reply = replies.shift() ?? { status: 500 };
    return { status: reply.status, text: async () => (reply.body === undefined ? '' : JSON.stringify(reply.body)) };
  };
  return { calls, opts: { fetchFn, getIdToken: () => 'token-1' } };
}

let storage: MemoryStorage;
let stopForgetting: () => void;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  clearSecretDenials();
  stopForgetting = forgetSecretDenialsOnRoleChange();
});
afterEach(() => stopForgetting());

describe('resolveDevicePassword', () => {
  it('answers the cached password of the same vessel without asking', async () => {
    storage.setItem('sh_local_password', 'Ab3cdE7f');
    storage.setItem('sh_local_password_vid', 'v_a');
    const cloud = fakeCloud([]);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBe('Ab3cdE7f');
    expect(cloud.calls).toEqual([]);
  });

  it('adopts a cached password stored before the vessel binding existed', async () => {
    storage.setItem('sh_local_password', 'Legacy22x');
    const cloud = fakeCloud([]);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBe('Legacy22x');
    expect(storage.getItem('sh_local_password_vid')).toBe('v_a');
    expect(await resolveDevicePassword('v_b', cloud.opts)).toBeNull(); // v_b asks the cloud: 500
  });

  it.each(['', 'demo-vehicle'])('asks nothing for vessel %j', async (vid) => {
    const cloud = fakeCloud([]);
    expect(await resolveDevicePassword(vid, cloud.opts)).toBeNull();
    expect(cloud.calls).toEqual([]);
  });

  it('fetches, caches and answers the cloud password', async () => {
    const cloud = fakeCloud([{ status: 200, body: { password: 'Zx4wq9Rt' } }]);
    expect(await resolveDevicePassword('v_a b', cloud.opts)).toBe('Zx4wq9Rt');
    expect(cloud.calls[0]).toMatchObject({ method: 'GET', body: undefined });
    expect(cloud.calls[0].url).toMatch(/\/api\/devicepw\?vid=v_a%20b$/);
    expect(storage.getItem('sh_local_password')).toBe('Zx4wq9Rt');
    expect(storage.getItem('sh_local_password_vid')).toBe('v_a b');
  });

  it('remembers a 403 until the next role_updated', async () => {
    const cloud = fakeCloud([{ status: 403, body: { code: 'forbidden', error: 'No.' } }, { status: 200, body: { password: 'Pw22abcD' } }]);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBeNull();
    expect(isSecretDenied('devicepw', 'v_a')).toBe(true);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBeNull();
    expect(cloud.calls).toHaveLength(1);
    raiseWindowEvent(WINDOW_EVENTS.roleUpdated);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBe('Pw22abcD');
  });

  it.each([
    { reply: { status: 500, body: { error: 'boom' } } },
    { reply: { status: 200, body: { password: '' } } },
    { reply: { status: 200, body: { password: 42 } } },
    { reply: { status: 200 } },
  ])('answers nothing and marks nothing for $reply', async ({ reply }) => {
    const cloud = fakeCloud([reply]);
    expect(await resolveDevicePassword('v_a', cloud.opts)).toBeNull();
    expect(isSecretDenied('devicepw', 'v_a')).toBe(false);
    expect(storage.getItem('sh_local_password')).toBeNull();
  });

  it('answers nothing when signed out, without a request', async () => {
    const cloud = fakeCloud([]);
    expect(await resolveDevicePassword('v_a', { ...cloud.opts, getIdToken: () => null })).toBeNull();
    expect(cloud.calls).toEqual([]);
  });
});

describe('storeDevicePassword', () => {
  it.each([
    { status: 200, want: true },
    { status: 204, want: true },
    { status: 403, want: false },
    { status: 500, want: false },
  ])('HTTP $status → $want', async ({ status, want }) => {
    const cloud = fakeCloud([{ status }]);
    expect(await storeDevicePassword('v_a', 'Pw22abcD', {}, cloud.opts)).toBe(want);
    expect(cloud.calls[0]).toMatchObject({ method: 'POST', body: { vid: 'v_a', password: 'Pw22abcD' } });
    expect(storage.getItem('sh_local_password')).toBeNull();
  });

  it('caches first when asked, even when the cloud is out of reach', async () => {
    const cloud = fakeCloud([]);
    expect(await storeDevicePassword('v_a', 'Pw22abcD', { cacheLocally: true }, { ...cloud.opts, getIdToken: () => null })).toBe(false);
    expect(storage.getItem('sh_local_password')).toBe('Pw22abcD');
    expect(storage.getItem('sh_local_password_vid')).toBe('v_a');
  });
});

describe('mayViewSecrets', () => {
  it.each([
    { who: { vid: 'v_a', role: 'coowner' }, want: true },
    { who: { vid: 'v_a', role: 'admin' }, want: false },
    { who: { vid: 'v_a', role: 'monitor', isOwner: true }, want: true },
    { who: { vid: '', role: 'coowner' }, want: false },
    { who: { vid: 'demo-vehicle', role: 'coowner', isOwner: true }, want: false },
  ])('$who → $want', ({ who, want }) => {
    expect(mayViewSecrets(who)).toBe(want);
  });

  afterEach(() => vi.unstubAllEnvs());

  it('refuses the demo account, whose address is a build setting', () => {
    vi.stubEnv('VITE_QB_DEMO_EMAIL', 'Demo@Example.test');
    expect(mayViewSecrets({ vid: 'v_a', email: '  demo@example.TEST ', role: 'coowner', isOwner: true })).toBe(false);
    expect(mayViewSecrets({ vid: 'v_a', email: 'skipper@example.test', role: 'coowner' })).toBe(true);
  });

  it.each([
    { email: 'demo@example.test', configured: '', want: false },
    { email: '', configured: 'demo@example.test', want: false },
    { email: ' DEMO@example.test', configured: 'demo@example.test', want: true },
  ])('isDemoAccountEmail($email) with $configured → $want', ({ email, configured, want }) => {
    expect(isDemoAccountEmail(email, { email: configured, password: '', mobile: '' })).toBe(want);
  });

  it.each([
    { search: '?demo=1', want: true },
    { search: '?x=2&demo=1', want: true },
    { search: '?demo=true', want: false },
    { search: '', want: false },
  ])('isDemoQuery($search) → $want', ({ search, want }) => {
    expect(isDemoQuery(search)).toBe(want);
  });
});

describe('router backups', () => {
  const snap = (deviceId: string, capturedAt: unknown, extra: Record<string, unknown> = {}) =>
    JSON.stringify({ v: 1, deviceId, capturedAt, ...extra });

  it('keeps cloud snapshots only where they are newer than the local one', async () => {
    storage.setItem(
      'lt_router_backups',
      JSON.stringify({
        mgt_net_older: { v: 1, deviceId: 'mgt_net_older', capturedAt: 100, lan: { ip: 'old' } },
        mgt_net_newer: { v: 1, deviceId: 'mgt_net_newer', capturedAt: 900 },
        mgt_net_same: { v: 1, deviceId: 'mgt_net_same', capturedAt: 500, lan: { ip: 'local' } },
      }),
    );
    const cloud = fakeCloud([
      {
        status: 200,
        body: {
          backups: {
            mgt_net_older: snap('mgt_net_older', 200, { lan: { ip: 'cloud' } }),
            mgt_net_newer: snap('mgt_net_newer', 800),
            mgt_net_same: snap('mgt_net_same', 500, { lan: { ip: 'cloud' } }),
            mgt_net_new: snap('mgt_net_new', 1),
            bad_json: '{',
            no_device: JSON.stringify({ v: 1, capturedAt: 5 }),
            no_time: snap('mgt_net_t', 'yesterday'),
            not_text: 17,
          },
        },
      },
    ]);
    expect(await syncRouterBackups('v_a', cloud.opts)).toBe(2);
    expect(cloud.calls[0].url).toMatch(/\/api\/routerbackup\?vid=v_a$/);
    const local = JSON.parse(storage.getItem('lt_router_backups') as string);
    expect(Object.keys(local).sort()).toEqual(['mgt_net_new', 'mgt_net_newer', 'mgt_net_older', 'mgt_net_same']);
    expect(local.mgt_net_older.lan.ip).toBe('cloud');
    expect(local.mgt_net_newer.capturedAt).toBe(900);
    expect(local.mgt_net_same.lan.ip).toBe('local');
  });

  it('keeps a snapshot named "__proto__" as data, so it can neither hide nor replace other routers’ snapshots', async () => {
    const hostile = { v: 1, deviceId: '__proto__', capturedAt: 1, mgt_net_r1: { capturedAt: 9e15 } };
    const genuine = { v: 1, deviceId: 'mgt_net_r1', capturedAt: 5, lan: { ip: 'cloud' } };
    const cloud = fakeCloud([
      { status: 200, body: { backups: { a: JSON.stringify(hostile), b: JSON.stringify(genuine) } } },
    ]);
    const stored = await syncRouterBackups('v_a', cloud.opts);
    const local = JSON.parse(storage.getItem('lt_router_backups') as string) as Record<string, unknown>;
    expect(Object.prototype.hasOwnProperty.call(local, 'mgt_net_r1')).toBe(true);
    expect(local.mgt_net_r1).toEqual(genuine);
    expect(stored).toBe(Object.keys(local).length);
  });

  it.each([
    { reply: { status: 500 } },
    { reply: { status: 200, body: { backups: 'none' } } },
    { reply: { status: 200, body: [] } },
  ])('counts 0 for $reply', async ({ reply }) => {
    expect(await syncRouterBackups('v_a', fakeCloud([reply]).opts)).toBe(0);
  });

  it('pushes every local snapshot one at a time and counts those accepted', async () => {
    storage.setItem(
      'lt_router_backups',
      JSON.stringify({
        a: { v: 1, deviceId: 'mgt_net_a', capturedAt: 1 },
        b: { v: 1, deviceId: 'mgt_net_b', capturedAt: 2 },
        broken: { v: 1 },
      }),
    );
    const cloud = fakeCloud([{ status: 200 }, { status: 403 }]);
    expect(await pushAllRouterBackups('v_a', cloud.opts)).toBe(1);
    expect(cloud.calls.map((c) => c.body)).toEqual([
      { vid: 'v_a', deviceId: 'mgt_net_a', backup: JSON.stringify({ v: 1, deviceId: 'mgt_net_a', capturedAt: 1 }) },
      { vid: 'v_a', deviceId: 'mgt_net_b', backup: JSON.stringify({ v: 1, deviceId: 'mgt_net_b', capturedAt: 2 }) },
    ]);
  });

  it('never sends the demo vessel’s snapshots', async () => {
    storage.setItem('lt_router_backups', JSON.stringify({ a: { v: 1, deviceId: 'mgt_net_a', capturedAt: 1 } }));
    const cloud = fakeCloud([{ status: 200 }]);
    expect(await pushAllRouterBackups('demo-vehicle', cloud.opts)).toBe(0);
    expect(await syncRouterBackups('demo-vehicle', cloud.opts)).toBe(0);
    expect(cloud.calls).toEqual([]);
  });
});
