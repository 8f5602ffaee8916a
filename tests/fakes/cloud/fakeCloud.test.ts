import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;

beforeAll(async () => {
  cloud = await startFakeCloud({ control: true });
});
afterAll(async () => {
  await cloud.close();
});

// Owner "olga" with a monitor "mona", a legacy allowed user "cody" (no member entry, so a
// co-owner), and "ursa" whose role the cloud does not know. "xeno" owns another vessel.
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc('vehicles/v1', {
    owner: 'olga',
    allowedUsers: ['olga', 'mona', 'cody', 'ursa'],
    members: { olga: { role: 'coowner' }, mona: { role: 'monitor' }, ursa: { role: 'captain' } },
    lt_vessel_name: 'Osprey',
    createdAt: 2,
  });
  cloud.setDoc('vehicles/v1/alarmEpisodes/e1', { startedAt: 5 });
  cloud.setDoc('vehicles/v2', { owner: 'xeno', allowedUsers: ['xeno', 'mona'], createdAt: 1 });
  cloud.setDoc('vehicles/v3', { owner: 'xeno', allowedUsers: ['xeno'], createdAt: 3 });
  cloud.setDoc('users/mona', { quietMode: 'standard' });
});

async function call(method: string, path: string, uid: string | null, body?: unknown, token?: string) {
  const headers: Record<string, string> = {};
  const bearer = token ?? (uid ? makeEmulatorStyleToken(uid) : null);
  if (bearer) headers.Authorization = `Bearer ${bearer}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(cloud.url + path, {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json: unknown = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, json: json as Record<string, unknown>, text, type: res.headers.get('content-type') };
}

const read = (uid: string, body: unknown) => call('POST', '/api/read', uid, body);

describe('identity tokens', () => {
  const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  it.each([
    { name: 'no token', token: null, status: 401 },
    { name: 'an expired token', token: makeEmulatorStyleToken('mona', { expiresInS: -5 }), status: 401 },
    { name: 'another project’s token', token: makeEmulatorStyleToken('mona', { projectId: 'demo-other' }), status: 401 },
    {
      name: 'a token with a signature algorithm',
      token: `${enc({ alg: 'RS256' })}.${makeEmulatorStyleToken('mona').split('.')[1]}.c2ln`,
      status: 401,
    },
    { name: 'a token whose user id is not its subject', token: makeEmulatorStyleToken('mona', { extra: { user_id: 'olga' } }), status: 401 },
    { name: 'garbage', token: 'not.a.token', status: 401 },
    { name: 'a valid emulator token', token: makeEmulatorStyleToken('mona'), status: 200 },
  ])('$name → $status', async ({ token, status }) => {
    const r = await call('POST', '/api/read', null, { get: 'users/mona' }, token ?? undefined);
    expect(r.status).toBe(status);
    if (status === 401) expect(r.json).toMatchObject({ code: 'unauthenticated' });
  });
});

describe('POST /api/read', () => {
  it('answers an own document, and null for a missing one', async () => {
    expect((await read('mona', { get: 'users/mona' })).json).toEqual({
      doc: { path: 'users/mona', data: { quietMode: 'standard' } },
    });
    expect((await read('cody', { get: 'users/cody' })).json).toEqual({ doc: null });
  });

  it.each([
    { name: 'another user’s document', uid: 'mona', get: 'users/olga' },
    { name: 'a vessel the caller is not on', uid: 'olga', get: 'vehicles/v2' },
    { name: 'below a vessel the caller is not on', uid: 'xeno', get: 'vehicles/v1/alarmEpisodes/e1' },
    { name: 'an unknown collection', uid: 'mona', get: 'secrets/v1' },
  ])('refuses $name with 403 permission-denied', async ({ uid, get }) => {
    const r = await read(uid, { get });
    expect(r.status).toBe(403);
    expect(r.json.code).toBe('permission-denied');
  });

  it('queries the caller’s vessels, ordered and limited by the server', async () => {
    const mine = { collection: 'vehicles', where: [['allowedUsers', 'array-contains', 'mona']] };
    const all = await read('mona', { query: { ...mine, orderBy: ['createdAt', 'desc'] } });
    expect((all.json.docs as { path: string }[]).map((d) => d.path)).toEqual(['vehicles/v1', 'vehicles/v2']);
    const one = await read('mona', { query: { ...mine, orderBy: ['createdAt', 'asc'], limit: 1 } });
    expect(one.json.docs).toEqual([{ path: 'vehicles/v2', data: expect.objectContaining({ owner: 'xeno' }) }]);
  });

  it('refuses a whole query that would answer someone else’s vessel', async () => {
    const r = await read('mona', { query: { collection: 'vehicles' } });
    expect(r.status).toBe(403);
  });

  it('refuses an empty sub-collection of a vessel the caller is not on', async () => {
    expect((await read('xeno', { query: { collection: 'vehicles/v1/alarmEpisodes' } })).status).toBe(403);
    expect((await read('mona', { query: { collection: 'vehicles/v1/alarmEpisodes' } })).json.docs).toHaveLength(1);
    expect((await read('xeno', { query: { collection: 'vehicles/v3/alarmEpisodes' } })).json).toEqual({ docs: [] });
  });

  it.each([
    { name: 'both get and query', body: { get: 'users/mona', query: { collection: 'users' } } },
    { name: 'neither', body: {} },
    { name: 'a collection as get', body: { get: 'users' } },
    { name: 'a document as collection', body: { query: { collection: 'users/mona' } } },
    { name: 'an unknown operator', body: { query: { collection: 'vehicles', where: [['a', 'like', 'x']] } } },
    { name: 'a filter that is not a triple', body: { query: { collection: 'vehicles', where: [{ field: 'a' }] } } },
    { name: 'a negative limit', body: { query: { collection: 'vehicles', limit: -1 } } },
    { name: 'an unknown direction', body: { query: { collection: 'vehicles', orderBy: ['a', 'up'] } } },
    { name: 'a body that is not JSON', body: '{nope' },
  ])('400 invalid_argument for $name', async ({ body }) => {
    const r = await read('mona', body);
    expect(r.status).toBe(400);
    expect(r.json.code).toBe('invalid_argument');
  });
});

describe('PATCH /api/me', () => {
  it('takes the login record, the demo choice, the quiet mode and the profile, merged into the user document', async () => {
    const bodies = [
      { lastLoginAt: 1700000000000, email: 'Mona@Example.com', displayName: 'Mona' },
      { showDemoVessel: true },
      { quietMode: 'non_emergency' },
      { messagingName: '  Mona B  ', socialAllowDm: true },
      { accessibleVehicles: ['v1'], activeVehicleId: 'v1', startupMode: 'last' },
    ];
    for (const b of bodies) expect((await call('PATCH', '/api/me', 'mona', b)).status).toBe(200);
    expect(cloud.getDoc('users/mona')).toEqual({
      quietMode: 'non_emergency',
      lastLoginAt: 1700000000000,
      email: 'mona@example.com',
      displayName: 'Mona',
      showDemoVessel: true,
      messagingName: 'Mona B',
      socialAllowDm: true,
      accessibleVehicles: ['v1'],
      activeVehicleId: 'v1',
      startupMode: 'last',
    });
  });

  it('a changed number must be verified again', async () => {
    cloud.setDoc('users/mona', { contact: { mobile: '+15551230000', messaging: 'sms', verified: { mobile: true, altEmail: true } } });
    await call('PATCH', '/api/me', 'mona', { contact: { mobile: '+15551239999' } });
    expect(cloud.getDoc('users/mona')?.contact).toEqual({
      mobile: '+15551239999',
      messaging: 'sms',
      verified: { mobile: false, altEmail: true },
    });
  });

  it.each([
    { body: { nickname: 'x' }, field: 'nickname' },
    { body: { quietMode: 'loud' }, field: 'quietMode' },
    { body: { showDemoVessel: 'yes' }, field: 'showDemoVessel' },
    { body: { startupMode: 'first' }, field: 'startupMode' },
    { body: { activeVehicleId: '' }, field: 'activeVehicleId' },
    { body: { accessibleVehicles: ['v1', 2] }, field: 'accessibleVehicles' },
    { body: { lastLoginAt: 'today' }, field: 'lastLoginAt' },
    { body: { messagingName: 'x'.repeat(41) }, field: 'messagingName' },
    { body: { contact: { mobile: '555' } }, field: 'contact.mobile' },
    { body: { contact: { verified: { mobile: true } } }, field: 'contact.verified' },
    { body: { contact: { messaging: 'pigeon' } }, field: 'contact.messaging' },
  ])('refuses $field', async ({ body, field }) => {
    const r = await call('PATCH', '/api/me', 'mona', body);
    expect(r.status).toBe(400);
    expect(r.json).toMatchObject({ code: 'invalid_argument', field });
    expect(cloud.getDoc('users/mona')).toEqual({ quietMode: 'standard' });
  });
});

describe('vessel secrets', () => {
  it.each([
    { uid: 'olga', get: 200, set: 200 },
    { uid: 'cody', get: 200, set: 200 },
    { uid: 'mona', get: 403, set: 403 },
    { uid: 'ursa', get: 403, set: 403 },
    { uid: 'xeno', get: 403, set: 403 },
  ])('device password for $uid: read $get, store $set', async ({ uid, get, set }) => {
    cloud.state.secretsOf('v1').devicePassword = 'Abc23def';
    const g = await call('GET', '/api/devicepw?vid=v1', uid);
    expect(g.status).toBe(get);
    if (get === 200) expect(g.json).toEqual({ password: 'Abc23def' });
    const s = await call('POST', '/api/devicepw', uid, { vid: 'v1', password: 'Xyz45ghi' });
    expect(s.status).toBe(set);
    expect(cloud.state.secretsOf('v1').devicePassword).toBe(set === 200 ? 'Xyz45ghi' : 'Abc23def');
  });

  it('a member whose role forbids it gets forbidden_role; a stranger permission-denied', async () => {
    expect((await call('GET', '/api/devicepw?vid=v1', 'mona')).json.code).toBe('forbidden_role');
    expect((await call('GET', '/api/devicepw?vid=v1', 'xeno')).json.code).toBe('permission-denied');
  });

  it('a vessel not yet in the cloud belongs to whoever stored its first secret', async () => {
    expect((await call('POST', '/api/devicepw', 'mona', { vid: 'v_new', password: 'Pq23rstu' })).status).toBe(200);
    expect((await call('GET', '/api/devicepw?vid=v_new', 'mona')).json).toEqual({ password: 'Pq23rstu' });
    expect((await call('GET', '/api/devicepw?vid=v_new', 'xeno')).status).toBe(403);
    expect((await call('POST', '/api/devicepw', 'xeno', { vid: 'v_new', password: 'Stolen99' })).status).toBe(403);
  });

  it('router snapshots round-trip for members who may see secrets', async () => {
    const backup = JSON.stringify({ version: 1, deviceId: 'mgt_net_a', capturedAt: 10 });
    expect((await call('POST', '/api/routerbackup', 'olga', { vid: 'v1', deviceId: 'mgt_net_a', backup })).status).toBe(200);
    expect((await call('GET', '/api/routerbackup?vid=v1', 'cody')).json).toEqual({ backups: { mgt_net_a: backup } });
    expect((await call('GET', '/api/routerbackup?vid=v1', 'mona')).status).toBe(403);
    expect((await call('POST', '/api/routerbackup', 'olga', { vid: 'v1', deviceId: 'x', backup: {} })).status).toBe(400);
  });

  it('secrets are not documents', async () => {
    cloud.state.secretsOf('v1').devicePassword = 'Abc23def';
    const r = await read('olga', { get: 'vehicles/v1' });
    expect(JSON.stringify(r.json)).not.toContain('Abc23def');
  });
});

describe('failing the ways the real service fails', () => {
  it('an HTML 500 from a proxy, once, then the real answer', async () => {
    cloud.fail({ path: '/api/read', html: true });
    const bad = await read('mona', { get: 'users/mona' });
    expect([bad.status, bad.type?.startsWith('text/html'), bad.json]).toEqual([500, true, null]);
    expect((await read('mona', { get: 'users/mona' })).status).toBe(200);
  });

  it('a slow answer, a hung request and a dropped connection', async () => {
    cloud.fail({ path: '/api/read', delayMs: 150 });
    const started = Date.now();
    expect((await read('mona', { get: 'users/mona' })).status).toBe(200);
    expect(Date.now() - started).toBeGreaterThanOrEqual(140);

    cloud.fail({ path: '/api/read', hang: true });
    await expect(
      fetch(cloud.url + '/api/read', { method: 'POST', body: '{}', signal: AbortSignal.timeout(100) }),
    ).rejects.toThrow();

    cloud.fail({ path: '/api/read', drop: true });
    await expect(read('mona', { get: 'users/mona' })).rejects.toThrow();
  });

  it('a JSON refusal of any status, for a while', async () => {
    cloud.fail({ path: '/api/me', status: 409, json: { code: 'conflict', error: 'Try again.' }, times: 2 });
    for (let i = 0; i < 2; i++) expect((await call('PATCH', '/api/me', 'mona', {})).status).toBe(409);
    expect((await call('PATCH', '/api/me', 'mona', {})).status).toBe(200);
  });
});

describe('plumbing', () => {
  it('unknown paths are 404 not_found and wrong methods 405', async () => {
    expect((await call('GET', '/api/nowhere', 'mona')).json.code).toBe('not_found');
    expect((await call('GET', '/api/read', 'mona')).status).toBe(405);
  });

  it('answers the browser’s preflight', async () => {
    const res = await fetch(cloud.url + '/api/read', { method: 'OPTIONS' });
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-headers')).toContain('Authorization');
  });

  it('records who asked what', async () => {
    await read('mona', { get: 'users/mona' });
    expect(cloud.state.requests.at(-1)).toMatchObject({ method: 'POST', path: '/api/read', uid: 'mona', status: 200 });
  });

  it('control routes seed documents and faults over HTTP', async () => {
    expect((await call('PUT', '/__fake/doc', null, { path: 'users/zed', data: { a: 1 } })).status).toBe(200);
    expect((await read('zed', { get: 'users/zed' })).json).toEqual({ doc: { path: 'users/zed', data: { a: 1 } } });
    await call('POST', '/__fake/fault', null, { path: '/api/read', status: 503, json: { code: 'unavailable' } });
    expect((await read('zed', { get: 'users/zed' })).status).toBe(503);
  });
});
