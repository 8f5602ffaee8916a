import { describe, expect, it } from 'vitest';

import { cradlepointFixOf, glinetLegacyFixOf, peplinkFixOf, peplinkRefused } from './routerGps';

describe('router GPS answers', () => {
  it.each([
    { name: 'Cradlepoint {degree: -0, minute: 30} is -0.5', read: cradlepointFixOf, body: { data: { latitude: { degree: -0, minute: 30 }, longitude: { degree: 12, minute: 15, second: 36 } } }, want: { lat: -0.5, lon: 12.26 } },
    { name: 'Cradlepoint data.fix before fix', read: cradlepointFixOf, body: { data: { fix: { lat: 41.5, lng: -71.3, accuracy: 7 } }, fix: { lat: 1, lon: 1 } }, want: { lat: 41.5, lon: -71.3, acc: 7 } },
    { name: 'Cradlepoint fix before data', read: cradlepointFixOf, body: { fix: { lat: '41.5', lon: '-71.3' }, data: { lat: 1, lon: 1 } }, want: { lat: 41.5, lon: -71.3 } },
    { name: 'Cradlepoint the answer itself', read: cradlepointFixOf, body: { latitude: 41.5, longitude: -71.3 }, want: { lat: 41.5, lon: -71.3 } },
    { name: 'Cradlepoint 0, 0 is no fix', read: cradlepointFixOf, body: { data: { fix: { lat: 0, lon: 0 } } }, want: null },
    { name: 'Peplink response.location', read: peplinkFixOf, body: { stat: 'ok', response: { location: { latitude: 41.5, longitude: -71.3, accuracy: '12' } } }, want: { lat: 41.5, lon: -71.3, acc: 12 } },
    { name: 'Peplink |lat| over 90 is refused', read: peplinkFixOf, body: { response: { latitude: 91, longitude: 2 } }, want: null },
    { name: 'GL.iNet result.info', read: glinetLegacyFixOf, body: { result: { info: { lat: 41.5, lng: -71.3 } } }, want: { lat: 41.5, lon: -71.3 } },
    { name: 'GL.iNet skips an empty result for data', read: glinetLegacyFixOf, body: { result: { lat: '' }, data: { latitude: 41.5, longitude: -71.3 } }, want: { lat: 41.5, lon: -71.3 } },
    { name: 'GL.iNet nothing usable', read: glinetLegacyFixOf, body: { code: -1 }, want: null },
  ])('$name', ({ read, body, want }) => {
    const fix = read(body);
    if (want === null) expect(fix).toBeNull();
    else {
      expect(fix?.lat).toBeCloseTo(want.lat, 9);
      expect(fix?.lon).toBeCloseTo(want.lon, 9);
      expect(fix?.acc).toBe((want as { acc?: number }).acc);
      expect(Object.is(fix?.lat, -0)).toBe(false);
    }
  });

  it('reads a Peplink stat "fail" as a refusal', () => {
    expect(peplinkRefused({ stat: 'fail', message: 'Unauthorized' })).toBe(true);
    expect(peplinkRefused({ stat: 'ok' })).toBe(false);
  });
});
