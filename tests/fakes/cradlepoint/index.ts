// A small working stand-in for a Cradlepoint (NCOS) router's local status API: Basic
// authentication on every request (401 otherwise) and answers {success, data} (or
// {success: false, reason}).

import { jsonReply, type FakeHttpHandler, type FakeHttpRequest } from '../routerHttp';

export interface FakeCradlepointOptions {
  username?: string;
  password?: string;
  devices?: Record<string, unknown>;
  gps?: Record<string, unknown> | null;
}

export const DEFAULT_CRADLEPOINT_DEVICES = {
  'ethernet-wan': { status: { connection_state: 'disconnected' } },
  'mdm-7a8b': {
    status: { connection_state: 'Connected', ipinfo: { ip_address: '100.64.2.3' } },
    diagnostics: { CARRID: 'Harbour Mobile', RSRP: '-88', RSRQ: -9, SINR: '14', DBM: -61, SERDIS: 'LTE', PIN_STATUS: 'READY' },
    stats: { out: 5_000_000, in: 20_000_000 },
  },
};

export interface FakeCradlepoint {
  handle: FakeHttpHandler;
  requests: FakeHttpRequest[];
}

export function createFakeCradlepoint(opts: FakeCradlepointOptions = {}): FakeCradlepoint {
  const requests: FakeHttpRequest[] = [];
  const expected = `Basic ${Buffer.from(`${opts.username ?? 'admin'}:${opts.password ?? 'cp-pw'}`).toString('base64')}`;
  const handle: FakeHttpHandler = (req) => {
    requests.push(req);
    if (req.headers.authorization !== expected) return { status: 401, body: 'Unauthorized' };
    const data = (d: unknown) => jsonReply(200, { success: true, data: d });
    switch (req.path.split('?')[0]) {
      case '/api/status/product_info':
        return data({ product_name: 'IBR900-600M', mac0: '00:30:44:AA:BB:CC' });
      case '/api/status/fw_info':
        return data({ major_version: 7, minor_version: 24, patch_version: 40 });
      case '/api/status/wan/devices':
        return data(opts.devices ?? DEFAULT_CRADLEPOINT_DEVICES);
      case '/api/status/gps':
        return opts.gps === null ? data({}) : data({ fix: opts.gps ?? { latitude: { degree: 47, minute: 36, second: 0 }, longitude: -122.33, accuracy: 5 } });
      default:
        return jsonReply(404, { success: false, reason: 'not found' });
    }
  };
  return { handle, requests };
}
