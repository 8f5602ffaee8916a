// A fake Shelly Gen2 device on the network: JSON-RPC frames POSTed to /rpc on a loopback
// address (port 0: any free one; port 80 inside a private network namespace, where the
// page reads a device at the bare address a local event names). With a password set it
// authenticates exactly as Gen2 devices do: a call without a valid `auth` object is
// refused with a SHA-256 digest challenge — in a 401's WWW-Authenticate header, in a JSON
// error whose message holds the challenge as JSON, or both — and the response is
// recomputed from the stored ha1 (SHA-256 of "admin:" + realm + ":" + password). The
// device can fire its own web hooks, calling each URL from its own address the way a
// device on the LAN would, so a receiver sees that address as the caller.

import { createHash } from 'node:crypto';
import { createServer, request as httpRequest, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

import { FakeShellyDevice, type FakeShellyDeviceOptions, type RpcOutcome } from './device';

export type ChallengeStyle = 'both' | 'header' | 'body';

export interface FakeShellyOptions extends FakeShellyDeviceOptions {
  host?: string;
  port?: number;
  /** The device password (null or absent: authentication off). */
  password?: string | null;
  /** Where the challenge travels (default both, as devices answer POST /rpc). */
  challenge?: ChallengeStyle;
  /** Write the header's nonce without quotes (devices send a number). */
  unquotedNonce?: boolean;
  /** A battery device asleep until this time (ms since the epoch): it answers nothing before. */
  asleepUntil?: number;
}

/** One HTTP exchange on /rpc. */
export interface RecordedRpcRequest {
  id: unknown;
  method: string;
  /** The `auth` object the caller sent, if any. */
  auth: Record<string, unknown> | null;
  /** Whether it passed the digest check (true when the device needs none). */
  authenticated: boolean;
  status: number;
  headers: Record<string, string | string[] | undefined>;
}

/** A transport fault answers the next /rpc requests instead of the device. */
export interface HttpFault {
  times?: number;
  status?: number;
  text?: string;
  /** Close the connection without an answer. */
  drop?: boolean;
}

export interface HookDelivery {
  url: string;
  status: number | null;
  error?: string;
}

export interface FakeShelly {
  readonly device: FakeShellyDevice;
  readonly host: string;
  readonly port: number;
  /** "host" when on port 80, else "host:port" — what the page puts after "http://". */
  readonly address: string;
  readonly requests: RecordedRpcRequest[];
  /** Sets or clears the device password (the realm stays the device id). */
  setPassword(password: string | null): void;
  failHttp(fault: HttpFault): void;
  /** Puts the device to sleep until `untilMs` (ms since the epoch): connections are dropped unanswered. */
  sleepUntil(untilMs: number): void;
  /**
   * Calls every enabled hook of `event` with the device's URL tokens filled in (`${ev.x}`
   * from `values`, `${status.wifi.sta_ip}` from the status), from the device's own address.
   * Only loopback URLs are called; anything else is refused without dialling.
   */
  fire(event: string, values?: Record<string, string | number>): Promise<HookDelivery[]>;
  close(): Promise<void>;
}

export const sha256Hex = (text: string): string => createHash('sha256').update(text, 'utf8').digest('hex');

const HA2 = sha256Hex('dummy_method:dummy_uri');

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (c: string) => (body += c));
    req.on('end', () => resolve(body));
    req.on('error', reject);
  });
}

function isLoopbackHost(host: string): boolean {
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

export async function startFakeShelly(opts: FakeShellyOptions = {}): Promise<FakeShelly> {
  const device = new FakeShellyDevice(opts);
  const host = opts.host ?? '127.0.0.1';
  const challenge = opts.challenge ?? 'both';
  const requests: RecordedRpcRequest[] = [];
  const issuedNonces = new Set<string>();
  const faults: HttpFault[] = [];
  const sockets = new Set<Socket>();
  let nonceSeq = Math.floor(Date.now() / 1000);
  let asleepUntil = opts.asleepUntil ?? 0;

  const setPassword = (password: string | null): void => {
    device.ha1 = password === null ? null : sha256Hex(`admin:${device.realm}:${password}`);
  };
  setPassword(opts.password ?? null);

  /** A Gen2 device checks the response against its own ha1 and a nonce it handed out. */
  const passes = (auth: Record<string, unknown> | null): boolean => {
    if (device.ha1 === null) return true;
    if (!auth) return false;
    const nonce = String(auth.nonce ?? '');
    if (auth.username !== 'admin' || auth.realm !== device.realm || auth.algorithm !== 'SHA-256') return false;
    if (!issuedNonces.has(nonce)) return false;
    const nc = auth.nc === undefined ? 1 : auth.nc;
    const expected = sha256Hex(`${device.ha1}:${nonce}:${String(nc)}:${String(auth.cnonce)}:auth:${HA2}`);
    return auth.response === expected;
  };

  const send = (res: ServerResponse, status: number, body: string, headers: Record<string, string> = {}) => {
    res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
    res.end(body);
  };

  const answerChallenge = (res: ServerResponse, id: unknown): number => {
    const nonce = nonceSeq++;
    issuedNonces.add(String(nonce));
    const headers: Record<string, string> = {};
    if (challenge !== 'body') {
      const n = opts.unquotedNonce ? String(nonce) : `"${nonce}"`;
      headers['WWW-Authenticate'] = `Digest qop="auth", realm="${device.realm}", nonce=${n}, algorithm=SHA-256`;
    }
    const status = challenge === 'body' ? 200 : 401;
    const body =
      challenge === 'header'
        ? ''
        : JSON.stringify({
            id,
            src: device.id,
            error: {
              code: 401,
              message: JSON.stringify({ auth_type: 'digest', nonce, nc: 1, realm: device.realm, algorithm: 'SHA-256' }),
            },
          });
    send(res, status, body, headers);
    return status;
  };

  const server: Server = createServer(async (req, res) => {
    const [path, query = ''] = (req.url ?? '').split('?');
    if (req.method === 'GET' && (path === '/shelly' || path.startsWith('/rpc/'))) {
      answerGet(res, path, new URLSearchParams(query));
      return;
    }
    if (path !== '/rpc' || req.method !== 'POST') {
      send(res, 404, JSON.stringify({ code: 404, message: 'Not Found' }));
      return;
    }
    const raw = await readBody(req);
    const fault = faults[0];
    if (fault) {
      fault.times = (fault.times ?? 1) - 1;
      if (fault.times <= 0) faults.shift();
      if (fault.drop) {
        req.socket.destroy();
        return;
      }
      send(res, fault.status ?? 500, fault.text ?? '');
      return;
    }
    let frame: Record<string, unknown> = {};
    try {
      const parsed: unknown = JSON.parse(raw);
      if (isRecord(parsed)) frame = parsed;
    } catch {
      // Unreadable frames are answered as a frame without a method.
    }
    const method = typeof frame.method === 'string' ? frame.method : '';
    const auth = isRecord(frame.auth) ? frame.auth : null;
    const authenticated = FakeShellyDevice.isOpenMethod(method) || passes(auth);
    const entry: RecordedRpcRequest = { id: frame.id, method, auth, authenticated, status: 0, headers: req.headers };
    requests.push(entry);
    if (!authenticated) {
      device.call(method, frame.params, false);
      entry.status = answerChallenge(res, frame.id);
      return;
    }
    if (auth) issuedNonces.delete(String(auth.nonce));
    const outcome: RpcOutcome = method
      ? device.call(method, frame.params, true)
      : { error: { code: -103, message: 'Missing method' } };
    entry.status = 200;
    send(res, 200, JSON.stringify({ id: frame.id, src: device.id, ...outcome }));
  });
  /**
   * GET /shelly (the device's identity, never behind the password) and GET /rpc/<method>
   * with the parameters as query values (JSON where they parse). A device with a password
   * answers only its open methods this way; the rest are refused with the header challenge.
   */
  const answerGet = (res: ServerResponse, path: string, query: URLSearchParams): void => {
    if (path === '/shelly') {
      const info = device.call('Shelly.GetDeviceInfo', {}, true);
      send(res, 200, JSON.stringify('result' in info ? info.result : {}));
      return;
    }
    const method = decodeURIComponent(path.slice('/rpc/'.length));
    const params: Record<string, unknown> = {};
    for (const [k, v] of query) {
      try {
        params[k] = JSON.parse(v);
      } catch {
        params[k] = v;
      }
    }
    const authenticated = FakeShellyDevice.isOpenMethod(method) || device.ha1 === null;
    requests.push({ id: null, method, auth: null, authenticated, status: 0, headers: {} });
    if (!authenticated) {
      device.call(method, params, false);
      const nonce = nonceSeq++;
      issuedNonces.add(String(nonce));
      requests.at(-1)!.status = 401;
      send(res, 401, '', { 'WWW-Authenticate': `Digest qop="auth", realm="${device.realm}", nonce="${nonce}", algorithm=SHA-256` });
      return;
    }
    const outcome = device.call(method, params, true);
    requests.at(-1)!.status = 'error' in outcome ? 500 : 200;
    send(res, 'error' in outcome ? 500 : 200, JSON.stringify('error' in outcome ? outcome.error : outcome.result));
  };

  server.on('connection', (s) => {
    // A sleeping battery device is not on the network: nothing answers.
    if (Date.now() < asleepUntil) {
      s.destroy();
      return;
    }
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;

  const fillTokens = (url: string, values: Record<string, string | number>): string =>
    url.replace(/\$\{([^}]+)\}/g, (whole, token: string) => {
      if (token.startsWith('ev.')) {
        const v = values[token.slice(3)];
        return v === undefined ? whole : encodeURIComponent(String(v));
      }
      if (token === 'status.wifi.sta_ip') {
        const wifi = device.status.wifi;
        return isRecord(wifi) && typeof wifi.sta_ip === 'string' ? wifi.sta_ip : whole;
      }
      return whole;
    });

  const deliver = (url: string): Promise<HookDelivery> =>
    new Promise((resolve) => {
      let target: URL;
      try {
        target = new URL(url);
      } catch {
        resolve({ url, status: null, error: 'unparseable URL' });
        return;
      }
      if (target.protocol !== 'http:' || !isLoopbackHost(target.hostname)) {
        resolve({ url, status: null, error: 'refused: not a loopback URL' });
        return;
      }
      const req = httpRequest(
        {
          host: target.hostname,
          port: Number(target.port || 80),
          path: `${target.pathname}${target.search}`,
          method: 'GET',
          localAddress: host,
        },
        (res) => {
          res.resume();
          res.on('end', () => resolve({ url, status: res.statusCode ?? null }));
        },
      );
      req.on('error', (e) => resolve({ url, status: null, error: e.message }));
      req.end();
    });

  return {
    device,
    host,
    port,
    address: port === 80 ? host : `${host}:${port}`,
    requests,
    setPassword,
    failHttp: (fault) => faults.push({ times: 1, ...fault }),
    sleepUntil: (untilMs) => {
      asleepUntil = untilMs;
    },
    async fire(event, values = {}) {
      const urls = device.hooks.filter((h) => h.enable && h.event === event).flatMap((h) => h.urls);
      const out: HookDelivery[] = [];
      for (const u of urls) out.push(await deliver(fillTokens(u, values)));
      return out;
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
