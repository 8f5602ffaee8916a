// Support access calls against the fake cloud.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud, type FakeSupportRequest } from '../../../tests/fakes/cloud';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import type { CloudFetch } from '../../core/cloud/cloudClient';
import {
  approveSupportRequest,
  denySupportRequest,
  endSupportSession,
  listSupportActivity,
  listSupportRequests,
  supportMinuteChoices,
  type SupportRequest,
} from './supportAccess';

let cloud: FakeCloud;
let options: { fetchFn: CloudFetch; getIdToken: () => string };
const SID = 'S'.repeat(20) + '_-';

beforeAll(async () => {
  cloud = await startFakeCloud();
  const fetchFn: CloudFetch = (url, init) => fetch(url.replace(DEFAULT_WORKER_URL, cloud.url), init);
  options = { fetchFn, getIdToken: () => makeEmulatorStyleToken('olga') };
});
afterAll(() => cloud.close());
afterEach(() => {
  cloud.state.reset();
  cloud.support.requests.length = 0;
  cloud.support.approvals.length = 0;
  cloud.support.activity.clear();
});

const base = { uid: 'olga', sid: SID, deviceKind: 'station', deviceId: 'st-1', state: 'requested', minutes: 45 };

describe('support requests', () => {
  it.each([
    { name: 'a well-formed request', patch: {}, kept: true },
    { name: 'a 21-character sid', patch: { sid: 'S'.repeat(21) }, kept: false },
    { name: '0 minutes', patch: { minutes: 0 }, kept: false },
    { name: '121 minutes', patch: { minutes: 121 }, kept: false },
    { name: '120 minutes', patch: { minutes: 120 }, kept: true },
    { name: 'an unknown device kind', patch: { deviceKind: 'router' }, kept: false },
    { name: 'an unknown state', patch: { state: 'closed' }, kept: false },
  ])('$name is kept: $kept', async ({ patch, kept }) => {
    cloud.support.requests.push({ ...base, stationName: '  Nav PC ', ...patch } as FakeSupportRequest);
    const a = await listSupportRequests(options);
    expect(a.ok && a.body.length).toBe(kept ? 1 : 0);
    if (a.ok && kept) expect(a.body[0].deviceName).toBe('Nav PC');
  });

  it.each([
    { requested: 45, want: [30, 45] },
    { requested: 120, want: [30, 60, 120] },
    { requested: 20, want: [20] },
    { requested: 60, want: [30, 60] },
  ])('$requested minutes offers $want', ({ requested, want }) => expect(supportMinuteChoices(requested)).toEqual(want));

  it('approving sends the chosen minutes, clamped to the requested length', async () => {
    cloud.support.requests.push({ ...base });
    const request = { ...base, reason: null, consent: null, expiresAt: null, deviceName: null } as SupportRequest;
    expect(await approveSupportRequest(request, 45, options)).toEqual({ ok: true, body: { ok: true } });
    expect(await approveSupportRequest(request, 500, options)).toMatchObject({ ok: true });
    expect(await approveSupportRequest(request, 0, options)).toMatchObject({ ok: true });
    expect(cloud.support.approvals.map((a) => a.minutes)).toEqual([45, 45, 1]);
  });

  it('refuses a bad session id before any request', async () => {
    expect(await denySupportRequest('short', options)).toEqual({ ok: false, error: 'bad session id' });
    expect(await endSupportSession('x'.repeat(23), options)).toEqual({ ok: false, error: 'bad session id' });
    expect(cloud.state.requests).toEqual([]);
  });

  it.each([
    { status: 404, absent: true },
    { status: 501, absent: true },
    { status: 503, absent: true },
    { status: 500, absent: false },
  ])('HTTP $status counts as absent: $absent', async ({ status, absent }) => {
    cloud.fail({ path: '/api/support/requests', status, json: { code: 'x', error: '' } });
    expect(await listSupportRequests(options)).toEqual({ ok: false, status, absent, error: `Failed (${status})`, code: 'x' });
  });

  it('answers not signed in, and a network failure with its message', async () => {
    expect(await listSupportRequests({ ...options, getIdToken: () => '' })).toEqual({ ok: false, error: 'not signed in' });
    const down = await listSupportRequests({ ...options, fetchFn: () => Promise.reject(new TypeError('down')) });
    expect(down).toMatchObject({ ok: false, error: expect.any(String) });
  });
});

describe('support activity', () => {
  it('lists valid entries newest first', async () => {
    cloud.support.activity.set('hub/h1', [
      { kind: 'probe', at: 1, text: 'Checked the relay' },
      { kind: '', at: 2, text: 'no kind' },
      { kind: 'session', at: 3, text: 'Session opened' },
    ]);
    const a = await listSupportActivity('hub', 'h1', options);
    expect(a.ok && a.body.map((e) => e.text)).toEqual(['Session opened', 'Checked the relay']);
  });

  it('answers absent without a device id, without a request', async () => {
    expect(await listSupportActivity('hub', '', options)).toEqual({ ok: false, absent: true, error: 'no device' });
    expect(cloud.state.requests).toEqual([]);
  });
});
