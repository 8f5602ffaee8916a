// The web-hook receiver of the real executable, attacked the way a stranger on the vessel
// network could: connections that trickle or idle, an endless head, pipelined and
// half-closed callers, a flood of malformed requests, reports with huge fields, thousands of
// ordinary reports a second, and an NMEA source over TCP or UDP sending as fast as it can.
// Every genuine report must still be answered and reach the page quickly, the window must
// keep answering, and the application must live with flat memory.
// Run by tests/run.d/41-receiver-attack.sh (in a private network namespace, under
// xvfb-run), where the application's receiver owns port 3030; QB_BINARY names the executable.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid as appPidOf, endRun, isRunning, openWindow, removeHome, waitFor } from './webdriver.mjs';

// The bound of a wait on a condition, as tests/limits.ts has it (waitFor's own default).
const WAIT_LIMIT_MS = 120_000;

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

const PORT = 3030;
const HOST = '127.0.0.1';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let driver;
let session;
let home;
let appPid;

const applicationPid = () => appPidOf(driver, binary);

function residentKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

// Sends bytes on a fresh connection and collects everything until the receiver closes.
// `halfClose` ends our side right after the request (the answer is still read); our side
// ends anyway once the receiver has ended its own.
function exchange(bytes, { halfClose = false, timeoutMs = WAIT_LIMIT_MS } = {}) {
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

const statuses = (wire) => [...wire.matchAll(/HTTP\/1\.1 (\d{3}) /g)].map((m) => Number(m[1]));

const reportRequest = (k, close = true) =>
  `GET /api/shelly?vid=v_attack&device=mgt_sh_flood1&event=flood.alarm&k=${k} HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\n` +
  (close ? 'Connection: close\r\n' : '') + '\r\n';

// What the page has received so far, as [event, k] pairs.
async function pageEvents() {
  return session.exec('return window.__qbAttackGot.map(([e, p]) => [e, p.k])');
}

async function waitForEvents(ks) {
  const want = new Set(ks);
  await waitFor(async () => {
    const got = await pageEvents();
    return [...want].every((k) => got.some(([e, gk]) => e === 'shelly-local-event' && gk === k));
  }, WAIT_LIMIT_MS, `the events of ${ks.length} report(s)`);
}

// Connections the receiver has not closed yet on its side: established, or ended by the
// caller and waiting for the receiver (close-wait).
function receiverConnections() {
  const port = PORT.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
    .filter((l) => { const f = l.trim().split(/\s+/); return f[1]?.endsWith(`:${port}`) && (f[3] === '01' || f[3] === '08'); }).length;
}

// One genuine flood report: its answer and its two events, timed from the moment it is sent.
async function timedReport(k) {
  const t0 = performance.now();
  const wire = await exchange(reportRequest(k));
  const answered = performance.now() - t0;
  await waitForEvents([k]);
  const evented = performance.now() - t0;
  return { status: statuses(wire)[0] ?? 0, answered, evented };
}

// Keeps `count` connections open, reopening each one the receiver closes; `feed` (when
// given) is called on each open connection once a second. Counts the connections made and
// the first `count` of them that the receiver ended, with how long each of those lived.
function holdConnections(count, feed) {
  const sockets = new Set();
  let stopped = false;
  let connected = 0;
  let made = 0;
  const lifetimes = [];
  const open = () => {
    if (stopped) return;
    const s = connect({ host: HOST, port: PORT });
    const first = made++ < count;
    let at = 0;
    sockets.add(s);
    s.on('connect', () => {
      connected += 1;
      at = performance.now();
    });
    s.on('error', () => {});
    s.on('data', () => {});
    s.on('close', () => {
      sockets.delete(s);
      if (stopped) return;
      if (first && at > 0) lifetimes.push(performance.now() - at);
      setTimeout(open, 100);
    });
  };
  for (let i = 0; i < count; i++) open();
  const timer = feed ? setInterval(() => sockets.forEach((s) => !s.destroyed && s.connecting === false && feed(s)), 1000) : null;
  return {
    size: () => sockets.size,
    connected: () => connected,
    /** How long the first connections lived, for those the receiver has ended so far. */
    lifetimes: () => lifetimes,
    stop() {
      stopped = true;
      if (timer) clearInterval(timer);
      sockets.forEach((s) => s.destroy());
    },
  };
}

// Runs `workers` callers, each sending `request()` on fresh connections back to back, until
// `stop()`; answers the status counts.
function keepSending(workers, request) {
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

// While a load runs, until it has done `enough` (a count it reaches, not a time, so a slow
// machine only takes longer): the window's answer times to a script, the largest resident
// size, and one genuine flood report sent once the load is `half` done, timed.
async function underLoad({ done, half, enough }, k) {
  const answers = [];
  let peak = residentKiB(appPid);
  const until = performance.now() + WAIT_LIMIT_MS;
  let report = null;
  let reported = null;
  while (!(done() >= enough && reported)) {
    assert.ok(performance.now() < until, `the load did ${done()} of ${enough} within ${WAIT_LIMIT_MS} ms`);
    if (!report && done() >= half) report = timedReport(k).then((r) => (reported = r));
    const t0 = performance.now();
    await session.exec('return 1');
    answers.push(performance.now() - t0);
    peak = Math.max(peak, residentKiB(appPid));
    await sleep(200);
  }
  return { answers, peak, report: reported };
}

// A plain TCP server that writes NMEA sentences to each client as fast as it takes them.
async function startNmeaFlood() {
  const { createServer } = await import('node:net');
  const sentence = '$GPGGA,093000.00,5954.3210,N,01044.1200,E,1,08,0.9,12.0,M,18.0,M,,*6A\r\n';
  const block = Buffer.from(sentence.repeat(Math.ceil(65536 / sentence.length)));
  let written = 0;
  const sockets = new Set();
  const server = createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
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
    close: () => new Promise((r) => { sockets.forEach((s) => s.destroy()); server.close(() => r()); }),
  };
}

// A UDP sender of 2 KB NMEA datagrams to `port`, as fast as the socket takes them.
async function startUdpFlood(port) {
  const { createSocket } = await import('node:dgram');
  const sentence = '$GPRMC,093000.00,A,5954.3210,N,01044.1200,E,0.0,0.0,171226,,,A*6B\r\n';
  const datagram = Buffer.from(sentence.repeat(Math.floor(2048 / sentence.length)));
  const sock = createSocket('udp4');
  let sent = 0;
  let stopped = false;
  const loop = () => {
    if (stopped) return;
    for (let i = 0; i < 64; i++) {
      sock.send(datagram, port, HOST);
      sent += datagram.length;
    }
    setImmediate(loop);
  };
  loop();
  return {
    sent: () => sent,
    close: () => { stopped = true; sock.close(); },
  };
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-attack-'));
  ({ driver, session } = await openWindow({ binary, home }));
  await session.execAsync(`
    const done = arguments[0];
    const ipc = window.__QB_IPC__;
    window.__qbAttackGot = [];
    window.__qbBulkSeen = 0;
    window.__qbNmeaBytes = 0;
    // The load tests' own reports are only counted: a list of a hundred thousand would make
    // every look at the list slow.
    const record = (e) => {
      if (e.payload && e.payload.vid === 'v_bulk') window.__qbBulkSeen += 1;
      else window.__qbAttackGot.push([e.event, e.payload]);
    };
    const nmea = (e) => { window.__qbNmeaBytes += e.payload.text.length; };
    Promise.all([ipc.listen('flood-alarm', record), ipc.listen('shelly-local-event', record), ipc.listen('nmea-data', nmea)])
      .then(() => done(true));`);
  appPid = applicationPid();
  assert.ok(appPid, 'the application runs');
  await waitFor(async () => statuses(await exchange(reportRequest('warm-up'), { timeoutMs: 5000 }))[0] === 200, WAIT_LIMIT_MS, 'the web-hook receiver');
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

describe('the web-hook receiver under attack', () => {
  it('answers and delivers every flood report well inside the attackers’ own limit while 64 connections trickle and 1,000 idle', async () => {
    const trickle = 'GET /api/shelly?vid=v_attack&device=x&event=flood&k=attacker HTTP/1.1\r\nX-Slow: ' + 'a'.repeat(4000);
    const position = new WeakMap();
    const tricklers = holdConnections(64, (s) => {
      const at = position.get(s) ?? 0;
      s.write(trickle[at % trickle.length]);
      position.set(s, at + 1);
    });
    const idlers = holdConnections(1000);
    try {
      await waitFor(() => tricklers.connected() >= 64 && idlers.connected() >= 1000, WAIT_LIMIT_MS, 'the attackers’ connections');
      // Reports until the receiver has ended every first connection of the attackers at one
      // of its limits, so the reports also span their closing and reopening.
      const results = [];
      const end = performance.now() + WAIT_LIMIT_MS;
      while (results.length < 20 || tricklers.lifetimes().length < 64 || idlers.lifetimes().length < 1000) {
        assert.ok(performance.now() < end, `the receiver ended ${tricklers.lifetimes().length} of 64 trickling and ${idlers.lifetimes().length} of 1,000 idle connections`);
        results.push(await timedReport(`under-attack-${results.length}`));
        await sleep(100);
      }
      // A report that had to wait for an attacker's connection to go would take about as
      // long as the receiver lets one live: the measure is that lifetime, in this run.
      const limit = Math.min(...tricklers.lifetimes(), ...idlers.lifetimes()) / 2;
      for (const [i, r] of results.entries()) {
        assert.equal(r.status, 200, `report ${i}`);
        assert.ok(r.answered < limit, `report ${i} answered after ${r.answered.toFixed(0)} ms (half an attacker's life: ${limit.toFixed(0)} ms)`);
        assert.ok(r.evented < limit, `report ${i} reached the page after ${r.evented.toFixed(0)} ms (half an attacker's life: ${limit.toFixed(0)} ms)`);
      }
    } finally {
      tricklers.stop();
      idlers.stop();
    }
    assert.ok(isRunning(appPid), 'the application lives');
  });

  it('refuses an endless head with 431, keeps memory flat and stays alive', async () => {
    // The last test's attackers gone first, so what they held is not counted here.
    await waitFor(() => receiverConnections() === 0, WAIT_LIMIT_MS, 'the earlier connections closed');
    const before = residentKiB(appPid);
    const line = `X-Fill: ${'b'.repeat(1000)}\r\n`;
    const refusals = [];
    const until = performance.now() + WAIT_LIMIT_MS;
    while (refusals.length < 20) {
      assert.ok(performance.now() < until, `only ${refusals.length} refusals`);
      // Each connection sends head lines as fast as the receiver takes them.
      const wire = await new Promise((resolve) => {
        const chunks = [];
        const s = connect({ host: HOST, port: PORT });
        let writing = true;
        // Writes in bursts and yields between them: a loop that never yields would read
        // nothing, so the refusal would sit unread until the connection is torn down.
        const pump = () => {
          let burst = 0;
          while (writing && burst < 64 && s.write(line)) burst += 1;
          if (writing && burst >= 64) setImmediate(pump);
        };
        s.on('connect', () => {
          s.write('GET /api/shelly?event=flood HTTP/1.1\r\n');
          pump();
        });
        s.on('drain', pump);
        s.on('data', (d) => chunks.push(d));
        s.on('error', () => {});
        const timer = setTimeout(() => s.destroy(), Math.max(0, until - performance.now()));
        s.on('close', () => {
          writing = false;
          clearTimeout(timer);
          resolve(Buffer.concat(chunks).toString('latin1'));
        });
      });
      refusals.push(...statuses(wire));
    }
    const grown = residentKiB(appPid) - before;
    assert.ok(refusals.length > 0 && refusals.every((s) => s === 431), `answers: ${refusals.slice(0, 5)}`);
    assert.ok(grown < 32 * 1024, `the application grew by ${grown} KiB`);
    assert.ok(isRunning(appPid), 'the application lives');
    const r = await timedReport('after-endless-head');
    assert.equal(r.status, 200);
  });

  it('answers 10 pipelined reports in order and delivers all 20 events', async () => {
    const ks = Array.from({ length: 10 }, (_, i) => `pipelined-${i}`);
    const wire = await exchange(ks.map((k, i) => reportRequest(k, i === ks.length - 1)).join(''));
    assert.deepEqual(statuses(wire), Array(10).fill(200));
    await waitForEvents(ks);
    const got = (await pageEvents()).filter(([, k]) => k.startsWith('pipelined-'));
    // Flood alarms go ahead of every other event, so a later report's alarm may overtake an
    // earlier report's other event; each kind keeps the reports' order, and each report's
    // alarm comes before its other event.
    assert.deepEqual(got.filter(([e]) => e === 'flood-alarm').map(([, k]) => k), ks);
    assert.deepEqual(got.filter(([e]) => e === 'shelly-local-event').map(([, k]) => k), ks);
    for (const k of ks) {
      const at = (e) => got.findIndex(([ge, gk]) => ge === e && gk === k);
      assert.ok(at('flood-alarm') < at('shelly-local-event'), k);
    }
  });

  it('answers callers that half-close right after their request', async () => {
    const target = (k) => `/api/shelly?vid=v_attack&device=mgt_sh_flood1&event=flood.alarm&k=${k}`;
    const requests = {
      'half-get': (t) => `GET ${t} HTTP/1.1\r\nHost: h\r\n\r\n`,
      'half-post': (t) => `POST ${t} HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello`,
      'half-chunked': (t) => `POST ${t} HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n`,
      'half-http10': (t) => `GET ${t} HTTP/1.0\r\n\r\n`,
    };
    for (const [k, request] of Object.entries(requests)) {
      const wire = await exchange(request(target(k)), { halfClose: true });
      assert.deepEqual(statuses(wire), [200], k);
      assert.ok(wire.endsWith('\r\n\r\nOK'), `${k}: ${wire}`);
    }
    await waitForEvents(Object.keys(requests));
  });

  it('refuses 12 KB reports from 32 callers with 400 while the window answers, memory stays flat and a flood report arrives within 1 s', async () => {
    const big = 'v'.repeat(12 * 1024);
    const load = keepSending(32, () =>
      `GET /api/shelly?vid=${big}&device=x&event=flood&k=attacker HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
    const before = residentKiB(appPid);
    let seen;
    try {
      seen = await underLoad({ done: () => load.count(400), half: 600, enough: 1200 }, 'during-large-reports');
    } finally {
      const counts = await load.stop();
      assert.ok((counts.get(400) ?? 0) > 1000, `answers: ${[...counts]}`);
      assert.equal(counts.get(200) ?? 0, 0);
    }
    assert.equal(seen.report.status, 200);
    assert.ok(seen.report.evented < 1000, `the flood report reached the page after ${seen.report.evented.toFixed(0)} ms`);
    assert.ok(Math.max(...seen.answers) < 1000, `the window answered after ${Math.max(...seen.answers).toFixed(0)} ms`);
    assert.ok(seen.peak - before < 100 * 1024, `the application grew by ${seen.peak - before} KiB`);
  });

  it('keeps a flood report within 1 s and the window answering under thousands of ordinary reports a second', async () => {
    const field = 'f'.repeat(200);
    let n = 0;
    const load = keepSending(32, () =>
      `GET /api/shelly?vid=v_bulk&device=${field}&event=temperature${n++}&k=${field} HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
    const before = residentKiB(appPid);
    let seen;
    let counts;
    try {
      seen = await underLoad({ done: () => load.count(200), half: 1200, enough: 2400 }, 'during-bulk-reports');
    } finally {
      counts = await load.stop();
    }
    assert.ok((counts.get(200) ?? 0) > 2000, `answers: ${[...counts]}`);
    assert.equal(seen.report.status, 200);
    assert.ok(seen.report.evented < 1000, `the flood report reached the page after ${seen.report.evented.toFixed(0)} ms`);
    assert.ok(Math.max(...seen.answers) < 1000, `the window answered after ${Math.max(...seen.answers).toFixed(0)} ms`);
    assert.ok(seen.peak - before < 100 * 1024, `the application grew by ${seen.peak - before} KiB`);
    assert.ok((await session.exec('return window.__qbBulkSeen')) > 0, 'the ordinary reports reached the page too');
  });

  for (const protocol of ['tcp', 'udp']) {
    it(`lives with an NMEA source over ${protocol} sending as fast as it can: a flood report within 1 s, the stop answered`, async () => {
      const udpPort = 10110 + (protocol === 'udp' ? 1 : 0);
      const tcpSource = protocol === 'tcp' ? await startNmeaFlood() : null;
      const udpSource = protocol === 'udp' ? await startUdpFlood(udpPort) : null;
      const id = `flood-${protocol}`;
      const before = residentKiB(appPid);
      const started = await session.execAsync(`
        const done = arguments[arguments.length - 1];
        window.__QB_IPC__.invoke('start_nmea_listener', { id: arguments[0], host: '127.0.0.1', port: arguments[1], protocol: arguments[2] })
          .then(() => done('ok'), (e) => done(String(e)));`, [id, tcpSource ? tcpSource.port : udpPort, protocol]);
      assert.equal(started, 'ok');
      let seen;
      try {
        const sent = () => (tcpSource ? tcpSource.written() : udpSource.sent());
        seen = await underLoad({ done: sent, half: 30 * 1024 * 1024, enough: 60 * 1024 * 1024 }, `during-nmea-${protocol}`);
      } finally {
        const t0 = performance.now();
        const stopped = await session.execAsync(`
          const done = arguments[arguments.length - 1];
          window.__QB_IPC__.invoke('stop_nmea_listener', { id: arguments[0] }).then(() => done('ok'), (e) => done(String(e)));`, [id]);
        const stopMs = performance.now() - t0;
        const sentBytes = tcpSource ? tcpSource.written() : udpSource.sent();
        await tcpSource?.close();
        udpSource?.close();
        assert.equal(stopped, 'ok');
        assert.ok(stopMs < 1000, `stop_nmea_listener answered after ${stopMs.toFixed(0)} ms`);
        assert.ok(sentBytes > 50 * 1024 * 1024, `the source sent only ${sentBytes} bytes`);
      }
      const pageBytes = await session.exec('return window.__qbNmeaBytes');
      assert.ok(pageBytes > 0, 'the page got some of the feed');
      assert.ok(seen.report.status === 200 && seen.report.evented < 1000,
        `the flood report reached the page after ${seen.report.evented.toFixed(0)} ms`);
      assert.ok(Math.max(...seen.answers) < 1000, `the window answered after ${Math.max(...seen.answers).toFixed(0)} ms`);
      assert.ok(seen.peak - before < 100 * 1024, `the application grew by ${seen.peak - before} KiB`);
    });
  }

  it('keeps its web storage in a folder only this user can enter', async () => {
    const { readdirSync, statSync } = await import('node:fs');
    // Something to store: the page's own web storage is written out by the web process.
    await session.exec('localStorage.setItem("sh_webhook_secret", "wh_attack_probe"); return true');
    const data = join(home, 'data', 'com.quorbit.quaybright');
    const walk = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
      const p = join(dir, d.name);
      return d.isDirectory() ? [p, ...walk(p)] : d.isFile() ? [p] : [];
    });
    await waitFor(() => walk(data).some((p) => p.includes('localstorage')), WAIT_LIMIT_MS, 'the web storage on disk');
    assert.equal(statSync(data).mode & 0o777, 0o700);
    for (const p of walk(data)) {
      const mode = statSync(p).mode & 0o777;
      assert.equal(mode & 0o077, 0, `${p} is ${mode.toString(8)}`);
    }
    // A secret of no vessel in particular is every vessel's: left there, the page would hand
    // the shell its key for v_attack and the shell would withhold the reports below.
    await session.exec('localStorage.removeItem("sh_webhook_secret"); return true');
  });

  it('loses no report among thousands of malformed requests', async () => {
    const bad = [
      'GARBAGE\r\n\r\n',
      '\x00\x01\x02\xff\r\n\r\n',
      'GET /api/shelly?event=%ZZ HTTP/1.1\r\nHost: h\r\n',
      'GET /api/shelly HTTP/9.9\r\n\r\n',
      'POST /api/shelly HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n',
      'POST /api/shelly HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc',
      `GET /${'a'.repeat(9000)} HTTP/1.1\r\n\r\n`,
      'GET /api/shelly HTTP/1.1\r\nBad Header Line\r\n\r\n',
    ];
    const ks = [];
    let serverErrors = 0;
    const jobs = [];
    for (let i = 0; i < 2200; i++) {
      if (i % 11 === 10) {
        const k = `among-malformed-${ks.length}`;
        ks.push(k);
        jobs.push(() => exchange(reportRequest(k)).then((w) => assert.deepEqual(statuses(w), [200], k)));
      } else {
        jobs.push(() => exchange(bad[i % bad.length], { halfClose: true }).then((w) => {
          if (statuses(w).some((s) => s >= 500)) serverErrors += 1;
        }));
      }
    }
    // Sixteen callers at a time.
    const workers = Array.from({ length: 16 }, async () => {
      while (jobs.length) await jobs.shift()();
    });
    await Promise.all(workers);
    assert.equal(serverErrors, 0);
    assert.equal(ks.length, 200);
    await waitForEvents(ks);
    assert.ok(isRunning(appPid), 'the application lives');
  });
});
