import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { DEFAULT_WORKER_URL } from '../../core/base/constants';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { advance, flush, positionTestPage, toFakeCloud, type PositionTestPage } from '../testing/positionKit';
import {
  PHONE_REPORTER_KEY,
  clearLastReportedFixes,
  fetchPhoneReporterToken,
  gpsReportUrl,
  lastReportedFix,
  reportGpsFix,
} from './reports';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

const VID = 'v_rep01';
const PHONE = 'phone_inst_abcdefghijkl';
const FIX = { lat: 41.4901234, lon: -71.3123456, acc: 4.6 };

let cloud: FakeCloud;
let page: PositionTestPage;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());

beforeEach(() => {
  page = positionTestPage(VID, Date.now());
  page.env({ fetch: toFakeCloud(cloud.url), idToken: async () => makeEmulatorStyleToken('u_crew') });
  cloud.position.reset();
  cloud.hub.webhookSecrets.set(VID, 'wh_rep_secret');
  clearLastReportedFixes();
});
afterEach(() => page.done());

const holdSecret = () => {
  page.storage.setItem('sh_webhook_secret', 'wh_rep_secret');
  page.storage.setItem('sh_webhook_secret_vid', VID);
};
const holdToken = (token: string, device = PHONE) =>
  page.storage.setItem(PHONE_REPORTER_KEY, JSON.stringify({ vid: VID, device, token }));

describe('reportGpsFix', () => {
  it('with the web-hook secret: /api/shelly, 6 decimals, accuracy rounded; remembers the fix', async () => {
    holdSecret();
    expect(await reportGpsFix('mgt_gps_a', FIX)).toBe(true);
    expect(cloud.position.reports).toEqual([
      { via: 'webhook', vid: VID, device: 'mgt_gps_a', lat: '41.490123', lon: '-71.312346', acc: '5', at: expect.any(Number) },
    ]);
    expect(lastReportedFix('mgt_gps_a')).toEqual({ lat: FIX.lat, lon: FIX.lon, at: page.clock.now() });
  });

  it('leaves out an unknown accuracy, and a wrong secret answers false', async () => {
    page.storage.setItem('sh_webhook_secret', 'wh_wrong');
    expect(await reportGpsFix('mgt_gps_a', { lat: 1, lon: 2 })).toBe(false);
    holdSecret();
    expect(await reportGpsFix('mgt_gps_a', { lat: 1, lon: 2 })).toBe(true);
    expect(cloud.position.reports[0].acc).toBeUndefined();
  });

  it('without a secret but with a token for this source: /api/phone/gps', async () => {
    holdToken(cloud.position.issueToken(VID, PHONE));
    expect(await reportGpsFix(PHONE, FIX)).toBe(true);
    expect(cloud.position.reports[0]).toMatchObject({ via: 'phone', device: PHONE, lat: '41.490123' });
  });

  it('a 401 drops the token and asks for a new one once', async () => {
    holdToken('prt_revoked');
    cloud.position.tokenScript.push({ status: 500 });
    expect(await reportGpsFix(PHONE, FIX)).toBe(false);
    expect(page.storage.getItem(PHONE_REPORTER_KEY)).toBeNull();
    await vi.waitFor(() => expect(cloud.position.tokenRequests).toBe(1), { timeout: WAIT_LIMIT_MS });
    // One attempt: the 500 is not retried however long one waits.
    await advance(page.clock, 20_000, 1_000);
    await flush(50);
    expect(cloud.position.tokenRequests).toBe(1);
  });

  it('a 403 only drops the token', async () => {
    // A token the cloud issued for another device of the vessel.
    holdToken(cloud.position.issueToken(VID, 'phone_inst_other0000001'));
    expect(await reportGpsFix(PHONE, FIX)).toBe(false);
    await flush(50);
    expect(page.storage.getItem(PHONE_REPORTER_KEY)).toBeNull();
    expect(cloud.position.tokenRequests).toBe(0);
  });

  it('the background address leaves the fix fields to the native side', () => {
    holdToken('prt_x');
    expect(gpsReportUrl(PHONE)).toBe(`${DEFAULT_WORKER_URL}/api/phone/gps?vid=${VID}&device=${PHONE}&t=prt_x`);
    holdSecret();
    expect(gpsReportUrl(PHONE)).toBe(`${DEFAULT_WORKER_URL}/api/shelly?vid=${VID}&device=${PHONE}&event=gps.measurement&k=wh_rep_secret`);
  });
});

describe('fetchPhoneReporterToken', () => {
  it('shares one request in flight and retries 1.5, 3 and 6 s apart', async () => {
    cloud.position.tokenScript.push({ status: 429 }, { status: 200, withToken: false }, { status: 503 }, { status: 200 });
    const asked: number[] = [];
    const toCloud = toFakeCloud(cloud.url);
    page.env({ fetch: (url, init) => (asked.push(page.clock.now()), toCloud(url, init)) });
    const a = fetchPhoneReporterToken(VID, PHONE);
    const b = fetchPhoneReporterToken(VID, PHONE);
    let done = false;
    void a.finally(() => (done = true));
    // Real answers arrive in real time; the waits between attempts run on the manual clock,
    // moved straight to each wait's end once it is set.
    for (let i = 0; i < 2000 && !done; i++) {
      await new Promise((r) => setTimeout(r, 5));
      const due = page.clock.pending()[0];
      if (due !== undefined) page.clock.advance(due - page.clock.now());
    }
    const token = await a;
    expect(await b).toBe(token);
    expect(token).toMatch(/^prt_/);
    expect(asked).toHaveLength(4);
    expect(asked.slice(1).map((t, i) => t - asked[i])).toEqual([1500, 3000, 6000]);
    expect(JSON.parse(page.storage.getItem(PHONE_REPORTER_KEY)!)).toEqual({ vid: VID, device: PHONE, token });
  });

  it.each([
    { name: '401 is not retried', status: 401 },
    { name: '403 is not retried', status: 403 },
  ])('$name', async ({ status }) => {
    cloud.position.tokenScript.push({ status });
    expect(await fetchPhoneReporterToken(VID, PHONE)).toBe('');
    expect(cloud.position.tokenRequests).toBe(1);
  });

  it('asks nothing for a device id that is not a phone, or when signed out', async () => {
    expect(await fetchPhoneReporterToken(VID, 'mgt_gps_a')).toBe('');
    page.env({ idToken: async () => null });
    expect(await fetchPhoneReporterToken(VID, PHONE)).toBe('');
    expect(cloud.position.tokenRequests).toBe(0);
  });
});
