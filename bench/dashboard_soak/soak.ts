// The dashboard of 200 devices with one sensor reporting every second, in the plain local-mode
// window (QB_BINARY, started through QB_DASH_WRAPPER) signed in as local mode's crew account
// on "Harbour Light" (bench/dashboard_soak/run.sh sets it up). The sensor is a Shelly climate
// sensor on the vessel network (a fake on 192.168.8.50): each second its temperature moves a
// tenth of a degree and it calls this computer's web-hook receiver from its own address with
// the vessel's secret, as its hook does; the page reads it over the LAN and its tile shows
// the new reading. The vessel's devices are its hub, valve and flood sensor, the climate
// sensor, and battery sensors that never report (as bench/page_growth gives a vessel 200):
//   before   5 devices, QB_DASH_BASELINE_SECONDS (120)
//   200      200 devices, QB_DASH_SETTLE_SECONDS (60) to settle, then QB_DASH_SECONDS (600)
//   after    5 devices again, QB_DASH_BASELINE_SECONDS
// all in one window, the device list changed in the vessel's configuration as another of the
// crew's devices would change it. A script run at the start of the page (QB_BENCH_PAGE_SCRIPT)
// measures the page thread's stalls: a 16 ms interval timer's lateness (what ran in its way,
// or the process waiting for a processor) and the gaps between animation frames. WebKit has
// no Long Tasks API; a task of T ms makes the timer late by up to T. The two 5-device
// stretches are the baseline: the same probe on the same window under the same machine, so a
// loaded machine can be told from a slow page. RSS of the web process and the application
// at the settled start of the 200-device stretch and at its end, and each minute.
// Goals: no stall over 100 ms in the 200-device stretch; neither RSS grows more than 50 MB.
// Exits 1 when one is missed.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { startFakeShelly } from '../../tests/fakes/shelly/server';
// @ts-expect-error plain JavaScript modules of the window tests
import { applicationPid, endRun, openWindow, removeHome, waitFor } from '../../tests/e2e/webdriver.mjs';
// @ts-expect-error plain JavaScript modules of the window tests
import { signInWithPassword, webProcesses } from '../../tests/e2e/floodWindowKit.mjs';
// @ts-expect-error plain JavaScript modules of the window tests
import { rssMB } from '../../tests/e2e/floodLoad.mjs';

interface Session {
  exec(script: string, args?: unknown[]): Promise<unknown>;
}

const env = (name: string): string => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} must be set (bench/dashboard_soak/run.sh sets it)`);
  return v;
};
const binary = env('QB_BINARY');
const wrapper = env('QB_DASH_WRAPPER');
const EMAIL = env('QB_LOCAL_CREW_EMAIL');
const PASSWORD = env('QB_LOCAL_CREW_PASSWORD');
const seconds = (name: string, fallback: number) => Number(process.env[name] || fallback) * 1000;
const MEASURE_MS = seconds('QB_DASH_SECONDS', 600);
const BASELINE_MS = seconds('QB_DASH_BASELINE_SECONDS', 120);
const SETTLE_MS = seconds('QB_DASH_SETTLE_SECONDS', 60);
const GOALS = { stallMs: 100, rssGrowthMB: 50 };
const LARGE = 200;
const SMALL = 5;

// The vessel local mode seeds (tools/localmode/standins.ts).
const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const CLOUD = 'http://127.0.0.1:8787';
const KEEP = new Set(['hub_fake000001', 'mgt_lt_harbour01', 'mgt_sh_harbour01']);
const SENSOR_IP = '192.168.8.50';
const SENSOR = {
  id: 'mgt_sh_dash_climate',
  name: 'Saloon climate',
  type: 'shelly_sensor',
  role: 'Environmental Sensor',
  shellyDeviceId: 'shellyhtg3-dash01',
  localIp: SENSOR_IP,
  tempUnit: 'c',
  enabled: true,
};
const filler = (i: number) => ({ id: `sh_batt${i}`, type: 'shelly_sensor', role: 'Low Power Sensor', name: `Battery ${i}`, shellyDeviceId: `shellyplusuni-${i}`, enabled: true });

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const loadAvg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const mb = (v: number | null) => (v === null ? 'gone' : `${v.toFixed(0)} MB`);

// ---- The probe in the page ------------------------------------------------------------------

// Runs at the start of the page's document, before its own scripts. `begin()` starts a
// stretch, `end()` answers it: for the timer and for the frames, how many samples, how many
// late by more than 50 and 100 ms, the lateness summed, a histogram, and the longest (ms,
// Date.now() when it ended).
const PROBE = `(() => {
  if (window.__qbStall) return;
  const TICK = 16, FRAME = 1000 / 60, KEEP = 25;
  const EDGES = [5, 10, 25, 50, 100, 250, 500, 1000, 2500];
  const fresh = () => ({ n: 0, over50: 0, over100: 0, lateMs: 0, hist: EDGES.map(() => 0).concat([0]), longest: [] });
  let cur = null;
  const note = (r, late) => {
    r.n++;
    r.lateMs += late;
    if (late > 50) r.over50++;
    if (late > 100) r.over100++;
    let b = 0;
    while (b < EDGES.length && late >= EDGES[b]) b++;
    r.hist[b]++;
    if (late > 50) {
      r.longest.push([Math.round(late), Date.now()]);
      r.longest.sort((a, c) => c[0] - a[0]);
      if (r.longest.length > KEEP) r.longest.length = KEEP;
    }
  };
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (cur) note(cur.timer, Math.max(0, now - last - TICK));
    last = now;
  }, TICK);
  let lastFrame = null;
  const frame = () => {
    const now = performance.now();
    if (cur && lastFrame !== null) note(cur.frame, Math.max(0, now - lastFrame - FRAME));
    lastFrame = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__qbStall = {
    begin() { cur = { timer: fresh(), frame: fresh(), from: Date.now() }; last = performance.now(); lastFrame = null; },
    end() { const r = cur; cur = null; if (r) r.ms = Date.now() - r.from; return r; },
  };
})();`;

interface Series {
  n: number;
  over50: number;
  over100: number;
  lateMs: number;
  hist: number[];
  longest: [number, number][];
}
interface Stretch {
  name: string;
  devices: number;
  ms: number;
  timer: Series;
  frame: Series;
  load: [string, string];
  lagMs: number[];
  rss?: { web: [number | null, number | null]; app: [number | null, number | null]; trace: [number | null, number | null][] };
}

// ---- The vessel's devices -------------------------------------------------------------------

async function vesselDoc(): Promise<Record<string, unknown>> {
  const { doc } = (await (await fetch(`${CLOUD}/__fake/doc?path=vehicles/${VID}`)).json()) as { doc: Record<string, unknown> | null };
  if (!doc) throw new Error('the fake cloud holds no vessel document');
  return doc;
}

/**
 * The vessel's configuration holds `count` devices: the seeded hub, valve and flood sensor,
 * the climate sensor (as the page last stored it) and never-reporting battery sensors.
 */
async function setDevices(count: number): Promise<void> {
  const doc = await vesselDoc();
  const now = JSON.parse(String(doc.lt_devices ?? '[]')) as { id: string }[];
  const kept = now.filter((d) => KEEP.has(d.id));
  const sensor = now.find((d) => d.id === SENSOR.id) ?? SENSOR;
  const list = [...kept, sensor];
  for (let i = 0; list.length < count; i++) list.push(filler(i));
  const put = await fetch(`${CLOUD}/__fake/doc`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: `vehicles/${VID}`, data: { ...doc, lt_devices: JSON.stringify(list), configRev: Number(doc.configRev ?? 1) + 1 } }),
  });
  if (put.status !== 200) throw new Error(`the fake cloud refused the device list (${put.status})`);
}

// ---- The sensor -----------------------------------------------------------------------------

interface Report {
  sent: number;
  shown: string;
  status: number;
}

/** The climate sensor: each second a new temperature and its hook's call to the receiver. */
async function climateSensor() {
  const shelly = await startFakeShelly({
    host: SENSOR_IP,
    port: 80,
    id: SENSOR.shellyDeviceId,
    app: 'HTG3',
    model: 'S3SN-0U12A',
    status: {
      'temperature:0': { id: 0, tC: 20, tF: 68 },
      'humidity:0': { id: 0, rh: 55 },
      'devicepower:0': { id: 0, battery: { V: 5.9, percent: 90 }, external: { present: false } },
      wifi: { sta_ip: SENSOR_IP, status: 'got ip', ssid: 'boat', rssi: -55 },
    },
    supportedEvents: ['temperature.change', 'humidity.change'],
  });
  const reports: Report[] = [];
  let seq = 0;
  let timer: NodeJS.Timeout | null = null;
  const inFlight = new Set<Promise<void>>();
  const report = () => {
    seq++;
    // 10.0 to 29.9 °C: a value repeats only after 200 reports.
    const tC = 10 + (seq % 200) / 10;
    (shelly.device.status['temperature:0'] as { tC: number; tF: number }).tC = tC;
    (shelly.device.status['temperature:0'] as { tC: number; tF: number }).tF = (tC * 9) / 5 + 32;
    const r: Report = { sent: Date.now(), shown: tC.toFixed(1), status: 0 };
    reports.push(r);
    const q = new URLSearchParams({ vid: VID, device: SENSOR.shellyDeviceId, event: 'temperature.change', tC: String(tC), k: SECRET });
    const p = new Promise<void>((resolve) => {
      const req = request({ host: '127.0.0.1', port: 3030, path: `/api/shelly?${q}`, method: 'GET', localAddress: SENSOR_IP }, (res) => {
        res.resume();
        res.on('end', () => {
          r.status = res.statusCode ?? 0;
          resolve();
        });
      });
      req.setTimeout(30_000, () => req.destroy());
      req.on('error', () => resolve());
      req.end();
    });
    inFlight.add(p);
    void p.finally(() => inFlight.delete(p));
  };
  return {
    reports,
    start() {
      let next = Date.now();
      const tick = () => {
        report();
        next = Math.max(next + 1000, Date.now() - 1000);
        timer = setTimeout(tick, Math.max(0, next - Date.now()));
      };
      tick();
    },
    async stop() {
      if (timer) clearTimeout(timer);
      await Promise.all([...inFlight]);
      await shelly.close();
    },
  };
}

// ---- The run --------------------------------------------------------------------------------

const tileShown = (s: Session) =>
  s.exec(`return document.querySelector('.dash-tile[data-tile="${SENSOR.id}"] .metric-primary')?.textContent ?? null`) as Promise<string | null>;
const tileCount = (s: Session) => s.exec(`return document.querySelectorAll('.dash-tile').length`) as Promise<number>;

/** How far behind the newest report the tile is (ms), or null when it shows none of the last 200. */
async function lag(s: Session, reports: Report[]): Promise<number | null> {
  const shown = await tileShown(s);
  const newest = reports.at(-1);
  if (!newest) return null;
  for (let i = reports.length - 1; i >= Math.max(0, reports.length - 199); i--) if (reports[i].shown === shown) return Date.now() - reports[Math.min(i + 1, reports.length - 1)].sent;
  return null;
}

async function stretch(s: Session, name: string, devices: number, ms: number, reports: Report[], pids?: { web: number; app: number }): Promise<Stretch> {
  const load0 = loadAvg();
  const lags: number[] = [];
  const trace: [number | null, number | null][] = [];
  const rss0 = pids ? { web: rssMB(pids.web) as number | null, app: rssMB(pids.app) as number | null } : null;
  await s.exec('window.__qbStall.begin()');
  const began = Date.now();
  let nextLag = began + 10_000;
  while (Date.now() - began < ms) {
    if (pids && Date.now() - began >= trace.length * 60_000) trace.push([rssMB(pids.web), rssMB(pids.app)]);
    if (Date.now() >= nextLag) {
      const l = await lag(s, reports);
      lags.push(l ?? Infinity);
      nextLag += 10_000;
    }
    await sleep(Math.min(1000, Math.max(0, began + ms - Date.now())));
  }
  const r = (await s.exec('return window.__qbStall.end()')) as { ms: number; timer: Series; frame: Series };
  const out: Stretch = { name, devices, ms: r.ms, timer: r.timer, frame: r.frame, load: [load0, loadAvg()], lagMs: lags };
  if (pids && rss0) out.rss = { web: [rss0.web, rssMB(pids.web)], app: [rss0.app, rssMB(pids.app)], trace };
  return out;
}

/** The device list changed in the vessel's configuration, and the page showing it. */
async function showDevices(s: Session, count: number): Promise<number> {
  const t0 = Date.now();
  await s.exec('window.__qbStall.begin()');
  await setDevices(count);
  await waitFor(async () => (await tileCount(s)) === count, 300_000, `${count} tiles on the dashboard`);
  const r = (await s.exec('return window.__qbStall.end()')) as { timer: Series };
  console.log(`  (${count} tiles shown ${((Date.now() - t0) / 1000).toFixed(1)} s after the change; longest stall meanwhile ${r.timer.longest[0]?.[0] ?? 0} ms)`);
  return Date.now() - t0;
}

const perMinute = (x: number, ms: number) => (x * 60_000) / ms;

function describe(st: Stretch): string[] {
  const t = st.timer;
  const f = st.frame;
  const mins = st.ms / 60_000;
  const longest = (x: Series) => x.longest.slice(0, 10).map(([ms]) => ms).join(', ') || 'none over 50 ms';
  const lags = st.lagMs.filter(Number.isFinite);
  const lines = [
    `== ${st.name}: ${st.devices} devices, ${(st.ms / 1000).toFixed(0)} s, load average ${st.load[0]} -> ${st.load[1]}`,
    `  timer stalls: ${t.over100} over 100 ms (${perMinute(t.over100, st.ms).toFixed(1)}/min), ${t.over50} over 50 ms; longest ${longest(t)}; ` +
      `late ${(perMinute(t.lateMs, st.ms) / 1000).toFixed(2)} s a minute in all (${t.n} ticks)`,
    `  timer lateness histogram (ms: ticks): ${['<5', '5-10', '10-25', '25-50', '50-100', '100-250', '250-500', '500-1000', '1000-2500', '>=2500'].map((k, i) => `${k}: ${t.hist[i]}`).join(', ')}`,
    `  frame gaps: ${f.over100} over 100 ms, ${f.over50} over 50 ms; longest ${longest(f)} (${f.n} frames, ${(f.n / mins / 60).toFixed(1)} a second)`,
    `  reading on the tile: ${lags.length ? `at most ${(Math.max(...lags) / 1000).toFixed(1)} s behind the newest report` : 'not sampled'}${st.lagMs.length > lags.length ? ` (${st.lagMs.length - lags.length} of ${st.lagMs.length} samples showed none of the last 200 reports)` : ''}`,
  ];
  if (st.rss) {
    lines.push(`  RSS web process: ${mb(st.rss.web[0])} -> ${mb(st.rss.web[1])}; application: ${mb(st.rss.app[0])} -> ${mb(st.rss.app[1])}`);
    lines.push(`  each minute (web/application MB): ${st.rss.trace.map(([w, a]) => `${w?.toFixed(0) ?? '-'}/${a?.toFixed(0) ?? '-'}`).join(' ')}`);
  }
  return lines;
}

async function main(): Promise<boolean> {
  const home = mkdtempSync(join(tmpdir(), 'qb-dash-'));
  const probe = join(home, 'stall-probe.js');
  writeFileSync(probe, PROBE);
  let driver: unknown;
  let session: Session | undefined;
  const sensor = await climateSensor();
  const stretches: Stretch[] = [];
  const missed: string[] = [];
  try {
    await setDevices(SMALL);
    ({ driver, session } = await openWindow({
      binary: wrapper,
      home,
      pageMs: 120_000,
      scriptMs: 60_000,
      env: { QB_BENCH_PAGE_SCRIPT: probe },
      async ready(s: Session) {
        await signInWithPassword(s, EMAIL, PASSWORD);
        await waitFor(
          () => s.exec(`return localStorage.getItem('sh_webhook_secret') === arguments[0] && !!document.querySelector('.dash-tile[data-tile="${SENSOR.id}"]')`, [SECRET]),
          300_000,
          'the dashboard with the climate sensor and the vessel’s web-hook secret',
        );
      },
    }) as { driver: unknown; session: Session });
    const s = session!;
    const app = applicationPid(driver, binary) as number | null;
    if (!app) throw new Error('the application is not running');
    const [web] = webProcesses(app) as number[];
    if (!(await s.exec('return !!window.__qbStall'))) throw new Error('the stall probe did not run in the page (QB_BENCH_PAGE_SCRIPT)');
    sensor.start();
    await waitFor(async () => (await lag(s, sensor.reports)) !== null, 120_000, 'the first report on the climate sensor’s tile');
    console.log(`dashboard soak: window signed in, the sensor reporting; load average ${loadAvg()}`);

    stretches.push(await stretch(s, 'before (baseline)', SMALL, BASELINE_MS, sensor.reports));
    console.log(describe(stretches.at(-1)!).join('\n'));
    await showDevices(s, LARGE);
    if (SETTLE_MS > 0) {
      stretches.push(await stretch(s, 'settling', LARGE, SETTLE_MS, sensor.reports));
      console.log(describe(stretches.at(-1)!).join('\n'));
    }
    const large = await stretch(s, '200 devices', LARGE, MEASURE_MS, sensor.reports, { web, app });
    stretches.push(large);
    console.log(describe(large).join('\n'));
    await showDevices(s, SMALL);
    await sleep(10_000);
    stretches.push(await stretch(s, 'after (baseline)', SMALL, BASELINE_MS, sensor.reports));
    console.log(describe(stretches.at(-1)!).join('\n'));

    const base = stretches.filter((x) => x.devices === SMALL);
    const sum = (f: (x: Stretch) => number) => base.reduce((a, x) => a + f(x), 0);
    const baseMs = sum((x) => x.ms);
    const baseLate = sum((x) => x.timer.lateMs);
    const baseOver = sum((x) => x.timer.over100);
    const baseLongest = Math.max(0, ...base.map((x) => x.timer.longest[0]?.[0] ?? 0));
    const largeLongest = large.timer.longest[0]?.[0] ?? 0;
    const lateRatio = perMinute(large.timer.lateMs, large.ms) / Math.max(1, perMinute(baseLate, baseMs));
    console.log(
      `== side by side: stalls over 100 ms a minute ${perMinute(large.timer.over100, large.ms).toFixed(2)} with 200 devices, ${perMinute(baseOver, baseMs).toFixed(2)} with 5; ` +
        `longest ${largeLongest} ms against ${baseLongest} ms; timer lateness a minute ${(perMinute(large.timer.lateMs, large.ms) / 1000).toFixed(2)} s against ${(perMinute(baseLate, baseMs) / 1000).toFixed(2)} s (ratio ${lateRatio.toFixed(2)})`,
    );
    console.log(`  sensor reports: ${sensor.reports.length} sent, ${sensor.reports.filter((r) => r.status !== 200).length} not answered OK`);

    if (large.timer.over100 > 0) missed.push(`${large.timer.over100} stalls over ${GOALS.stallMs} ms with 200 devices (longest ${largeLongest} ms; with 5 devices ${baseOver}, longest ${baseLongest} ms)`);
    for (const p of ['web', 'app'] as const) {
      const [a, b] = large.rss![p];
      if (a === null || b === null) missed.push(`no ${p} RSS at the ${a === null ? 'start' : 'end'}`);
      else if (b - a > GOALS.rssGrowthMB) missed.push(`${p} RSS grew ${(b - a).toFixed(0)} MB`);
    }
    if (large.lagMs.some((l) => !Number.isFinite(l)) || !large.lagMs.length) missed.push('the sensor’s readings did not keep reaching its tile');
  } catch (e) {
    missed.push(`the run did not finish: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`);
  } finally {
    await sensor.stop().catch(() => {});
    await endRun({ driver, session, binary, ms: 20000 }).catch(() => {});
    await removeHome(home).catch(() => {});
  }
  console.log(missed.length ? `GOALS MISSED: ${missed.join('; ')}` : 'every goal met');
  return missed.length === 0;
}

process.exit((await main()) ? 0 : 1);
