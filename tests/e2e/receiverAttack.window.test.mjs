// The web-hook receiver of the real executable, attacked the way a stranger on the vessel
// network could: connections that trickle or idle, an endless head, pipelined and
// half-closed callers, a flood of malformed requests, reports with huge fields, thousands of
// ordinary reports a second, and an NMEA source over TCP or UDP sending as fast as it can.
// Every genuine report must still be answered and reach the page, the window must keep
// answering, the attackers must lose their connections, and the application must live with
// flat memory. None of it depends on the machine's speed: how quickly the reports arrive
// under these loads, against the same window quiet, is bench/webhook/window.sh's.
// Run by tests/run.d/41-receiver-attack.sh (in a private network namespace, under
// xvfb-run), where the application's receiver owns port 3030; QB_BINARY names the executable.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid as appPidOf, endRun, isRunning, openWindow, removeHome, waitFor } from './webdriver.mjs';
import {
  HOST, PORT, WAIT_LIMIT_MS, bulkReports, exchange, largeReports, pageEvents as pageEventsOf, recordPageEvents,
  reportRequest, residentKiB, sleep, startNmeaListener, startNmeaSource, startUdpSource, statuses, stopNmeaListener,
  timedReport as timedReportOf, udpBound, underLoad as underLoadOf, waitForEvents as waitForEventsOf,
} from './receiverLoads.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

let driver;
let session;
let home;
let appPid;

const applicationPid = () => appPidOf(driver, binary);
const pageEvents = () => pageEventsOf(session);
const waitForEvents = (ks) => waitForEventsOf(session, ks);
const timedReport = (k) => timedReportOf(session, k);
const underLoad = (load, k) => underLoadOf(session, appPid, load, k);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Connections the receiver has not closed yet on its side: established, or ended by the
// caller and waiting for the receiver (close-wait).
function receiverConnections() {
  const port = PORT.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)
    .filter((l) => { const f = l.trim().split(/\s+/); return f[1]?.endsWith(`:${port}`) && (f[3] === '01' || f[3] === '08'); }).length;
}

// Keeps `count` connections open, reopening each one the receiver closes; `feed` (when
// given) is called on each open connection once a second. Counts the connections made and
// the first `count` of them that the receiver ended, with how long each of those lived on
// the clock the receiver keeps for it: from connecting while it sends nothing, from its
// first byte once it sends (a trickler's limit is the head's, counted from its first byte).
function holdConnections(count, feed) {
  const sockets = new Set();
  const since = new WeakMap();
  let stopped = false;
  let connected = 0;
  let made = 0;
  const lifetimes = [];
  const open = () => {
    if (stopped) return;
    const s = connect({ host: HOST, port: PORT });
    const first = made++ < count;
    sockets.add(s);
    s.on('connect', () => {
      connected += 1;
      since.set(s, { at: performance.now(), fed: false });
    });
    s.on('error', () => {});
    s.on('data', () => {});
    s.on('close', () => {
      sockets.delete(s);
      if (stopped) return;
      if (first && since.has(s)) lifetimes.push(performance.now() - since.get(s).at);
      setTimeout(open, 100);
    });
  };
  for (let i = 0; i < count; i++) open();
  const timer = feed
    ? setInterval(() => sockets.forEach((s) => {
      if (s.destroyed || s.connecting !== false || !since.has(s)) return;
      feed(s);
      const clock = since.get(s);
      if (!clock.fed) since.set(s, { at: performance.now(), fed: true });
    }), 1000)
    : null;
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

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-attack-'));
  ({ driver, session } = await openWindow({ binary, home }));
  await recordPageEvents(session);
  appPid = applicationPid();
  assert.ok(appPid, 'the application runs');
  await waitFor(async () => statuses(await exchange(reportRequest('warm-up'), { timeoutMs: 5000 }))[0] === 200, WAIT_LIMIT_MS, 'the web-hook receiver');
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

describe('the web-hook receiver under attack', () => {
  it('answers and delivers every flood report while 64 connections trickle and 1,000 idle, and ends the tricklers as soon as the idlers', async () => {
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
      // of its limits, so the reports also span their closing and reopening. A receiver that
      // let a trickler live would never get there.
      const results = [];
      const end = performance.now() + WAIT_LIMIT_MS;
      while (results.length < 20 || tricklers.lifetimes().length < 64 || idlers.lifetimes().length < 1000) {
        assert.ok(performance.now() < end, `the receiver ended ${tricklers.lifetimes().length} of 64 trickling and ${idlers.lifetimes().length} of 1,000 idle connections`);
        results.push(await timedReport(`under-attack-${results.length}`));
        await sleep(100);
      }
      for (const [i, r] of results.entries()) assert.equal(r.status, 200, `report ${i}`);
      // A trickler's bytes must not buy it time: it lives about as long as a connection that
      // sends nothing (the head's limit and the idle limit are alike), whatever the speed,
      // since both are seen by the same clock in the same run. One whose every byte moved
      // its deadline would live until its head was too large, hundreds of times as long.
      const trickled = median(tricklers.lifetimes());
      const idled = median(idlers.lifetimes());
      assert.ok(trickled < 2 * idled,
        `a trickling connection lived ${trickled.toFixed(0)} ms from its first byte, an idle one ${idled.toFixed(0)} ms (medians)`);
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

  it('refuses 12 KB reports from 32 callers with 400 while the window answers, memory stays flat and flood reports arrive', async () => {
    const load = largeReports();
    const before = residentKiB(appPid);
    let seen;
    try {
      seen = await underLoad({ done: () => load.count(400), half: 600, enough: 1200 }, 'during-large-reports');
    } finally {
      const counts = await load.stop();
      assert.ok((counts.get(400) ?? 0) > 1000, `answers: ${[...counts]}`);
      assert.equal(counts.get(200) ?? 0, 0);
    }
    // Each report was waited for until both its events reached the page.
    assert.deepEqual(seen.reports.map((r) => r.status), seen.reports.map(() => 200));
    assert.ok(seen.answers.length > 0, 'the window answered');
    assert.ok(seen.peak - before < 100 * 1024, `the application grew by ${seen.peak - before} KiB`);
  });

  it('delivers the flood reports and ordinary ones, the window answering, under thousands of ordinary reports a second', async () => {
    const load = bulkReports();
    const before = residentKiB(appPid);
    const seenBefore = await session.exec('return window.__qbBulkSeen');
    let seen;
    let counts;
    try {
      seen = await underLoad({ done: () => load.count(200), half: 1200, enough: 2400 }, 'during-bulk-reports');
    } finally {
      counts = await load.stop();
    }
    const answered = counts.get(200) ?? 0;
    assert.ok(answered > 2000, `answers: ${[...counts]}`);
    assert.deepEqual(seen.reports.map((r) => r.status), seen.reports.map(() => 200));
    assert.ok(seen.answers.length > 0, 'the window answered');
    assert.ok(seen.peak - before < 100 * 1024, `the application grew by ${seen.peak - before} KiB`);
    // The ordinary reports reach the page too, though not every one need: past the events'
    // byte budget, the caller holding the most loses its oldest, and here that is the load.
    await waitFor(async () => (await session.exec('return window.__qbBulkSeen')) > seenBefore,
      WAIT_LIMIT_MS, 'the ordinary reports on the page');
  });

  for (const protocol of ['tcp', 'udp']) {
    it(`lives with an NMEA source over ${protocol} sending as fast as it can: flood reports delivered, the listener stopped`, async () => {
      const udpPort = 10110 + (protocol === 'udp' ? 1 : 0);
      const tcpSource = protocol === 'tcp' ? await startNmeaSource() : null;
      const udpSource = protocol === 'udp' ? startUdpSource(udpPort) : null;
      const id = `flood-${protocol}`;
      const before = residentKiB(appPid);
      assert.equal(await startNmeaListener(session, id, tcpSource ? tcpSource.port : udpPort, protocol), 'ok');
      let seen;
      try {
        // The listener holds its socket while it runs, so that it is gone afterwards says
        // the stop took.
        if (tcpSource) await waitFor(() => tcpSource.clients() === 1, WAIT_LIMIT_MS, 'the listener connected');
        else await waitFor(() => udpBound(udpPort), WAIT_LIMIT_MS, `the listener on UDP ${udpPort}`);
        const sent = () => (tcpSource ? tcpSource.written() : udpSource.sent());
        seen = await underLoad({ done: sent, half: 30 * 1024 * 1024, enough: 60 * 1024 * 1024 }, `during-nmea-${protocol}`);
      } finally {
        const stopped = await stopNmeaListener(session, id);
        const sentBytes = tcpSource ? tcpSource.written() : udpSource.sent();
        udpSource?.close();
        assert.equal(stopped.answer, 'ok');
        if (tcpSource) await waitFor(() => tcpSource.clients() === 0, WAIT_LIMIT_MS, 'the listener’s connection closed');
        else await waitFor(() => !udpBound(udpPort), WAIT_LIMIT_MS, `UDP ${udpPort} let go`);
        await tcpSource?.close();
        assert.ok(sentBytes > 50 * 1024 * 1024, `the source sent only ${sentBytes} bytes`);
      }
      const pageBytes = await session.exec('return window.__qbNmeaBytes');
      assert.ok(pageBytes > 0, 'the page got some of the feed');
      assert.deepEqual(seen.reports.map((r) => r.status), seen.reports.map(() => 200));
      assert.ok(seen.answers.length > 0, 'the window answered');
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
