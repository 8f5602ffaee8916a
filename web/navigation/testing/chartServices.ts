// Route services pointed at the fake chart services: the API host and both ENC Direct map
// servers are the fake's loopback address, and any other address is refused before a
// request leaves the test process. A request's own limit is one a loaded machine does not
// reach, unless a test sets its own (the limit is then what it tests).

import type { RouteServices } from '../route/services';
import { routeServices } from '../route/services';
import { TEST_LIMIT_MS } from '../../../tests/limits';

export const FAKE_ENC_HARBOUR_PATH = '/arcgis/rest/services/encdirect/enc_harbour/MapServer';
export const FAKE_ENC_COASTAL_PATH = '/arcgis/rest/services/encdirect/enc_coastal/MapServer';

function loopbackOnly(url: string): void {
  const host = new URL(url).hostname;
  if (!/^127(\.\d{1,3}){3}$/.test(host)) throw new Error(`refusing to dial ${url}: tests reach only loopback`);
}

export function chartServices(fakeUrl: string, over: Partial<RouteServices> = {}): RouteServices {
  return routeServices({
    apiBase: fakeUrl,
    encHarbourUrl: fakeUrl + FAKE_ENC_HARBOUR_PATH,
    encCoastalUrl: fakeUrl + FAKE_ENC_COASTAL_PATH,
    fetch: async (url, init = {}) => {
      loopbackOnly(url);
      const res = await globalThis.fetch(url, {
        method: init.method ?? 'GET',
        headers: init.headers,
        body: init.body,
        signal: init.timeoutMs ? AbortSignal.timeout(init.timeoutMs) : undefined,
      });
      return { ok: res.ok, status: res.status, text: () => res.text() };
    },
    chartFetch: async (url) => {
      loopbackOnly(url);
      return globalThis.fetch(url);
    },
    requestLimitMs: TEST_LIMIT_MS,
    ...over,
  });
}
