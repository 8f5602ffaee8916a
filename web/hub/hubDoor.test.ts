import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShellIpc, shellWindow } from '../shell/testing/fakeShellIpc';
import { hubValveCommand, hubValveState } from './hubApi';
import { hubCall } from './hubDoor';
import { HubHttpError, LanOnlyError } from './hubErrors';
import { hubBaseUrl, hubPort, setHubPort } from './hubKeyStore';
import { flush, hubTestPage, scriptedCloud, scriptedLan, transportFailure, type HubTestPage, type LanStep } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => {
  page.done();
  vi.unstubAllGlobals();
});

const VID = 'v_test00001';
const KEY_NAME = 'lt_hub_key_' + VID;
const boom = new Error('a fault of ours');

interface Row {
  name: string;
  storedKey: boolean;
  signedIn?: boolean;
  keyFetch?: 200 | 500;
  lan: LanStep[];
  lanOnly?: boolean;
  viaRelay?: boolean;
  want: { door?: string; status?: number; lanRequests: number; relays: number; keyFetches: number; error?: unknown };
}

const rows: Row[] = [
  { name: 'stored key, LAN 2xx', storedKey: true, lan: [200], want: { door: 'lan', lanRequests: 1, relays: 0, keyFetches: 0 } },
  { name: 'stored key, 401 then 2xx with a fresh key', storedKey: true, lan: [401, 200], want: { door: 'lan', lanRequests: 2, relays: 0, keyFetches: 1 } },
  {
    name: 'stored key, 401 twice',
    storedKey: true,
    lan: [401, 401],
    want: { lanRequests: 2, relays: 0, keyFetches: 1, error: { name: 'HubHttpError', status: 401, door: 'lan' } },
  },
  { name: 'stored key, transport failure: relay', storedKey: true, lan: [transportFailure()], want: { door: 'relay', lanRequests: 1, relays: 1, keyFetches: 0 } },
  { name: '401, then a transport failure: relay', storedKey: true, lan: [401, transportFailure()], want: { door: 'relay', lanRequests: 2, relays: 1, keyFetches: 1 } },
  {
    name: 'stored key, LAN 500: the hub refused, no relay',
    storedKey: true,
    lan: [500],
    want: { lanRequests: 1, relays: 0, keyFetches: 0, error: { name: 'HubHttpError', status: 500, door: 'lan' } },
  },
  { name: 'another exception is passed on', storedKey: true, lan: [boom], want: { lanRequests: 1, relays: 0, keyFetches: 0, error: boom } },
  { name: 'LAN 204', storedKey: true, lan: [204], want: { door: 'lan', status: 204, lanRequests: 1, relays: 0, keyFetches: 0 } },
  { name: 'no stored key: fetched, then LAN', storedKey: false, lan: [200], want: { door: 'lan', lanRequests: 1, relays: 0, keyFetches: 1 } },
  { name: 'key fetch refused: LAN skipped, relay', storedKey: false, keyFetch: 500, lan: [], want: { door: 'relay', lanRequests: 0, relays: 1, keyFetches: 1 } },
  {
    name: 'signed out: no key, and the relay needs a sign-in too',
    storedKey: false,
    signedIn: false,
    lan: [],
    want: { lanRequests: 0, relays: 0, keyFetches: 0, error: { message: 'Sign in to manage this vessel’s hub.' } },
  },
  {
    name: 'LAN-only call without a LAN answer',
    storedKey: true,
    lanOnly: true,
    lan: [transportFailure()],
    want: { lanRequests: 1, relays: 0, keyFetches: 0, error: { name: 'LanOnlyError', message: 'the hub is not reachable on this network (/api/hub/thing)' } },
  },
  { name: 'LAN-only call answered on the LAN', storedKey: true, lanOnly: true, lan: [200], want: { door: 'lan', lanRequests: 1, relays: 0, keyFetches: 0 } },
  { name: 'viaRelay skips the LAN door', storedKey: true, viaRelay: true, lan: [200], want: { door: 'relay', lanRequests: 0, relays: 1, keyFetches: 0 } },
];

describe('the door choice', () => {
  it.each(rows)('$name', async (row) => {
    if (row.storedKey) page.storage.setItem(KEY_NAME, 'k-old');
    const lan = scriptedLan(row.lan);
    page.env({ lanFetch: lan.lanFetch });
    const cloud = scriptedCloud(
      {
        'GET /api/hub/key': { status: row.keyFetch ?? 200, body: row.keyFetch === 500 ? { error: 'no' } : { key: 'k-new' } },
        'POST /api/hub/relay': { status: 200, body: { via: 'relay' } },
      },
      row.signedIn === false ? null : 'id-token',
    );
    const run = hubCall('/api/hub/thing?x=1', { lanOnly: row.lanOnly }, { ...cloud.ctx, viaRelay: row.viaRelay });
    if (row.want.error) {
      await expect(run).rejects.toMatchObject(row.want.error as object);
      if (row.want.error === boom) await expect(run).rejects.toBe(boom);
    } else {
      const answer = await run;
      expect(answer.door).toBe(row.want.door);
      if (row.want.status) expect(answer.status).toBe(row.want.status);
    }
    expect(lan.calls).toHaveLength(row.want.lanRequests);
    expect(cloud.callsTo('POST', '/api/hub/relay')).toHaveLength(row.want.relays);
    expect(cloud.callsTo('GET', '/api/hub/key')).toHaveLength(row.want.keyFetches);
    if (row.want.lanRequests === 2 && row.want.keyFetches === 1) {
      expect(lan.calls.map((c) => c.headers['x-mgtl-key'])).toEqual(['k-old', 'k-new']);
    }
  });

  it('sends the key header, the JSON body and the time limit on the LAN door', async () => {
    page.storage.setItem(KEY_NAME, 'k1');
    const lan = scriptedLan([200]);
    page.env({ lanFetch: lan.lanFetch });
    await hubCall('/api/hub/config', { method: 'POST', body: { name: 'Aft' } }, scriptedCloud({}).ctx);
    expect(lan.calls[0]).toEqual({
      url: 'http://127.0.0.1:8722/api/hub/config',
      method: 'POST',
      headers: { 'x-mgtl-key': 'k1', 'Content-Type': 'application/json' },
      body: '{"name":"Aft"}',
      timeoutMs: 8000,
    });
  });

  it('asks the relay with the vessel, method, path with its query, body and hold, for at least 20 s', async () => {
    const cloud = scriptedCloud({ 'POST /api/hub/relay': () => ({ status: 200, body: {} }) });
    const never = scriptedCloud({});
    await hubCall('/api/hub/linktap/valve?v=2', { method: 'POST', body: { devId: 'd1' }, relayHold: true }, { ...cloud.ctx, viaRelay: true });
    const relay = cloud.callsTo('POST', '/api/hub/relay')[0];
    expect(relay.body).toEqual({ vid: VID, method: 'POST', path: '/api/hub/linktap/valve?v=2', body: { devId: 'd1' }, hold: 1 });
    expect(relay.auth).toBe('Bearer id-token');

    // A relay that never answers is given up after 20 s, not the LAN door's 8 s.
    const hanging = hubCall('/api/hub/status', {}, { ...never.ctx, viaRelay: true, fetchFn: () => new Promise(() => {}) });
    let settled: unknown = 'pending';
    hanging.then(
      () => (settled = 'answered'),
      (e: Error) => (settled = e.message),
    );
    await flush();
    page.clock.advance(19_999);
    await flush();
    expect(settled).toBe('pending');
    page.clock.advance(1);
    await flush();
    expect(settled).toBe('Could not reach the server. Check your connection and try again.');
  });

  it('a relay answer that is not 2xx is a HubHttpError of the relay door with the hub’s sentence', async () => {
    const cloud = scriptedCloud({ 'POST /api/hub/relay': { status: 503, text: 'No hub is connected for this vehicle right now.' } });
    const err = await hubCall('/api/hub/status', {}, { ...cloud.ctx, viaRelay: true }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(HubHttpError);
    expect(err).toMatchObject({ status: 503, door: 'relay', detail: 'No hub is connected for this vehicle right now.' });
    expect((err as Error).message).toBe('No hub is connected for this vehicle right now.');
  });

  it('a transport failure through the real nativeFetch (the shell’s sentence kept as cause) falls back to the relay', async () => {
    const ipc = new FakeShellIpc().handle('lan_http_request', () => {
      throw 'Failed to connect to 127.0.0.1 port 8722 after 3 ms: Connection refused';
    });
    vi.stubGlobal('window', shellWindow(ipc));
    page.storage.setItem(KEY_NAME, 'k1');
    const cloud = scriptedCloud({ 'POST /api/hub/relay': { status: 200, body: { ok: true } } });
    const answer = await hubCall('/api/hub/status', {}, cloud.ctx);
    expect(answer).toEqual({ door: 'relay', status: 200, body: { ok: true } });
    expect(ipc.callsOf('lan_http_request')[0].args).toMatchObject({ url: 'http://127.0.0.1:8722/api/hub/status', headers: { 'x-mgtl-key': 'k1' } });
  });

  it('a hub-served page sends LAN calls to its own origin and keeps keys in session storage', async () => {
    const session = new Map<string, string>();
    vi.stubGlobal('window', { __QB_HUB_SERVED__: true, location: { origin: 'http://10.1.2.3:8722' } });
    vi.stubGlobal('sessionStorage', {
      get length() {
        return session.size;
      },
      key: (i: number) => [...session.keys()][i] ?? null,
      getItem: (k: string) => session.get(k) ?? null,
      setItem: (k: string, v: string) => void session.set(k, v),
      removeItem: (k: string) => void session.delete(k),
      clear: () => session.clear(),
    });
    const lan = scriptedLan([200]);
    page.env({ lanFetch: lan.lanFetch, canDialLan: () => false });
    const cloud = scriptedCloud({ 'GET /api/hub/key': { status: 200, body: { key: 'k-session' } } });
    expect(hubBaseUrl()).toBe('http://10.1.2.3:8722');
    await hubCall('/api/hub/status', {}, cloud.ctx);
    expect(lan.calls[0].url).toBe('http://10.1.2.3:8722/api/hub/status');
    expect(session.get(KEY_NAME)).toBe('k-session');
    expect(page.storage.getItem(KEY_NAME)).toBeNull();
  });
});

describe('the hub port setting', () => {
  it.each([
    { stored: null, want: 8722 },
    { stored: '0', want: 8722 },
    { stored: '65536', want: 8722 },
    { stored: 'eighty', want: 8722 },
    { stored: '8080.7', want: 8080 },
    { stored: '0.5', want: 8722 },
    { stored: '65535.9', want: 65535 },
    { stored: '65535', want: 65535 },
  ])('lt_hub_port $stored gives $want', ({ stored, want }) => {
    if (stored !== null) page.storage.setItem('lt_hub_port', stored);
    expect(hubPort()).toBe(want);
  });

  it.each([
    { stored: null, want: '127.0.0.1' },
    { stored: ' 192.168.8.44 ', want: '192.168.8.44' },
    { stored: 'hub.local', want: 'hub.local' },
    { stored: 'evil.example/x?', want: '127.0.0.1' },
  ])('lt_hub_host $stored gives the door $want', ({ stored, want }) => {
    if (stored !== null) page.storage.setItem('lt_hub_host', stored);
    expect(hubBaseUrl()).toBe(`http://${want}:8722`);
  });

  it('setHubPort stores the floor of a usable port and removes anything else', () => {
    setHubPort(9000.9);
    expect(page.storage.getItem('lt_hub_port')).toBe('9000');
    setHubPort(70000);
    expect(page.storage.getItem('lt_hub_port')).toBeNull();
  });
});

describe('valve commands and state', () => {
  const command = { devId: 'valve-1', action: 'close' as const };
  const ack = { held: true, id: 'h1', devId: 'valve-1', action: 'close', heldAt: 1000, until: 5000 };

  it.each([
    { name: 'a relay hold', status: 202, body: ack, want: { id: 'h1', devId: 'valve-1', action: 'close', heldAt: 1000, until: 5000 } },
    { name: 'a hold for another valve is not ours', status: 202, body: { ...ack, devId: 'valve-2' }, want: null },
    { name: 'another action is not ours', status: 202, body: { ...ack, action: 'open' }, want: null },
    { name: 'a 200 went through at once', status: 200, body: ack, want: null },
    { name: 'no until', status: 202, body: { ...ack, until: 'soon' }, want: null },
    { name: 'no heldAt: the time it was acknowledged', status: 202, body: { ...ack, heldAt: undefined }, want: { id: 'h1', devId: 'valve-1', action: 'close', heldAt: 1_700_000_000_000, until: 5000 } },
  ])('$name', async ({ status, body, want }) => {
    const cloud = scriptedCloud({ 'POST /api/hub/relay': { status, body } });
    expect(await hubValveCommand(command, { ...cloud.ctx, viaRelay: true }, { hold: true })).toEqual(want);
  });

  it('without asking for a hold nothing is held, and no hold is asked of the relay', async () => {
    const cloud = scriptedCloud({ 'POST /api/hub/relay': { status: 202, body: ack } });
    expect(await hubValveCommand(command, { ...cloud.ctx, viaRelay: true })).toBeNull();
    expect(cloud.calls[0].body).not.toHaveProperty('hold');
  });

  it('valve state is asked of the LAN door only, with since, wait and a limit of the wait plus 15 s', async () => {
    page.storage.setItem(KEY_NAME, 'k1');
    const lan = scriptedLan([{ status: 200, text: '{"rev":"7","valves":[]}' }, transportFailure()]);
    page.env({ lanFetch: lan.lanFetch });
    const cloud = scriptedCloud({});
    expect(await hubValveState({ since: '6', waitSecs: 60 }, cloud.ctx)).toEqual({ rev: '7', valves: [] });
    expect(lan.calls[0].url).toBe('http://127.0.0.1:8722/api/hub/linktap/state?since=6&wait=60');
    expect(lan.calls[0].timeoutMs).toBe(75_000);
    await expect(hubValveState({}, cloud.ctx)).rejects.toBeInstanceOf(LanOnlyError);
    expect(cloud.calls).toHaveLength(0);
  });
});
