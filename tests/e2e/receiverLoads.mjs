// The callers and loads that the receiver-attack suite (tests/e2e/receiverAttack.window.test.mjs)
// and the receiver's window bench (bench/webhook/window.mjs) point at the real executable's
// web-hook receiver on 127.0.0.1:3030, and the page-side recorder both read. The suite keeps
// what must hold whatever the machine's speed (every report answered and delivered, memory
// flat, the listener stopped); the bench times the same loads against a quiet baseline.
import { readFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { createSocket } from 'node:dgram';

import { waitFor } from './webdriver.mjs';

// The bound of a wait on a condition, as tests/limits.ts has it (waitFor's own default).
export const WAIT_LIMIT_MS = 120_000;

export const PORT = 3030;
export const HOST = '127.0.0.1';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function residentKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

// Sends bytes on a fresh connection and collects everything until the receiver closes.
// `halfClose` ends our side right after the request (the answer is still read); our side
// ends anyway once the receiver has ended its own.
export function exchange(bytes, { halfClose = false, timeoutMs = WAIT_LIMIT_MS } = {}) {
  return new Promise((resolve) => {
    const chunks = [];
    const s = connect({ host: HOST, port: PORT });
    const timer = setTimeout(() => s.destroy(), timeoutMs);
    s.on('connect', () => (halfClose ? s.end(bytes) : s.write(bytes)));
    s.on('data', (d) => chunks.push(d));
    s.on('error', () => {});
    s.on('close', () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks).toString('latin1'));
    });
  });
}

export const statuses = (wire) => [...wire.matchAll(/HTTP\/1\.1 (\d{3}) /g)].map((m) => Number(m[1]));

export const reportRequest = (k, close = true) =>
  `GET /api/shelly?vid=v_attack&device=mgt_sh_flood1&event=flood.alarm&k=${k} HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\n` +
  (close ? 'Connection: close\r\n' : '') + '\r\n';

// Installs the page's listeners: reports of v_bulk are only counted (a list of a hundred
// thousand would make every look at the list slow), other reports kept as [event, payload],
// and the NMEA text's length summed.
export async function recordPageEvents(session) {
  await session.execAsync(`
    const done = arguments[0];
    const ipc = window.__QB_IPC__;
    window.__qbAttackGot = [];
    window.__qbBulkSeen = 0;
    window.__qbNmeaBytes = 0;
    const record = (e) => {
      if (e.payload && e.payload.vid === 'v_bulk') window.__qbBulkSeen += 1;
      else window.__qbAttackGot.push([e.event, e.payload]);
    };
    const nmea = (e) => { window.__qbNmeaBytes += e.payload.text.length; };
    Promise.all([ipc.listen('flood-alarm', record), ipc.listen('shelly-local-event', record), ipc.listen('nmea-data', nmea)])
      .then(() => done(true));`);
}

// What the page has received so far, as [event, k] pairs.
export async function pageEvents(session) {
  return session.exec('return window.__qbAttackGot.map(([e, p]) => [e, p.k])');
}

export async function waitForEvents(session, ks) {
  const want = new Set(ks);
  await waitFor(async () => {
    const got = await pageEvents(session);
    return [...want].every((k) => got.some(([e, gk]) => e === 'shelly-local-event' && gk === k));
  }, WAIT_LIMIT_MS, `the events of ${ks.length} report(s)`);
}

// One genuine flood report: its answer and its two events, timed from the moment it is sent.
export async function timedReport(session, k) {
  const t0 = performance.now();
  const wire = await exchange(reportRequest(k));
  const answered = performance.now() - t0;
  await waitForEvents(session, [k]);
  const evented = performance.now() - t0;
  return { status: statuses(wire)[0] ?? 0, answered, evented };
}

// Runs `workers` callers, each sending `request()` on fresh connections back to back, until
// `stop()`; answers the status counts.
export function keepSending(workers, request) {
  let stopped = false;
  const counts = new Map();
  const runs = Array.from({ length: workers }, async () => {
    while (!stopped) {
      const wire = await exchange(request(), { halfClose: true, timeoutMs: 3000 });
      const st = statuses(wire)[0] ?? 0;
      counts.set(st, (counts.get(st) ?? 0) + 1);
    }
  });
  return {
    count: (status) => counts.get(status) ?? 0,
    async stop() {
      stopped = true;
      await Promise.all(runs);
      return counts;
    },
  };
}

// 32 callers sending reports with a 12 KB field, each refused with 400.
export function largeReports() {
  const big = 'v'.repeat(12 * 1024);
  return keepSending(32, () =>
    `GET /api/shelly?vid=${big}&device=x&event=flood&k=attacker HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
}

// 32 callers sending ordinary reports of v_bulk (each a "shelly-local-event", none a flood).
export function bulkReports() {
  const field = 'f'.repeat(200);
  let n = 0;
  return keepSending(32, () =>
    `GET /api/shelly?vid=v_bulk&device=${field}&event=temperature${n++}&k=${field} HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
}

// While a load runs, until it has done `enough` (a count it reaches, not a time, so a slow
// machine only takes longer): the window's answer times to a script, the largest resident
// size of `pid`, and genuine flood reports one after another (each timed) from the moment the
// load is `half` done, at least one of them; the window is asked every `everyMs`. `k` names
// the reports, or is `{ report }`, a function that sends one and answers its timing.
export async function underLoad(session, pid, { done, half, enough, everyMs = 200 }, k) {
  const answers = [];
  const reports = [];
  let peak = residentKiB(pid);
  const until = performance.now() + WAIT_LIMIT_MS;
  let inFlight = null;
  while (!(done() >= enough && reports.length > 0 && !inFlight)) {
    if (performance.now() >= until) throw new Error(`the load did ${done()} of ${enough} within ${WAIT_LIMIT_MS} ms`);
    if (!inFlight && done() >= half && (reports.length === 0 || done() < enough)) {
      const sent = typeof k === 'string' ? timedReport(session, `${k}-${reports.length}`) : k.report();
      inFlight = sent.then((r) => {
        reports.push(r);
        inFlight = null;
      });
    }
    const t0 = performance.now();
    await session.exec('return 1');
    answers.push(performance.now() - t0);
    peak = Math.max(peak, residentKiB(pid));
    await sleep(everyMs);
  }
  return { answers, peak, reports };
}

// A plain TCP server that writes NMEA sentences to each client as fast as it takes them
// (`gentle`: one sentence every 100 ms instead). Counts what it wrote and the clients still
// connected.
export async function startNmeaSource({ gentle = false } = {}) {
  const sentence = '$GPGGA,093000.00,5954.3210,N,01044.1200,E,1,08,0.9,12.0,M,18.0,M,,*6A\r\n';
  const block = Buffer.from(sentence.repeat(Math.ceil(65536 / sentence.length)));
  let written = 0;
  const sockets = new Set();
  const server = createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
    if (gentle) {
      const timer = setInterval(() => {
        if (!s.destroyed) s.write(sentence);
        written += sentence.length;
      }, 100);
      s.on('close', () => clearInterval(timer));
      return;
    }
    const pump = () => {
      while (!s.destroyed && s.write(block)) written += block.length;
    };
    s.on('drain', pump);
    pump();
  });
  await new Promise((r) => server.listen(0, HOST, r));
  return {
    port: server.address().port,
    written: () => written,
    clients: () => sockets.size,
    close: () => new Promise((r) => { sockets.forEach((s) => s.destroy()); server.close(() => r()); }),
  };
}

// A UDP sender of 2 KB NMEA datagrams to `port`, as fast as the socket takes them (`gentle`:
// one every 100 ms).
export function startUdpSource(port, { gentle = false } = {}) {
  const sentence = '$GPRMC,093000.00,A,5954.3210,N,01044.1200,E,0.0,0.0,171226,,,A*6B\r\n';
  const datagram = Buffer.from(sentence.repeat(Math.floor(2048 / sentence.length)));
  const sock = createSocket('udp4');
  let sent = 0;
  let stopped = false;
  const loop = () => {
    if (stopped) return;
    for (let i = 0; i < (gentle ? 1 : 64); i++) {
      sock.send(datagram, port, HOST);
      sent += datagram.length;
    }
    if (gentle) setTimeout(loop, 100);
    else setImmediate(loop);
  };
  loop();
  return {
    sent: () => sent,
    close: () => { stopped = true; sock.close(); },
  };
}

// Whether a UDP socket is bound to `port` on this network namespace (the application's
// listener is the only one that binds the NMEA ports there).
export function udpBound(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync('/proc/net/udp', 'utf8').split('\n').slice(1)
    .some((l) => l.trim().split(/\s+/)[1]?.endsWith(`:${hex}`));
}

export async function startNmeaListener(session, id, port, protocol) {
  return session.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__QB_IPC__.invoke('start_nmea_listener', { id: arguments[0], host: '127.0.0.1', port: arguments[1], protocol: arguments[2] })
      .then(() => done('ok'), (e) => done(String(e)));`, [id, port, protocol]);
}

// Stops the listener; answers its answer and how long it took.
export async function stopNmeaListener(session, id) {
  const t0 = performance.now();
  const answer = await session.execAsync(`
    const done = arguments[arguments.length - 1];
    window.__QB_IPC__.invoke('stop_nmea_listener', { id: arguments[0] }).then(() => done('ok'), (e) => done(String(e)));`, [id]);
  return { answer, ms: performance.now() - t0 };
}
