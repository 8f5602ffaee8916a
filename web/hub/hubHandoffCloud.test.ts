// The online app's approval and the hub copy's redeem against the fake cloud: the calls
// go through the page's own cloud client, with the fake's emulator-style tokens.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../tests/fakes/cloud';
import { confirmCodeOf } from '../../tests/fakes/cloud/routes/hubHandoff';
import { DEFAULT_WORKER_URL } from '../core/base/constants';
import type { CloudFetch } from '../core/cloud/cloudClient';
import { reauthenticate, type ReauthOps } from '../core/signin/reauth';
import { HANDOFF_TEXTS, uidFromIdToken, type HubSigninRequest } from './hubHandoff';
import { approveHubHandoff, createHubHandoff, redeemHubHandoff } from './hubHandoffCloud';
import { cancelApproval, runApproveStep, runCreateStep, type ApprovalPorts } from './hubSigninApproval';

const HUB_ORIGIN = 'http://10.0.0.5:8080';
const STATE = 'S'.repeat(16) + 'tate_-0123456789';
const PASSWORD = 'harbour-light-7';

let cloud: FakeCloud;
let toFake: CloudFetch;

beforeAll(async () => {
  cloud = await startFakeCloud();
  toFake = (url, init) => fetch(url.replace(DEFAULT_WORKER_URL, cloud.url), init);
});
afterAll(() => cloud.close());
afterEach(() => {
  cloud.state.reset();
  cloud.hubHandoff.hubs.clear();
  cloud.hubHandoff.handoffs.clear();
  for (const k of Object.keys(cloud.hubHandoff.maxAuthAgeS)) delete cloud.hubHandoff.maxAuthAgeS[k as 'create'];
  cloud.hubHandoff.createAnswerPatch = {};
  cloud.hubHandoff.outdated = false;
});

/** A member at the online app: a token whose sign-in time moves on when they confirm. */
function member(uid: string, signedInSecondsAgo = 0) {
  const m = {
    token: makeEmulatorStyleToken(uid, { extra: { auth_time: Math.floor(Date.now() / 1000) - signedInSecondsAgo } }),
    navigated: [] as string[],
    dropped: 0,
  };
  const options = { fetchFn: toFake, getIdToken: () => m.token };
  const ports: ApprovalPorts = {
    create: (state, returnUrl) => createHubHandoff(state, returnUrl, options),
    approve: (code, decision) => approveHubHandoff(code, decision, options),
    dropRequest: () => void m.dropped++,
    navigate: (url) => void m.navigated.push(url),
  };
  const reauthOps: ReauthOps = {
    providerIds: () => ['password'],
    withPassword: async (p) => {
      if (p !== PASSWORD) throw Object.assign(new Error('Firebase: Error (auth/wrong-password).'), { code: 'auth/wrong-password' });
      m.token = makeEmulatorStyleToken(uid);
    },
    withPopup: () => Promise.reject(new Error('no pop-ups here')),
    refreshToken: async () => {},
  };
  return { ...m, state: m, options, ports, reauthOps };
}

function seed() {
  cloud.setDoc('vehicles/v1', {
    owner: 'olga',
    allowedUsers: ['olga', 'mona'],
    members: { olga: { role: 'coowner' }, mona: { role: 'monitor' } },
    lt_vessel_name: 'Osprey',
  });
  cloud.hubHandoff.registerHub(HUB_ORIGIN, 'v1', 'Nav station');
}

const request: HubSigninRequest = { state: STATE, returnUrl: HUB_ORIGIN };
const requestsTo = (path: string) => cloud.state.requests.filter((r) => r.path === path);

describe('approval at the online app', () => {
  it('answers the hub and the member’s standing', async () => {
    seed();
    cloud.hubHandoff.sameNetwork = false;
    const mona = member('mona');
    const out = await runCreateStep(request, mona.ports);
    expect(out).toMatchObject({
      kind: 'ready',
      answer: { returnOrigin: HUB_ORIGIN, host: '10.0.0.5:8080', hubName: 'Nav station', vesselName: 'Osprey', sameNetwork: false, callerIsOwner: false, callerRole: 'monitor' },
    });
  });

  it('confirms the member at create, then creates; a wrong password is named', async () => {
    seed();
    cloud.hubHandoff.maxAuthAgeS.create = 300;
    const olga = member('olga', 3600);
    expect(await runCreateStep(request, olga.ports)).toEqual({ kind: 'reauth', step: 'create' });
    expect(cloud.hubHandoff.handoffs.size).toBe(0);

    expect(await reauthenticate('wrong', olga.reauthOps)).toEqual({ ok: false, message: 'That password isn’t right.' });
    expect(await reauthenticate('', olga.reauthOps)).toEqual({ ok: false, message: 'Enter your password.' });
    expect(await reauthenticate(PASSWORD, olga.reauthOps)).toEqual({ ok: true });
    expect(await runCreateStep(request, olga.ports)).toMatchObject({ kind: 'ready', answer: { callerIsOwner: true } });
  });

  it('confirms the member at approve, approves again and goes back to the hub, whose code redeems once', async () => {
    seed();
    cloud.hubHandoff.maxAuthAgeS.approve = 300;
    const olga = member('olga', 3600);
    const ready = await runCreateStep(request, olga.ports);
    if (ready.kind !== 'ready') throw new Error('not ready');
    const typed = confirmCodeOf(STATE).toLowerCase().replace('-', ' ');

    expect(await runApproveStep(request, ready.answer, typed, olga.ports)).toEqual({ kind: 'reauth', step: 'approve' });
    expect(await reauthenticate(PASSWORD, olga.reauthOps)).toEqual({ ok: true });
    expect(await runApproveStep(request, ready.answer, typed, olga.ports)).toEqual({ kind: 'done' });
    expect(olga.state.dropped).toBe(1);
    expect(olga.state.navigated).toEqual([`${HUB_ORIGIN}/#qbhandoff=${ready.answer.code}&state=${STATE}`]);
    expect(requestsTo('/api/auth/hub-handoff/approve').at(-1)?.body).toEqual({
      code: ready.answer.code,
      allow: true,
      confirmCode: confirmCodeOf(STATE),
    });

    const token = await redeemHubHandoff(ready.answer.code, STATE, { fetchFn: toFake });
    expect(uidFromIdToken(token)).toBe('olga');
    await expect(redeemHubHandoff(ready.answer.code, STATE, { fetchFn: toFake })).rejects.toThrow('This sign-in link is not valid. Start again.');
  });

  it('drops the held request on a code mismatch', async () => {
    seed();
    const olga = member('olga');
    const ready = await runCreateStep(request, olga.ports);
    if (ready.kind !== 'ready') throw new Error('not ready');
    const wrong = confirmCodeOf(STATE) === 'AAA-AAA' ? 'BBB-BBB' : 'AAA-AAA';
    const out = await runApproveStep(request, ready.answer, wrong, olga.ports);
    expect(out).toMatchObject({ kind: 'error', fatal: true });
    expect(olga.state.dropped).toBe(1);
    expect(olga.state.navigated).toEqual([]);
    expect(cloud.hubHandoff.handoffs.size).toBe(0);
  });

  it('Cancel drops the request and refuses the code at the cloud', async () => {
    seed();
    const olga = member('olga');
    const ready = await runCreateStep(request, olga.ports);
    if (ready.kind !== 'ready') throw new Error('not ready');
    cancelApproval(ready.answer, olga.ports);
    expect(olga.state.dropped).toBe(1);
    await expect.poll(() => requestsTo('/api/auth/hub-handoff/approve').map((r) => r.body)).toEqual([{ code: ready.answer.code, allow: false }]);
    expect(cloud.hubHandoff.handoffs.size).toBe(0);
  });

  it.each([
    { name: 'a return origin with a path', setup: () => void (cloud.hubHandoff.createAnswerPatch = { returnOrigin: `${HUB_ORIGIN}/app` }) },
    { name: 'a cloud without the calls', setup: () => void (cloud.hubHandoff.outdated = true) },
  ])('reads $name as an outdated cloud', async ({ setup }) => {
    seed();
    setup();
    expect(await runCreateStep(request, member('olga').ports)).toEqual({ kind: 'error', message: HANDOFF_TEXTS.outdated, fatal: true });
  });

  it.each([
    { name: 'another hub on the network', returnOrigin: 'http://10.0.0.6:8080' },
    { name: 'the same address over https', returnOrigin: 'https://10.0.0.5:8080' },
    { name: 'another port', returnOrigin: 'http://10.0.0.5:8081' },
    { name: 'a site elsewhere', returnOrigin: 'https://evil.example' },
  ])('refuses an answer that sends the code to $name, and refuses the code', async ({ returnOrigin }) => {
    seed();
    cloud.hubHandoff.createAnswerPatch = { returnOrigin, host: '10.0.0.5:8080' };
    const olga = member('olga');
    expect(await runCreateStep(request, olga.ports)).toEqual({ kind: 'error', message: HANDOFF_TEXTS.otherReturn, fatal: true });
    expect(olga.state.dropped).toBe(1);
    expect(olga.state.navigated).toEqual([]);
    await expect.poll(() => requestsTo('/api/auth/hub-handoff/approve').map((r) => r.body)).toMatchObject([{ allow: false }]);
  });

  it('never sends the code elsewhere even with an answer changed after create', async () => {
    seed();
    const olga = member('olga');
    const ready = await runCreateStep(request, olga.ports);
    if (ready.kind !== 'ready') throw new Error('not ready');
    const tampered = { ...ready.answer, returnOrigin: 'https://evil.example' };
    const out = await runApproveStep(request, tampered, confirmCodeOf(STATE), olga.ports);
    expect(out).toEqual({ kind: 'error', message: HANDOFF_TEXTS.otherReturn, fatal: true });
    expect(olga.state.navigated).toEqual([]);
    await expect.poll(() => requestsTo('/api/auth/hub-handoff/approve').map((r) => r.body)).toEqual([{ code: ready.answer.code, allow: false }]);
  });

  it('shows the return origin’s own host, not the one the answer names', async () => {
    seed();
    cloud.hubHandoff.createAnswerPatch = { host: 'trusted-boat.example' };
    const out = await runCreateStep(request, member('olga').ports);
    expect(out).toMatchObject({ kind: 'ready', answer: { host: '10.0.0.5:8080' } });
  });

  it('asks a signed-out member to sign in again without a request', async () => {
    const out = await createHubHandoff(STATE, HUB_ORIGIN, { fetchFn: toFake, getIdToken: () => null }).catch((e: Error) => e.message);
    expect(out).toBe('Please sign in again.');
    expect(cloud.state.requests).toEqual([]);
  });
});

describe('redeem at the hub copy', () => {
  it.each([
    { code: 'k'.repeat(42), state: STATE },
    { code: 'k'.repeat(44), state: STATE },
    { code: 'k'.repeat(43), state: 'short' },
  ])('refuses $code.length-character codes and bad states without a request', async ({ code, state }) => {
    await expect(redeemHubHandoff(code, state, { fetchFn: toFake })).rejects.toThrow(HANDOFF_TEXTS.invalidLink);
    expect(cloud.state.requests).toEqual([]);
  });

  it('reads an outdated cloud', async () => {
    cloud.hubHandoff.outdated = true;
    await expect(redeemHubHandoff('k'.repeat(43), STATE, { fetchFn: toFake })).rejects.toThrow(HANDOFF_TEXTS.outdated);
  });
});

describe('transport failures', () => {
  const down: CloudFetch = () => Promise.reject(new TypeError('Failed to fetch'));
  const options = { fetchFn: down, getIdToken: () => 'token' };
  it.each([
    { name: 'create', run: () => createHubHandoff(STATE, HUB_ORIGIN, options), want: 'Could not reach Quaybright. Try again.' },
    { name: 'approve', run: () => approveHubHandoff('k'.repeat(43), { allow: false }, options), want: 'Could not reach Quaybright. Try again.' },
    { name: 'redeem', run: () => redeemHubHandoff('k'.repeat(43), STATE, { fetchFn: down }), want: 'Could not reach Quaybright. Check this network has internet access.' },
  ])('$name reads "$want"', async ({ run, want }) => {
    await expect(run()).rejects.toThrow(want);
  });
});
