// The /api/docks/ call against the fake cloud on loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { cloudAs } from '../../../tests/fakes/cloud/configTestKit';
import { docksApi, isMissingRouteError, type DocksAnswer } from './docksApi';

let cloud: FakeCloud;
beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.lora.reset();
  cloud.setDoc('vehicles/v_docks0001', { owner: 'u1', allowedUsers: ['u1'] });
});

describe('docksApi', () => {
  it('answers the service’s JSON with ok, the query string built from qs', async () => {
    const answer = await docksApi('lora/list', { qs: { vid: 'v_docks0001', skipped: undefined } }, cloudAs(cloud, 'u1'));
    expect(answer).toEqual({ ok: true, devices: [] });
    expect(cloud.state.requests.at(-1)).toMatchObject({ method: 'GET', path: '/api/docks/lora/list', query: { vid: 'v_docks0001' } });
  });

  it('sends the body as JSON with the bearer token', async () => {
    cloud.lora.addProduct('A84041000181C0DE', 'qb-flood-1');
    const answer = await docksApi('lora/add', { method: 'POST', body: { vid: 'v_docks0001', devEui: 'A84041000181C0DE' } }, cloudAs(cloud, 'u1'));
    expect(answer).toEqual({ ok: true, devEui: 'A84041000181C0DE' });
    expect(cloud.state.requests.at(-1)).toMatchObject({ uid: 'u1', body: { vid: 'v_docks0001', devEui: 'A84041000181C0DE' } });
  });

  it('a refusal carries the status, the service’s error, its code and its other fields', async () => {
    cloud.fail({ path: '/api/docks/lora/add', status: 429, json: { code: 'rate_limited', error: 'rate_limited', retryAfterSec: 61 } });
    const answer = await docksApi('lora/add', { method: 'POST', body: {} }, cloudAs(cloud, 'u1'));
    expect(answer).toEqual({ ok: false, status: 429, error: 'rate_limited', code: 'rate_limited', retryAfterSec: 61 });
  });

  it.each([
    { what: 'a body without an error', fault: { status: 502, json: { detail: 'x' } }, want: { ok: false, status: 502, error: 'Failed (502)', detail: 'x' } },
    { what: 'an HTML page', fault: { status: 500, html: true }, want: { ok: false, status: 500, error: 'Failed (500)' } },
  ])('$what → "Failed (<status>)"', async ({ fault, want }) => {
    cloud.fail({ path: '/api/docks/lora/list', ...fault });
    expect(await docksApi('lora/list', { qs: { vid: 'v_docks0001' } }, cloudAs(cloud, 'u1'))).toEqual(want);
  });

  it('signed out: "Sign in first." and nothing is sent', async () => {
    const answer = await docksApi('lora/list', { qs: { vid: 'v_docks0001' } }, { ...cloudAs(cloud, 'u1'), getIdToken: () => null });
    expect(answer).toMatchObject({ ok: false, status: 0, error: 'Sign in first.' });
    expect(cloud.state.requests).toHaveLength(0);
  });

  it('no answer: status 0 and a sentence', async () => {
    cloud.fail({ path: '/api/docks/lora/list', drop: true });
    const answer = await docksApi('lora/list', { qs: { vid: 'v_docks0001' } }, cloudAs(cloud, 'u1'));
    expect(answer).toMatchObject({ ok: false, status: 0, error: expect.stringMatching(/\S/) });
  });
});

describe('isMissingRouteError', () => {
  const refused = (status: number, error: string): DocksAnswer => ({ ok: false, status, error });
  it.each([
    { answer: refused(404, 'Unknown route'), want: true },
    { answer: refused(400, 'unknown dock route'), want: true },
    { answer: refused(404, 'UNKNOWN API ROUTE: /x'), want: true },
    { answer: refused(500, 'Unknown route'), want: false },
    { answer: refused(403, 'Unknown route'), want: false },
    { answer: refused(404, 'route unknown'), want: false },
    { answer: refused(404, 'unknownroute'), want: false },
    { answer: refused(404, 'unknown routes'), want: false },
    { answer: refused(404, 'Not found.'), want: false },
    { answer: refused(0, 'Network error'), want: false },
    { answer: { ok: true, error: 'Unknown route', status: 404 } as DocksAnswer, want: false },
  ])('$answer.status "$answer.error" → $want', ({ answer, want }) => expect(isMissingRouteError(answer)).toBe(want));

  it('the unknown route of the fake answers as a missing route', async () => {
    const answer = await docksApi('no/such/call', { qs: { vid: 'v_docks0001' } }, cloudAs(cloud, 'u1'));
    expect(answer).toMatchObject({ ok: false, status: 404, error: 'Unknown route' });
    expect(isMissingRouteError(answer)).toBe(true);
  });
});
