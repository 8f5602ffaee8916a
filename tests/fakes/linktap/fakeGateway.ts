// A small working stand-in for a LinkTap gateway's local API, for tests: a raw TCP server
// that reads one HTTP request (headers plus Content-Length bytes) of POST /api.shtml, records
// it, answers the JSON command and closes, as the gateway firmware does. It knows command 7
// (stop a valve), 16 (the gateway and its valves; on some firmware only when asked by its
// gateway id) and 3 (a valve's state), answers `ret` 0 or, for a wrong gateway or valve id,
// a non-zero `ret`, and can wrap its answer in an HTML page, keep the connection open, wait
// before answering, send without end (at once or a byte at a time), or be told to answer
// any bytes at all instead of its HTTP answer.
//
// The product always dials port 80: a fake on port 80 of 127.0.0.x runs only inside a
// private network namespace (the suites under tests/run.d do that). Its own tests use
// port 0 on 127.0.0.1.

import { createServer, type Server, type Socket } from 'node:net';

export interface FakeValve {
  id: string;
  name: string;
  watering?: boolean;
}

export interface GatewayRequest {
  /** The request as received: request line, headers and body. */
  raw: string;
  requestLine: string;
  headers: Record<string, string>;
  body: string;
  /** The parsed JSON command, or null when the body was not JSON. */
  command: Record<string, unknown> | null;
}

export interface GatewayFault {
  /** Answer with this `ret` whatever the command. */
  ret?: number;
  /** Wrap the JSON answer in an HTML page, as some firmware does. */
  html?: boolean;
  /** Answer, then keep the connection open instead of closing it. */
  keepOpen?: boolean;
  /** Close the connection without answering. */
  drop?: boolean;
  /** Send exactly these bytes instead of the HTTP answer (empty: send nothing), then close unless `keepOpen`. */
  reply?: Buffer;
  /** Wait this long before answering. */
  delayMs?: number;
  /** Send the answer again and again without end, until the caller goes away. */
  endless?: boolean;
  /** With `endless`: one byte every this many milliseconds instead of as fast as it can. */
  trickleMs?: number;
  /** How many requests it applies to; default 1, Infinity for all. */
  times?: number;
}

export interface FakeGatewayOptions {
  host?: string;
  /** Default 80, the port the product dials. */
  port?: number;
  gwId?: string;
  valves?: FakeValve[];
  volUnit?: string;
  /** Wrap every answer in an HTML page. */
  html?: boolean;
  /** Firmware that lists its valves only to a command 16 naming its gateway id. */
  valvesOnlyById?: boolean;
}

export interface FakeGateway {
  readonly host: string;
  readonly port: number;
  readonly gwId: string;
  readonly valves: FakeValve[];
  readonly requests: GatewayRequest[];
  /** The parsed commands in the order received. */
  commands(): Record<string, unknown>[];
  fail(fault: GatewayFault): void;
  close(): Promise<void>;
}

/** `ret` values of this fake (the real firmware has its own list). */
export const GATEWAY_RET = Object.freeze({ ok: 0, badCommand: 2, wrongGateway: 3, unknownDevice: 5 });

const MAX_REQUEST_BYTES = 64 * 1024;

function parseRequest(raw: string): GatewayRequest | null {
  const end = raw.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const [requestLine, ...lines] = raw.slice(0, end).split('\r\n');
  const headers: Record<string, string> = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const length = Number(headers['content-length'] ?? 0);
  const body = raw.slice(end + 4);
  if (Buffer.byteLength(body) < length) return null;
  let command: Record<string, unknown> | null = null;
  try {
    const parsed = JSON.parse(body) as unknown;
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) command = parsed as Record<string, unknown>;
  } catch {
    command = null;
  }
  return { raw, requestLine, headers, body, command };
}

export async function startFakeGateway(opts: FakeGatewayOptions = {}): Promise<FakeGateway> {
  const host = opts.host ?? '127.0.0.2';
  const gwId = opts.gwId ?? 'GW-0001';
  const valves = opts.valves ?? [{ id: 'LT-VALVE-01', name: 'Fresh water' }];
  const requests: GatewayRequest[] = [];
  const faults: (GatewayFault & { left: number })[] = [];
  const sockets = new Set<Socket>();

  function answer(cmd: Record<string, unknown> | null): Record<string, unknown> {
    if (!cmd) return { ret: GATEWAY_RET.badCommand };
    const n = Number(cmd.cmd);
    if (n === 16) {
      if (cmd.gw_id !== undefined && cmd.gw_id !== gwId) return { cmd: 16, gw_id: cmd.gw_id, ret: GATEWAY_RET.wrongGateway };
      if (opts.valvesOnlyById && cmd.gw_id === undefined) return { cmd: 16, gw_id: gwId, ret: 0 };
      return { cmd: 16, gw_id: gwId, end_dev: valves.map((v) => v.id), dev_name: valves.map((v) => v.name), vol_unit: opts.volUnit ?? 'gal', ret: 0 };
    }
    if (n === 7 || n === 3) {
      if (cmd.gw_id !== gwId) return { cmd: n, gw_id: cmd.gw_id ?? '', dev_id: cmd.dev_id ?? '', ret: GATEWAY_RET.wrongGateway };
      const valve = valves.find((v) => v.id === cmd.dev_id);
      if (!valve) return { cmd: n, gw_id: gwId, dev_id: cmd.dev_id ?? '', ret: GATEWAY_RET.unknownDevice };
      if (n === 7) {
        valve.watering = false;
        return { cmd: 7, gw_id: gwId, dev_id: valve.id, ret: 0 };
      }
      return { cmd: 3, gw_id: gwId, dev_id: valve.id, ret: 0, is_watering: valve.watering ? 1 : 0, is_rf_linked: 1 };
    }
    return { cmd: n, ret: GATEWAY_RET.badCommand };
  }

  function takeFault(): GatewayFault | null {
    const f = faults.find((x) => x.left > 0);
    if (!f) return null;
    f.left--;
    if (f.left <= 0) faults.splice(faults.indexOf(f), 1);
    return f;
  }

  /** Until the caller goes away or the fake closes. */
  function sendForever(socket: Socket, reply: Buffer, trickleMs: number): void {
    if (reply.length === 0) return;
    if (trickleMs > 0) {
      let i = 0;
      const timer = setInterval(() => {
        if (socket.destroyed) return;
        socket.write(reply.subarray(i % reply.length, (i % reply.length) + 1));
        i++;
      }, trickleMs);
      socket.on('close', () => clearInterval(timer));
      return;
    }
    const pump = () => {
      while (!socket.destroyed && socket.write(reply));
    };
    socket.on('drain', pump);
    pump();
  }

  function serve(socket: Socket): void {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let raw = '';
    let done = false;
    socket.setEncoding('utf8');
    socket.on('data', (chunk: string) => {
      if (done) return;
      raw += chunk;
      if (Buffer.byteLength(raw) > MAX_REQUEST_BYTES) {
        done = true;
        socket.destroy();
        return;
      }
      const req = parseRequest(raw);
      if (!req) return;
      done = true;
      requests.push(req);
      const fault = takeFault();
      if (fault?.drop) {
        socket.destroy();
        return;
      }
      const json = answer(req.command);
      if (fault?.ret !== undefined) json.ret = fault.ret;
      const text = JSON.stringify(json);
      const body = fault?.html || opts.html ? `<html><head><title>LinkTap</title></head><body>\n${text}\n</body></html>` : text;
      const reply =
        fault?.reply ?? Buffer.from(`HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
      const send = () => {
        if (socket.destroyed) return;
        if (fault?.endless) sendForever(socket, reply, fault.trickleMs ?? 0);
        else {
          if (reply.length > 0) socket.write(reply);
          if (!fault?.keepOpen) socket.end();
        }
      };
      if (fault?.delayMs) setTimeout(send, fault.delayMs);
      else send();
    });
  }

  const server: Server = createServer(serve);
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 80, host, () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('the fake gateway did not get a port');

  return {
    host,
    port: address.port,
    gwId,
    valves,
    requests,
    commands: () => requests.map((r) => r.command).filter((c): c is Record<string, unknown> => c !== null),
    fail: (fault) => faults.push({ ...fault, left: fault.times ?? 1 }),
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
