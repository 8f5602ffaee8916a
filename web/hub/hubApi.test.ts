import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeHub, type FakeHub } from '../../tests/fakes/hub/index';
import { hubForgetStaleVessel, hubGpsLive, hubPing, probeHub, probeHubOnLan } from './hubApi';
import { myHubKey, refreshHubKeys, rotateMyHubKey } from './hubKeyFetch';
import { staleHubVessels } from './hubKeyStore';
import { hubTestPage, scriptedCloud, scriptedLan, transportFailure, type HubTestPage, type LanStep } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => page.done());

const VID = 'v_test00001';

describe('this account’s hub key', () => {
  it.each([
    { name: 'no vessel', vid: '', token: 'id', reply: { status: 200 }, error: 'No active vessel.' },
    { name: 'signed out', vid: VID, token: null, reply: { status: 200 }, error: 'Sign in to manage this vessel’s hub.' },
    { name: 'refused', vid: VID, token: 'id', reply: { status: 403, body: {} }, error: 'Could not get this account’s hub key (HTTP 403).' },
    { name: 'no key in the answer', vid: VID, token: 'id', reply: { status: 200, body: { key: '' } }, error: 'The server did not return a hub key.' },
  ])('$name', async ({ vid, token, reply, error }) => {
    const cloud = scriptedCloud({ 'GET /api/hub/key': reply }, token);
    await expect(myHubKey({ ...cloud.ctx, vid })).rejects.toThrow(error);
  });

  it('is fetched once and stored; forced, it is fetched again', async () => {
    let n = 0;
    const cloud = scriptedCloud({ 'GET /api/hub/key': () => ({ status: 200, body: { key: `k${++n}` } }) });
    expect(await myHubKey(cloud.ctx)).toBe('k1');
    expect(await myHubKey(cloud.ctx)).toBe('k1');
    expect(await myHubKey(cloud.ctx, true)).toBe('k2');
    expect(page.storage.getItem('lt_hub_key_' + VID)).toBe('k2');
    expect(cloud.calls[0].url).toMatch(/\/api\/hub\/key\?vid=v_test00001$/);
  });

  it.each([
    { name: 'pushed at once', reply: { status: 200, body: { key: 'k9', pushed: true } }, want: { pushed: true } },
    { name: 'picked up later', reply: { status: 200, body: { key: 'k9' } }, want: { pushed: false } },
    { name: 'online app only', reply: { status: 403, body: { reason: 'online_app_only', error: 'Use the online app.' } }, error: 'Use the online app.' },
    { name: 'other refusal', reply: { status: 500, body: { error: 'x' } }, error: 'Could not rotate your hub key (HTTP 500).' },
    { name: 'no key', reply: { status: 200, body: {} }, error: 'The server did not return a new hub key.' },
  ])('rotation: $name', async ({ reply, want, error }) => {
    const cloud = scriptedCloud({ 'POST /api/hub/key/rotate': reply });
    if (error) await expect(rotateMyHubKey(cloud.ctx)).rejects.toThrow(error);
    else {
      expect(await rotateMyHubKey(cloud.ctx)).toEqual(want);
      expect(page.storage.getItem('lt_hub_key_' + VID)).toBe('k9');
    }
  });

  it('a key refresh asks the cloud and swallows every failure', async () => {
    const cloud = scriptedCloud({ 'POST /api/hub/keys/refresh': { status: 500 } });
    await expect(refreshHubKeys(VID, cloud.ctx)).resolves.toBeUndefined();
    expect(cloud.calls[0].body).toEqual({ vid: VID });
    const signedOut = scriptedCloud({}, null);
    await refreshHubKeys(VID, signedOut.ctx);
    expect(signedOut.calls).toHaveLength(0);
  });
});

describe('stale vessels', () => {
  beforeEach(() => {
    page.storage.setItem('lt_hub_key_v_keep', 'k-keep');
    page.storage.setItem('lt_hub_key_v_gone1', 'k-gone1');
    page.storage.setItem('lt_hub_key_v_gone2', 'k-gone2');
    page.storage.setItem('lt_hub_key_', 'no-vessel');
    page.storage.setItem('lt_hub_key_v_empty', '');
  });

  it('lists the keys of vessels no longer held, none for an empty list', () => {
    expect(staleHubVessels(['v_keep']).sort((a, b) => a.vid.localeCompare(b.vid))).toEqual([
      { vid: 'v_gone1', key: 'k-gone1' },
      { vid: 'v_gone2', key: 'k-gone2' },
    ]);
    expect(staleHubVessels([])).toEqual([]);
  });

  it.each([
    { name: 'the first hub that answers clears and forgets its vessel', steps: [transportFailure('nope'), 204], want: { ok: true }, forgotten: 1 },
    { name: 'refusals are reported with the hub’s error', steps: [{ status: 403, text: '{"error":"Not this key."}' }, 500], want: { ok: false, reason: 'refused', detail: 'Not this key.' }, forgotten: 0 },
    { name: 'no hub answers', steps: [transportFailure('Couldn’t reach 127.0.0.1:8722.'), transportFailure('Couldn’t reach 127.0.0.1:8722.')], want: { ok: false, reason: 'unreachable', detail: 'Couldn’t reach 127.0.0.1:8722.' }, forgotten: 0 },
  ] as { name: string; steps: LanStep[]; want: object; forgotten: number }[])('$name', async ({ steps, want, forgotten }) => {
    const lan = scriptedLan(steps);
    page.env({ lanFetch: lan.lanFetch });
    const result = await hubForgetStaleVessel(['v_keep']);
    expect(result).toMatchObject(want);
    expect(lan.calls.every((c) => c.url === 'http://127.0.0.1:8722/api/hub/clear' && c.method === 'POST')).toBe(true);
    expect(staleHubVessels(['v_keep'])).toHaveLength(2 - forgotten);
  });

  it('needs LAN access and a stale key', async () => {
    page.env({ canDialLan: () => false });
    expect(await hubForgetStaleVessel(['v_keep'])).toEqual({ ok: false, reason: 'no-lan' });
    page.env({ canDialLan: () => true });
    expect(await hubForgetStaleVessel(['v_keep', 'v_gone1', 'v_gone2'])).toEqual({ ok: false, reason: 'no-key' });
  });
});

describe('hub calls that answer a result', () => {
  let hub: FakeHub;
  beforeAll(async () => {
    hub = await startFakeHub({ vid: VID, memberKeys: ['k-good'] });
  });
  afterAll(() => hub.close());
  beforeEach(() => page.storage.setItem('lt_hub_port', String(hub.port)));

  it('hubPing reports presence and registration, and nothing without LAN access or an answer', async () => {
    const none = { present: false, registered: false, adoptable: false, configDamaged: false };
    expect(await hubPing()).toEqual({ ...none, present: true, registered: true });
    hub.state.registered = false;
    hub.state.adoptable = true;
    expect(await hubPing()).toEqual({ ...none, present: true, adoptable: true });
    hub.state.registered = true;
    hub.state.adoptable = false;
    hub.fail({ path: '/api/hub/ping', status: 503 });
    expect(await hubPing()).toEqual(none);
    page.env({ canDialLan: () => false });
    expect(await hubPing()).toEqual(none);
  });

  it('probeHubOnLan asks with the key and one fresh key after a 401', async () => {
    page.storage.setItem('lt_hub_key_' + VID, 'k-stale');
    const cloud = scriptedCloud({ 'GET /api/hub/key': { status: 200, body: { key: 'k-good' } } });
    const probe = await probeHubOnLan('127.0.0.1', hub.port, cloud.ctx);
    expect(probe).toMatchObject({ reachable: true, status: { vid: VID } });
    expect(hub.requestsTo('/api/hub/status').slice(-2).map((r) => r.key)).toEqual(['k-stale', 'k-good']);
    for (const port of [0, 65536, 80.5]) expect(await probeHubOnLan('127.0.0.1', port, cloud.ctx)).toEqual({ reachable: false });
    expect(await probeHubOnLan(' ', hub.port, cloud.ctx)).toEqual({ reachable: false });
  });

  it('probeHub never throws', async () => {
    const cloud = scriptedCloud({ 'POST /api/hub/relay': { status: 503, text: 'No hub is connected for this vehicle right now.' } });
    page.storage.setItem('lt_hub_key_' + VID, 'k-good');
    expect(await probeHub(cloud.ctx)).toMatchObject({ reachable: true, status: { hubId: 'hub_fake000001' } });
    await hub.stop();
    try {
      const down = await probeHub(cloud.ctx);
      expect(down).toMatchObject({ reachable: false, error: 'No hub is connected for this vehicle right now.' });
    } finally {
      await hub.start();
    }
  });

  it.each([
    { name: 'data', setup: (h: FakeHub) => h.setGpsLive({ fix: { lat: 41.5, lon: -71.3, at: 5000 }, hb: { at: 5000, fixValid: 1, sig: '42' } }, 5000), want: { kind: 'data', fix: { lat: 41.5, lon: -71.3, at: 5000 } } },
    { name: 'nothing newer: empty', setup: (h: FakeHub) => h.setGpsLive({ fix: { lat: 1, lon: 1 } }, 10), want: { kind: 'empty' } },
    { name: 'an older hub: unsupported', setup: (h: FakeHub) => h.fail({ path: '/api/hub/gps/live', status: 404 }), want: { kind: 'unsupported' } },
    { name: 'a refused key: refused', setup: (h: FakeHub) => h.fail({ path: '/api/hub/gps/live', status: 403 }), want: { kind: 'refused' } },
    { name: 'a failure: unreachable', setup: (h: FakeHub) => h.fail({ path: '/api/hub/gps/live', status: 500 }), want: { kind: 'unreachable' } },
  ])('hubGpsLive: $name', async ({ setup, want }) => {
    page.storage.setItem('lt_hub_key_' + VID, 'k-good');
    setup(hub);
    const result = await hubGpsLive({ since: 100, waitSecs: 25 }, scriptedCloud({}).ctx);
    expect(result).toMatchObject(want);
    const last = hub.requestsTo('/api/hub/gps/live').at(-1)!;
    expect(last.query).toEqual({ since: '100', wait: '25' });
  });
});

describe('the fake hub’s door', () => {
  let hub: FakeHub;
  beforeAll(async () => {
    hub = await startFakeHub({ memberKeys: ['k1'] });
  });
  afterAll(() => hub.close());

  it.each([
    { headers: {}, path: '/api/hub/ping', status: 200 },
    { headers: {}, path: '/api/hub/status', status: 401 },
    { headers: { 'x-mgtl-key': 'wrong' }, path: '/api/hub/status', status: 401 },
    { headers: { 'x-mgtl-key': 'k1' }, path: '/api/hub/status', status: 200 },
    { headers: { authorization: 'Bearer k1' }, path: '/api/hub/status', status: 200 },
    { headers: { authorization: 'Bearer k1' }, path: '/cgi-bin/mgmt', status: 404 },
  ])('$path with $headers answers $status', async ({ headers, path, status }) => {
    const res = await fetch(hub.url + path, { headers: headers as Record<string, string> });
    expect(res.status).toBe(status);
    expect(hub.requests.at(-1)).toMatchObject({ path, status, door: 'lan' });
  });
});
