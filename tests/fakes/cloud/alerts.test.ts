// The fake cloud's alert routes on their own: alarm actions, consent requests, the
// integration token, push registrations, and what a monitor may change in the vessel's
// destination list.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud.close();
});

const EP = 'e_' + 'c'.repeat(32);
const EPISODE_ID = 'ab'.repeat(8);
const EPISODE = `vehicles/v1/alarmEpisodes/${EP}`;
const sms = { id: 'sms:+15551234567', channel: 'sms', address: '+15551234567', label: 'Me', categories: ['flood'], verified: false, memberUid: 'mona' };
const olgaMail = { id: 'email:olga@example.com', channel: 'email', address: 'olga@example.com', label: 'Olga', categories: ['flood'], verified: true, memberUid: 'olga' };

beforeEach(() => {
  cloud.state.reset();
  cloud.alerts.tokens.clear();
  cloud.alerts.pushDevices.clear();
  cloud.setDoc('vehicles/v1', {
    owner: 'olga',
    allowedUsers: ['olga', 'mona'],
    members: { olga: { role: 'coowner' }, mona: { role: 'monitor' } },
    configRev: 1,
    sh_notify_endpoints: JSON.stringify([olgaMail]),
  });
  cloud.setDoc('users/olga', { displayName: 'Olga' });
  cloud.setDoc('users/mona', { contact: { mobile: '+15551234567', verified: { mobile: true } } });
  cloud.setDoc(EPISODE, { episodeId: EPISODE_ID, state: 'active', dismissible: true, startedAt: 1 });
});

async function call(uid: string, method: string, path: string, body?: unknown) {
  const res = await fetch(cloud.url + path, {
    method,
    headers: { Authorization: `Bearer ${makeEmulatorStyleToken(uid, { email: `${uid}@example.com` })}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

const act = (uid: string, action: string, extra: Record<string, unknown> = {}) =>
  call(uid, 'POST', `/api/alarms/${action}`, { vid: 'v1', episode: EP, episodeId: EPISODE_ID, via: 'app', ...extra });

describe('alarm actions', () => {
  it('an acknowledgement updates the episode; a second says already', async () => {
    expect((await act('olga', 'ack')).json).toEqual({ ok: true });
    expect(cloud.getDoc(EPISODE)).toMatchObject({ state: 'acknowledged', ackByName: 'Olga', ackBy: 'olga' });
    expect((await act('mona', 'ack')).json).toEqual({ ok: true, already: true });
  });

  it('an episode that repeats for the crew keeps repeating', async () => {
    cloud.setDoc(EPISODE, { ...cloud.getDoc(EPISODE), repeatsForCrew: true });
    expect((await act('mona', 'ack')).json).toEqual({ ok: true, keepsRepeating: true });
    expect(cloud.getDoc(EPISODE)?.state).toBe('active');
  });

  it.each([
    { name: 'another episodeId', change: { episodeId: 'cd'.repeat(8) } },
    { name: 'a resolved episode', change: { state: 'resolved' } },
  ])('$name has ended', async ({ change }) => {
    cloud.setDoc(EPISODE, { ...cloud.getDoc(EPISODE), ...change });
    expect(await act('olga', 'ack')).toMatchObject({ status: 409, json: { code: 'episode_ended' } });
  });

  it('dismiss, comment and resolve; strangers are refused', async () => {
    await act('mona', 'dismiss');
    await act('mona', 'comment', { comment: '  On my way ' });
    await act('olga', 'resolve');
    expect(cloud.getDoc(EPISODE)).toMatchObject({
      dismissedBy: ['mona'],
      comments: [{ by: 'mona', name: 'mona', text: 'On my way' }],
      state: 'resolved',
      resolvedByName: 'Olga',
    });
    expect((await act('xeno', 'ack')).status).toBe(403);
    expect((await act('olga', 'shout')).status).toBe(404);
  });
});

describe('managers only', () => {
  it('creates, reads, rotates and revokes the token; a monitor is refused', async () => {
    const made = await call('olga', 'POST', '/api/integration/token', { vid: 'v1', scope: 'safe' });
    expect(made.json).toMatchObject({ scope: 'safe' });
    expect(String(made.json.token)).toMatch(/^qbi_[0-9a-f]{48}$/);
    const rotated = await call('olga', 'POST', '/api/integration/token', { vid: 'v1' });
    expect(rotated.json.token).not.toBe(made.json.token);
    expect((await call('olga', 'GET', '/api/integration/token?vid=v1')).json).toMatchObject({ token: rotated.json.token, scope: 'read' });
    expect((await call('mona', 'GET', '/api/integration/token?vid=v1')).status).toBe(403);
    await call('olga', 'DELETE', '/api/integration/token?vid=v1');
    expect((await call('olga', 'GET', '/api/integration/token?vid=v1')).json.token).toBeNull();
  });

  it('asks a listed e-mail destination for consent', async () => {
    expect((await call('olga', 'POST', '/api/notify/request-consent', { vid: 'v1', address: ' Olga@Example.com' })).json).toEqual({ ok: true, status: 'pending' });
    cloud.alerts.consented.add('olga@example.com');
    expect((await call('olga', 'POST', '/api/notify/request-consent', { vid: 'v1', address: 'olga@example.com' })).json.status).toBe('confirmed');
    expect((await call('olga', 'POST', '/api/notify/request-consent', { vid: 'v1', address: 'x@example.com' })).status).toBe(404);
    expect((await call('mona', 'POST', '/api/notify/request-consent', { vid: 'v1', address: 'olga@example.com' })).status).toBe(403);
  });
});

describe('push registrations', () => {
  it('stores and removes an installation for its own account only', async () => {
    const installId = 'A'.repeat(22);
    expect((await call('mona', 'PUT', '/api/push/device', { installId, token: 'tok', app: 'app', platform: 'ios' })).status).toBe(200);
    expect(cloud.alerts.pushDevices.get(installId)).toEqual({ uid: 'mona', token: 'tok', app: 'app', platform: 'ios' });
    await call('olga', 'DELETE', '/api/push/device', { installId });
    expect(cloud.alerts.pushDevices.has(installId)).toBe(true);
    await call('mona', 'DELETE', '/api/push/device', { installId });
    expect(cloud.alerts.pushDevices.has(installId)).toBe(false);
    expect((await call('mona', 'PUT', '/api/push/device', { installId: '../x', token: 't', platform: 'ios' })).status).toBe(400);
  });
});

describe('a monitor’s own destinations', () => {
  const push = (list: unknown[]) =>
    call('mona', 'POST', '/api/vehicles/v1/config', {
      baseRev: 1,
      changed: { sh_notify_endpoints: JSON.stringify(list) },
      base: { sh_notify_endpoints: JSON.stringify([olgaMail]) },
    });

  it.each([
    { name: 'their SMS at their verified mobile', list: [olgaMail, { ...sms, verified: true }], status: 200 },
    { name: 'their push entry', list: [olgaMail, { id: 'push:mona', channel: 'push', address: 'mona', categories: [], memberUid: 'mona', verified: true }], status: 200 },
    { name: 'an SMS at another number', list: [olgaMail, { ...sms, address: '+15559999999' }], status: 403 },
    { name: 'another member’s entry changed', list: [{ ...olgaMail, label: 'O' }], status: 403 },
    { name: 'another member’s entry removed', list: [], status: 403 },
  ])('$name: $status', async ({ list, status }) => expect((await push(list)).status).toBe(status));

  it('an own SMS marked verified is refused while the mobile is not verified', async () => {
    cloud.setDoc('users/mona', { contact: { mobile: '+15551234567' } });
    expect((await push([olgaMail, { ...sms, verified: true }])).status).toBe(403);
    expect((await push([olgaMail, sms])).status).toBe(200);
  });
});
