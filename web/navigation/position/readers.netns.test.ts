// A Peplink router on port 443 is spoken to over HTTPS. Port 443 of 127.0.0.1 is this
// namespace's own (tests/run.d/35-web-netns.sh).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { fetchTrustingTestCa, startFakeRouterGps, type FakeRouterGps } from '../../../tests/fakes/router_gps/index';
import { type RouterFetch, setRoutersEnvironment } from '../../routers';
import { positionTestPage } from '../testing/positionKit';
import { readGpsSourceFix } from './readers';

describe('Peplink over HTTPS', () => {
  let router: FakeRouterGps;
  beforeAll(async () => {
    router = await startFakeRouterGps({ kind: 'peplink', port: 443, username: 'skipper', password: 'pl-secret' });
    router.body = { stat: 'ok', response: { location: { latitude: 41.49, longitude: -71.31, accuracy: 8 } } };
  });
  afterAll(() => router.close());

  it('reads the fix at https://host/api/info.location with Basic', async () => {
    const page = positionTestPage();
    const seen: string[] = [];
    const trusting = fetchTrustingTestCa();
    // The router's GPS is read by its driver, through the routers' LAN fetch.
    const restoreRouters = setRoutersEnvironment({ common: { lanFetch: ((url: string, init: unknown) => (seen.push(url), trusting(url, init as never))) as unknown as RouterFetch } });
    try {
      const fix = await readGpsSourceFix(
        { id: 'mgt_gps_pep000001', name: 'Peplink', type: 'gps_source', role: 'GPS', gpsSource: 'peplink', gpsHost: '127.0.0.1' },
        { username: 'skipper', password: 'pl-secret' },
      );
      expect(fix).toEqual({ lat: 41.49, lon: -71.31, acc: 8 });
      expect(seen).toEqual(['https://127.0.0.1/api/info.location']);
    } finally {
      restoreRouters();
      page.done();
    }
  });
});
