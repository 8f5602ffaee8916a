import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../core/base/webStorage';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import { deleteRouterCredential, loadRouterCredential, saveRouterCredential } from './credentials';
import { isValidMac, validatePortForward } from './rules';

const ID = 'mgt_net_9483c4123456';
let storage: MemoryStorage;
let calls: { method: string; url: string; body?: unknown }[];

function cloud(answer: (method: string) => { status: number; body?: unknown }): CloudCallOptions {
  return {
    getIdToken: () => 'token-1',
    fetchFn: async (url, init) => {
      const method = init.method ?? 'GET';
      calls.push({ method, url, body: init.body ? JSON.parse(String(init.body)) : undefined });
      const a = answer(method);
      return { status: a.status, text: async () => (a.body === undefined ? '' : JSON.stringify(a.body)) };
    },
  };
}

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  calls = [];
});
afterEach(() => setWebStorage(null));

describe('router credentials', () => {
  it('a local password is used without asking the cloud', async () => {
    storage.setItem(`net_cred_${ID}`, JSON.stringify({ username: 'root', password: 'local-pw' }));
    expect(await loadRouterCredential(ID, cloud(() => ({ status: 200, body: { password: 'cloud-pw' } })))).toEqual({ username: 'root', password: 'local-pw' });
    expect(calls).toHaveLength(0);
  });

  it('a user name alone fetches the cloud copy and keeps it', async () => {
    storage.setItem(`net_cred_${ID}`, JSON.stringify({ username: 'root' }));
    const got = await loadRouterCredential(ID, cloud(() => ({ status: 200, body: { username: '', password: 'cloud-pw' } })));
    expect(got).toEqual({ password: 'cloud-pw' });
    expect(new URL(calls[0].url).search).toBe(`?vid=v_boat&device=${ID}`);
    expect(JSON.parse(storage.getItem(`net_cred_${ID}`)!)).toEqual({ password: 'cloud-pw' });
  });

  it('a cloud failure leaves the local copy', async () => {
    storage.setItem(`net_cred_${ID}`, JSON.stringify({ username: 'admin' }));
    expect(await loadRouterCredential(ID, cloud(() => ({ status: 500, body: { code: 'x', error: 'down' } })))).toEqual({ username: 'admin' });
  });

  it('saving keeps it here first and reports whether the cloud took it', async () => {
    expect(await saveRouterCredential(ID, { username: 'root', password: 'pw1' }, cloud(() => ({ status: 403, body: { code: 'forbidden_role', error: 'no' } })))).toBe(false);
    expect(JSON.parse(storage.getItem(`net_cred_${ID}`)!)).toEqual({ username: 'root', password: 'pw1' });
    expect(calls[0].body).toEqual({ vid: 'v_boat', deviceId: ID, username: 'root', password: 'pw1' });
    expect(await saveRouterCredential(ID, { username: 'root', password: 'pw1' }, cloud(() => ({ status: 200, body: { ok: true } })))).toBe(true);
    expect(await saveRouterCredential(ID, {}, cloud(() => ({ status: 200, body: { ok: true } })))).toBe(true);
    expect(storage.getItem(`net_cred_${ID}`)).toBeNull();
  });

  it('deleting removes the local copy even when the cloud fails', async () => {
    storage.setItem(`net_cred_${ID}`, JSON.stringify({ password: 'x' }));
    await deleteRouterCredential(ID, cloud(() => ({ status: 500 })));
    expect(storage.getItem(`net_cred_${ID}`)).toBeNull();
    expect(calls[0].method).toBe('DELETE');
  });
});

describe('input rules', () => {
  it.each([
    { rule: { destIp: '192.168.8', srcPort: '80' }, want: 'Enter the device’s IP address on this network.' },
    { rule: { destIp: '192.168.8.50', srcPort: '' }, want: 'Enter a port number (or a range like 8000-8010).' },
    { rule: { destIp: '192.168.8.50', srcPort: '80-' }, want: 'Enter a port number (or a range like 8000-8010).' },
    { rule: { destIp: '192.168.8.50', srcPort: '0' }, want: 'Port numbers run from 1 to 65535.' },
    { rule: { destIp: '192.168.8.50', srcPort: '', destPort: '70000' }, want: 'Port numbers run from 1 to 65535.' },
    { rule: { destIp: '192.168.8.50', srcPort: '8000-8010' }, want: null },
  ])('port forward %#', ({ rule, want }) => expect(validatePortForward(rule)).toBe(want));

  it.each([
    ['94:83:C4:12:34:56', true],
    [' 94:83:c4:12:34:56 ', true],
    ['94-83-C4-12-34-56', false],
    ['94:83:C4:12:34', false],
  ])('MAC %s', (mac, ok) => expect(isValidMac(mac)).toBe(ok));
});
