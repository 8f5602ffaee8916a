// The real window's web-hook receiver under the loads of the receiver-attack suite, timed
// against the same window quiet, in one run: how long a genuine flood report takes to reach
// the page, how long the window takes to answer a script, and how long `stop_nmea_listener`
// takes to answer. The suite (tests/e2e/receiverAttack.window.test.mjs) checks that each of
// these happens under each load; this bench says how quickly, as ratios.
// Run by bench/webhook/window.sh (private network namespace, xvfb-run); QB_BINARY names the
// executable. Exits 1 when a ratio misses its goal.
import { createHmac } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { applicationPid, endRun, isRunning, openWindow, removeHome, waitFor } from '../../tests/e2e/webdriver.mjs';
import {
  HOST, PORT, WAIT_LIMIT_MS, bulkReports, exchange, largeReports, recordPageEvents, reportRequest, sleep, startNmeaListener,
  startNmeaSource, startUdpSource, statuses, stopNmeaListener, udpBound, underLoad,
} from '../../tests/e2e/receiverLoads.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

// How many times the quiet figure each loaded one may be. Under these loads the callers and
// the window share the processors with the load itself, so some slowing is the load's; a
// report or an answer held behind the load's own work (a queue it waits in, a lock it
// shares, a page redrawn for each event) takes seconds, far past this. The quiet figures
// (tens of milliseconds on a busy machine) times this are about the one second these loads
// were once held to.
const GOAL = { report: 20, window: 20, stop: 20 };
// Each load runs this many times as long as in the suite, so that there are enough samples.
const LONGER = 4;
const QUIET_SAMPLES = 20;
const STOP_SAMPLES = 5;

// Genuine reports, as a vessel's own Shelly sends them: the page has handed the shell the
// key of the vessel's web-hook secret, so their alarms go ahead of every other event. Each
// timed report is of a vessel of its own, which is how its alarm is told apart on the page.
const SECRET = 'wh_bench_secret';
const VESSELS = 400;
const vesselOf = (i) => `v_bench_${i}`;
const floodKey = (vid) => createHmac('sha256', SECRET).update(`quaybright flood key\n${vid}`).digest('hex');
let nextVessel = 0;

async function shareKeys() {
  for (let i = 0; i < VESSELS; i++) {
    const r = await session.execAsync(`
      const done = arguments[arguments.length - 1];
      window.__QB_IPC__.invoke('plugin:event|flood_key', { vid: arguments[0], key: arguments[1] }).then(() => done('ok'), (e) => done(String(e)));`,
    [vesselOf(i), floodKey(vesselOf(i))]);
    if (r !== 'ok') throw new Error(`flood_key: ${r}`);
  }
}

// One genuine flood report on a fresh connection: from sending it until its alarm is on the
// page.
async function genuineReport() {
  if (nextVessel >= VESSELS) throw new Error('out of vessels with keys');
  const vid = vesselOf(nextVessel++);
  const t0 = performance.now();
  const wire = await exchange(`GET /api/shelly?vid=${vid}&device=mgt_sh_flood1&event=flood.alarm&k=${SECRET} HTTP/1.1\r\n` +
    `Host: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
  const status = statuses(wire)[0] ?? 0;
  await waitFor(() => session.exec('return window.__qbAttackGot.some(([e, p]) => e === "flood-alarm" && p.vid === arguments[0])', [vid]),
    WAIT_LIMIT_MS, `the alarm of ${vid}`);
  return { status, evented: performance.now() - t0 };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quantile = (xs, q) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const ms = (v) => `${v.toFixed(0)} ms`;

const home = mkdtempSync(join(tmpdir(), 'qb-webhook-window-'));
let driver;
let session;
let failed = false;
const miss = (line) => { failed = true; console.log(`  MISSED: ${line}`); };

async function quietReports() {
  const evented = [];
  for (let i = 0; i < QUIET_SAMPLES; i++) {
    const r = await genuineReport();
    if (r.status !== 200) throw new Error(`a quiet report was answered ${r.status}`);
    evented.push(r.evented);
    await sleep(100);
  }
  return evented;
}

async function quietWindow() {
  const answers = [];
  for (let i = 0; i < QUIET_SAMPLES; i++) {
    const t0 = performance.now();
    await session.exec('return 1');
    answers.push(performance.now() - t0);
    await sleep(100);
  }
  return answers;
}

// Starts a listener on `source`, lets the page get some of its text, stops it: the stop's
// answer time.
async function oneStop(protocol, id, until) {
  const udpPort = 10111;
  const tcpSource = protocol === 'tcp' ? await startNmeaSource(until) : null;
  const udpSource = protocol === 'udp' ? startUdpSource(udpPort, until) : null;
  try {
    const started = await startNmeaListener(session, id, tcpSource ? tcpSource.port : udpPort, protocol);
    if (started !== 'ok') throw new Error(`start_nmea_listener: ${started}`);
    if (tcpSource) await waitFor(() => tcpSource.clients() === 1, WAIT_LIMIT_MS, 'the listener connected');
    else await waitFor(() => udpBound(udpPort), WAIT_LIMIT_MS, 'the listener bound');
    return { source: tcpSource ?? udpSource, stop: async () => {
      const s = await stopNmeaListener(session, id);
      if (s.answer !== 'ok') throw new Error(`stop_nmea_listener: ${s.answer}`);
      return s.ms;
    } };
  } catch (e) {
    udpSource?.close();
    await tcpSource?.close();
    throw e;
  }
}

async function quietStops(protocol) {
  const times = [];
  for (let i = 0; i < STOP_SAMPLES; i++) {
    const l = await oneStop(protocol, `quiet-${protocol}-${i}`, { gentle: true });
    await sleep(500);
    times.push(await l.stop());
    await l.source.close();
  }
  return times;
}

function judge(name, figure, quiet, goal) {
  const ratio = figure / quiet;
  console.log(`  ${name}: ${ms(figure)} against ${ms(quiet)} quiet, ratio ${ratio.toFixed(2)} (goal <= ${goal})`);
  if (!(ratio <= goal)) miss(`${name} ratio ${ratio.toFixed(2)}`);
}

let pid;
try {
  ({ driver, session } = await openWindow({ binary, home }));
  await recordPageEvents(session);
  await shareKeys();
  pid = applicationPid(driver, binary);
  await waitFor(async () => statuses(await exchange(reportRequest('warm-up'), { timeoutMs: 5000 }))[0] === 200, WAIT_LIMIT_MS, 'the web-hook receiver');

  const quiet = {
    report: median(await quietReports()),
    window: median(await quietWindow()),
    stop: { tcp: median(await quietStops('tcp')), udp: median(await quietStops('udp')) },
  };
  console.log(`quiet window (medians): a flood report reaches the page in ${ms(quiet.report)}, the window answers in ${ms(quiet.window)},` +
    ` stop_nmea_listener answers in ${ms(quiet.stop.tcp)} (TCP) and ${ms(quiet.stop.udp)} (UDP)`);

  const loads = [
    ['32 callers of 12 KB reports', largeReports, (l) => l.count(400), 600, 1200],
    ['32 callers of ordinary reports', bulkReports, (l) => l.count(200), 1200, 2400],
  ];
  for (const [name, make, done, half, enough] of loads) {
    const load = make();
    let seen;
    try {
      seen = await underLoad(session, pid, { done: () => done(load), half: half / 4, enough: enough * LONGER, everyMs: 50 }, { report: genuineReport });
    } finally {
      await load.stop();
    }
    console.log(`${name}: ${seen.reports.length} flood reports, ${seen.answers.length} window answers`);
    judge('flood alarm to the page, median', median(seen.reports.map((r) => r.evented)), quiet.report, GOAL.report);
    judge('window answer, 95th percentile', quantile(seen.answers, 0.95), quiet.window, GOAL.window);
  }

  for (const protocol of ['tcp', 'udp']) {
    const l = await oneStop(protocol, `bench-flood-${protocol}`, { gentle: false });
    let seen;
    let stopMs;
    try {
      const sent = () => (l.source.written ? l.source.written() : l.source.sent());
      seen = await underLoad(session, pid, { done: sent, half: 8 * 1024 * 1024, enough: 60 * 1024 * 1024 * LONGER, everyMs: 50 }, { report: genuineReport });
    } finally {
      stopMs = await l.stop();
      await l.source.close();
    }
    console.log(`an NMEA source over ${protocol} sending as fast as it can: ${seen.reports.length} flood reports, ${seen.answers.length} window answers`);
    judge('flood alarm to the page, median', median(seen.reports.map((r) => r.evented)), quiet.report, GOAL.report);
    judge('window answer, 95th percentile', quantile(seen.answers, 0.95), quiet.window, GOAL.window);
    judge('stop_nmea_listener', stopMs, quiet.stop[protocol], GOAL.stop);
  }
} catch (e) {
  // What the window said last, and whether it still runs, say more than the driver's error.
  console.log(`the bench stopped: ${e.message}; the application ${pid && isRunning(pid) ? 'still runs' : 'has ended'}`);
  console.log(driver?.stderr().slice(-4000) ?? '');
  failed = true;
} finally {
  await endRun({ driver, session, binary });
  await removeHome(home);
}
console.log(failed ? 'GOALS MISSED' : 'all goals met');
process.exit(failed ? 1 : 0);
