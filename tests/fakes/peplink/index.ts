// A small working stand-in for a Peplink router's local JSON API: POST /api/login checks
// the admin sign-in and hands out a cookie; the status paths answer only with that cookie,
// as {stat: "ok", response} or {stat: "fail", message}.

import { randomBytes } from 'node:crypto';

import { jsonReply, type FakeHttpHandler, type FakeHttpRequest } from '../routerHttp';

export interface FakePeplinkOptions {
  username?: string;
  password?: string;
  wan?: Record<string, unknown>;
  location?: Record<string, unknown> | null;
  info?: Record<string, unknown>;
}

export const DEFAULT_PEPLINK_WAN = {
  order: [1, 2],
  '1': { name: 'WAN', type: 'ethernet', statusLed: 'gray', message: 'No cable detected' },
  '2': {
    name: 'Cellular',
    type: 'cellular',
    statusLed: 'green',
    message: 'Connected',
    ip: '10.20.30.40',
    cellular: { simStatus: 'SIM Card is Ready', carrier: 'Harbour Mobile', dataTechnology: 'LTE', signal: { rssi: -70, rsrp: '-101', rsrq: -12, sinr: 9 } },
  },
};

export interface FakePeplink {
  handle: FakeHttpHandler;
  requests: FakeHttpRequest[];
}

export function createFakePeplink(opts: FakePeplinkOptions = {}): FakePeplink {
  const cookies = new Set<string>();
  const requests: FakeHttpRequest[] = [];
  const ok = (response: unknown) => jsonReply(200, { stat: 'ok', response });
  const handle: FakeHttpHandler = (req) => {
    requests.push(req);
    const path = req.path.split('?')[0];
    if (path === '/api/login' && req.method === 'POST') {
      let b: Record<string, unknown> = {};
      try {
        b = JSON.parse(req.body) as Record<string, unknown>;
      } catch {
        // Counts as a wrong sign-in below.
      }
      if (b.username !== (opts.username ?? 'admin') || b.password !== (opts.password ?? 'pep-pw')) {
        return jsonReply(200, { stat: 'fail', code: 401, message: 'Invalid username or password' });
      }
      const token = randomBytes(8).toString('hex');
      cookies.add(token);
      return jsonReply(200, { stat: 'ok' }, { 'set-cookie': `bauth=${token}; Path=/; HttpOnly` });
    }
    const cookie = /bauth=([0-9a-f]+)/.exec(req.headers.cookie ?? '')?.[1];
    if (!cookie || !cookies.has(cookie)) return jsonReply(200, { stat: 'fail', code: 401, message: 'Unauthorized' });
    switch (path) {
      case '/api/status.system.info':
        return ok(opts.info ?? { productName: 'MAX BR1 Pro 5G', firmwareVersion: '8.4.1', mac: '00:1A:DD:01:02:03' });
      case '/api/status.wan.connection':
        return ok(opts.wan ?? DEFAULT_PEPLINK_WAN);
      case '/api/info.location':
        return ok(opts.location === null ? {} : { location: opts.location ?? { latitude: 48.1, longitude: 11.5, accuracy: 6 } });
      default:
        return jsonReply(404, { stat: 'fail', message: 'Not found' });
    }
  };
  return { handle, requests };
}
