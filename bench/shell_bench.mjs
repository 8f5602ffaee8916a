// The shell against two bare windows (bench/bare_window.cpp), in one run under one display:
// the bare window showing the application's page (what the shell itself adds) and the bare
// window showing a one-line page (what the application, page and shell, costs over an empty
// web view). Cold start to first paint, the round trip of a native command from the page,
// peak memory (RSS) and proportional memory (PSS) of the process tree.
// Usage: node bench/shell_bench.mjs BUILD_DIR [RUNS] [CALLS]   (run by bench/shell_bench.sh)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { createSession, processTree, startDriver, waitFor, waitHomeUnused } from '../tests/e2e/webdriver.mjs';

const [buildDir = 'build/native', runsArg = '7', callsArg = '2000'] = process.argv.slice(2);
const RUNS = Number(runsArg);
const CALLS = Number(callsArg);
const programs = {
  shell: [resolve(buildDir, 'src/shell/quaybright'), []],
  bare: [resolve(buildDir, 'bench/qb_bare_window'), []],
  small: [resolve(buildDir, 'bench/qb_bare_window'), ['--small-page']],
};
const LABEL = { shell: 'shell', bare: 'bare window, app page', small: 'bare window, one-line page' };
const SLOW_START_MS = 1500;
const GOALS = { start: 1.2, roundTrip: 2, rss: 1.2 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function freshEnv(extra = {}) {
  const home = mkdtempSync(join(tmpdir(), 'qb-bench-'));
  return {
    home,
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'), ...extra },
  };
}

// The sum over the process tree of one field of a /proc file, in KiB.
function sumKib(pids, file, field) {
  const re = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm');
  let sum = 0;
  for (const pid of pids) {
    try {
      const m = re.exec(readFileSync(`/proc/${pid}/${file}`, 'utf8'));
      if (m) sum += Number(m[1]);
    } catch {
      /* gone meanwhile */
    }
  }
  return sum;
}

// One cold start: launch, wait for the first-paint mark, let it settle, read the peak
// memory of the whole process tree, then end it.
async function coldStart(which) {
  const { home, env } = freshEnv({ QB_BENCH_MARKS: '1' });
  const t0 = performance.timeOrigin + performance.now();
  const [binary, args] = programs[which];
  const proc = spawn(binary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const painted = new Promise((resolvePaint, reject) => {
    proc.stderr.on('data', (d) => {
      stderr += d;
      const m = /qb-bench first-paint ([\d.]+)/.exec(stderr);
      if (m) resolvePaint(Number(m[1]));
    });
    proc.once('exit', (code) => reject(new Error(`${which} ended (${code}) before painting: ${stderr}`)));
  });
  const paintedAt = await Promise.race([painted, sleep(30000).then(() => { throw new Error(`${which}: no paint in 30 s`); })]);
  await sleep(1000);
  const tree = processTree(proc.pid);
  const rss = sumKib(tree, 'status', 'VmHWM');
  const pss = sumKib(tree, 'smaps_rollup', 'Pss');
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  await exited;
  await waitHomeUnused(home); // the web processes follow their parent
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return { startMs: paintedAt - t0, rssKib: rss, pssKib: pss };
}

// Microseconds per round trip of `call` from the page, awaited one after another.
const ROUND_TRIPS = `
  const [kind, n, done] = arguments;
  const call = {
    bare: () => window.webkit.messageHandlers.bare.postMessage('ping'),
    native: () => window.__QB_IPC__.invoke('local_ipv4s'),
    plugin: () => window.__QB_IPC__.invoke('plugin:os|arch'),
  }[kind];
  (async () => {
    for (let i = 0; i < 100; i++) await call();
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await call();
    done((performance.now() - t0) * 1000 / n);
  })().catch((e) => done(String(e)));`;

async function roundTrips(which, kinds, repeats = 3) {
  const { home, env } = freshEnv();
  const driver = await startDriver({ env });
  try {
    const [binary, args] = programs[which];
    const s = await createSession(driver, { binary, args: [...args, '--automation'] });
    await s.setTimeouts({ script: 120000 });
    await waitFor(() => s.exec('return document.readyState === "complete"'), 15000, `${which} page`);
    const out = {};
    for (const kind of kinds) {
      const xs = [];
      for (let i = 0; i < repeats; i++) {
        const us = await s.execAsync(ROUND_TRIPS, [kind, CALLS]);
        if (typeof us !== 'number') throw new Error(`${which} ${kind}: ${us}`);
        xs.push(us);
      }
      out[kind] = median(xs);
    }
    await s.close();
    return out;
  } finally {
    await driver.stop();
    await waitHomeUnused(home);
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const fmt = (x, d = 1) => x.toFixed(d);
const verdict = (ratio, goal) => (ratio <= goal ? 'ok' : 'MISSED');

const kinds = Object.keys(programs);
const starts = Object.fromEntries(kinds.map((k) => [k, []]));
const rss = Object.fromEntries(kinds.map((k) => [k, []]));
const pss = Object.fromEntries(kinds.map((k) => [k, []]));
// Interleaved, each run in a turned order, so a slow moment of the machine falls on all.
await coldStart('bare'); // warms the file cache for all
for (let i = 0; i < RUNS; i++) {
  const order = kinds.map((_, j) => kinds[(i + j) % kinds.length]);
  for (const which of order) {
    const r = await coldStart(which);
    starts[which].push(r.startMs);
    rss[which].push(r.rssKib);
    pss[which].push(r.pssKib);
    if (process.env.QB_BENCH_VERBOSE)
      console.log(which, Math.round(r.startMs), 'ms', Math.round(r.rssKib / 1024), 'MiB RSS', Math.round(r.pssKib / 1024), 'MiB PSS');
  }
}
const bareRt = await roundTrips('bare', ['bare']);
const shellRt = await roundTrips('shell', ['native', 'plugin']);

const m = (xs) => median(xs);
const slowShare = (xs) => `${xs.filter((x) => x > SLOW_START_MS).length} of ${xs.length}`;
const startRatio = m(starts.shell) / m(starts.bare);
const rtRatio = shellRt.native / bareRt.bare;
const rssRatio = m(rss.shell) / m(rss.bare);

console.log(`cold start to first paint, median of ${RUNS} (starts over ${SLOW_START_MS} ms):`);
for (const k of kinds) console.log(`  ${LABEL[k]}: ${fmt(m(starts[k]), 0)} ms (${slowShare(starts[k])})`);
console.log(`  shell / bare window with the app page ${fmt(startRatio, 2)} (the shell's own cost; goal at most ` +
  `${GOALS.start}: ${verdict(startRatio, GOALS.start)})`);
console.log(`  shell / bare window with a one-line page ${fmt(m(starts.shell) / m(starts.small), 2)} (the application's cost, page and shell)`);
console.log(`round trip from the page, ${CALLS} calls awaited in turn: local_ipv4s ${fmt(shellRt.native)} us, ` +
  `plugin:os|arch ${fmt(shellRt.plugin)} us, bare script message ${fmt(bareRt.bare)} us; ratio ${fmt(rtRatio, 2)} ` +
  `(goal at most ${GOALS.roundTrip}: ${verdict(rtRatio, GOALS.roundTrip)})`);
console.log(`memory of the process and its web processes one second after first paint, median of ${RUNS}:`);
for (const k of kinds) console.log(`  ${LABEL[k]}: peak RSS ${fmt(m(rss[k]) / 1024)} MiB, PSS ${fmt(m(pss[k]) / 1024)} MiB`);
console.log(`  shell / bare window with the app page: peak RSS ${fmt(rssRatio, 2)} (goal at most ${GOALS.rss}: ` +
  `${verdict(rssRatio, GOALS.rss)}), PSS ${fmt(m(pss.shell) / m(pss.bare), 2)}`);
console.log(`  shell / bare window with a one-line page: peak RSS ${fmt(m(rss.shell) / m(rss.small), 2)}, ` +
  `PSS ${fmt(m(pss.shell) / m(pss.small), 2)}`);
process.exitCode = startRatio <= GOALS.start && rtRatio <= GOALS.roundTrip && rssRatio <= GOALS.rss ? 0 : 1;
