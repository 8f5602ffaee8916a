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
// For a developer: QB_DASH_PROFILE=1 adds where the web process's time went in each stretch
// (perf samples of its threads, cpu-clock, every ~1 ms of processor time, by library, over
// the whole stretch and within the timer's stalls over 100 ms, with how much of a stall's time
// the page thread was on a processor at all; what laying the page out again costs; what the
// page changed in its document); QB_DASH_QUIET_SECONDS a stretch of the 200 devices with the
// sensor silent after the measured one; QB_DASH_FRAMES=0 leaves the frame loop out of the
// probe; QB_DASH_STYLE style rules the probe adds to the page (a try, not the product).
// Goals: no stall over 100 ms in the 200-device stretch; neither RSS grows more than 50 MB.
// Exits 1 when one is missed.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
// A developer's control: the 200 devices with the sensor silent, after the measured stretch.
const QUIET_MS = seconds('QB_DASH_QUIET_SECONDS', 0);
const GOALS = { stallMs: 100, rssGrowthMB: 50 };
const PROFILE = process.env.QB_DASH_PROFILE === '1';
const PERF_HZ = 997;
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
  const TICK = 16, FRAME = 1000 / 60, KEEP = 400, FRAMES = ${process.env.QB_DASH_FRAMES !== '0'};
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
  if (FRAMES) requestAnimationFrame(frame);
  // A developer's try of a style rule in the real window without building it in (QB_DASH_STYLE).
  const style = ${JSON.stringify(process.env.QB_DASH_STYLE ?? '')};
  if (style) document.addEventListener('DOMContentLoaded', () => document.head.appendChild(Object.assign(document.createElement('style'), { textContent: style })));
  // With the profile: what the page changed in its document, by the tile (or the element with
  // a class) it changed in and the kind of change; and how often a tile changed its size.
  let changes = {};
  if (${PROFILE}) {
    const where = (n) => {
      const el = n && n.nodeType === 1 ? n : n && n.parentElement;
      const tile = el && el.closest('[data-tile]');
      if (tile) return 'tile ' + (tile.dataset.tile === ${JSON.stringify(SENSOR.id)} ? 'of the reporting sensor' : 'of another device');
      const named = el && el.closest('[class]');
      return named ? '.' + String(named.className.baseVal ?? named.className).split(' ')[0] : String(el && el.nodeName);
    };
    const count = (k) => { if (cur) changes[k] = (changes[k] || 0) + 1; };
    new MutationObserver((list) => { for (const m of list) count(where(m.target) + ' ' + m.type + (m.attributeName ? ' ' + m.attributeName : '')); })
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    const sizes = new ResizeObserver((list) => { for (const e of list) count('size of ' + where(e.target)); });
    const watch = () => { for (const t of document.querySelectorAll('.dash-tile')) if (!t.__qbWatched) { t.__qbWatched = true; sizes.observe(t); } };
    setInterval(watch, 1000);
  }
  window.__qbStall = {
    begin() { cur = { timer: fresh(), frame: fresh(), from: Date.now() }; changes = {}; last = performance.now(); lastFrame = null; },
    end() { const r = cur; cur = null; if (r) { r.ms = Date.now() - r.from; r.changes = changes; } return r; },
    // A developer's look: what laying the page out again costs after one span's text spacing
    // changed, as a new reading changes a tile's text (ms, each of n times).
    layoutCost(sel, n) {
      const el = document.querySelector(sel);
      if (!el) return [];
      const out = [];
      for (let i = 0; i < n; i++) {
        void document.body.offsetHeight;
        const t = performance.now();
        el.style.letterSpacing = i % 2 ? '' : '0.01px';
        void document.body.offsetHeight;
        out.push(performance.now() - t);
      }
      el.style.letterSpacing = '';
      return out;
    },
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
  profile?: string[];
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
  let held = false;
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
    hold(on: boolean) {
      held = on;
    },
    start() {
      let next = Date.now();
      const tick = () => {
        if (!held) report();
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

// ---- Where the time went (QB_DASH_PROFILE) ---------------------------------------------------

interface Sample {
  comm: string;
  tid: number;
  t: number;
  sym: string;
  dso: string;
}

function startPerf(pid: number, file: string) {
  const child = spawn('perf', ['record', '-q', '-e', 'cpu-clock', '-F', String(PERF_HZ), '-k', 'CLOCK_REALTIME', '-p', String(pid), '-o', file], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const exited = once(child, 'exit');
  return {
    async stop(): Promise<Sample[]> {
      child.kill('SIGINT');
      // perf writes its file out on SIGINT; one that does not end is stopped harder.
      const hard = setTimeout(() => child.kill('SIGTERM'), 60_000);
      await exited;
      clearTimeout(hard);
      let text: string;
      try {
        text = execFileSync('perf', ['script', '-i', file, '-F', 'comm,tid,time,ip,sym,dso'], { encoding: 'utf8', maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });
      } catch (e) {
        console.log(`  (no profile: ${String((e as { stderr?: string }).stderr ?? e).split('\n')[0]})`);
        return [];
      } finally {
        rmSync(file, { force: true });
      }
      const out: Sample[] = [];
      for (const line of text.split('\n')) {
        const m = /^\s*(.*?)\s+(\d+)\s+(\d+\.\d+):\s+[0-9a-f]+\s+(.*?)\s+\(([^()]*)\)\s*$/.exec(line);
        if (m) out.push({ comm: m[1], tid: Number(m[2]), t: Number(m[3]) * 1000, sym: m[4].replace(/\+0x[0-9a-f]+$/, ''), dso: m[5].split('/').pop() ?? m[5] });
      }
      return out;
    },
  };
}

/** What a sample's code is, by its library (WebKit's libraries carry no symbols of their own code). */
function kind(x: Sample): string {
  const d = x.dso;
  if (d.startsWith('libjavascriptcoregtk')) return /Heap|Marked|SlotVisitor|Collect|[Ss]weep|GC|Marking/.test(x.sym) ? 'JS engine: garbage collection' : 'JS engine';
  if (d === '[unknown]' || d.startsWith('perf-') || d.includes('JIT')) return 'JIT-compiled script';
  if (d.startsWith('libwebkit2gtk')) return 'WebKit (DOM, style, layout, paint)';
  if (/cairo|pixman|harfbuzz|freetype|fontconfig|skia|png|jpeg|webp|epoxy|GL|mesa|gallium|drm|gbm/i.test(d)) return 'graphics and text';
  if (/^(libc|libm|libstdc\+\+|ld-linux)/.test(d)) return 'libc (malloc, copying)';
  if (d.includes('kernel')) return 'kernel';
  if (/glib|gio|gobject|gmodule/.test(d)) return 'GLib';
  return d;
}

function shares(xs: Sample[], key: (x: Sample) => string, top = 8): string {
  const m = new Map<string, number>();
  for (const x of xs) m.set(key(x), (m.get(key(x)) ?? 0) + 1);
  return [...m].sort((a, b) => b[1] - a[1]).slice(0, top).map(([k, n]) => `${k} ${((100 * n) / xs.length).toFixed(0)}%`).join(', ') || 'none';
}

/** The profile's lines for one stretch: the page thread overall and within the stalls over 100 ms. */
function profileLines(samples: Sample[], web: number, stalls: [number, number][]): string[] {
  const main = samples.filter((x) => x.tid === web);
  const windows = stalls.filter(([late]) => late > GOALS.stallMs).map(([late, end]) => [end - late - 16, end] as const);
  const inStall = (x: Sample) => windows.some(([a, b]) => x.t >= a && x.t <= b);
  const stallMain = main.filter(inStall);
  const stallOthers = samples.filter((x) => x.tid !== web && inStall(x));
  const stallMs = windows.reduce((a, [x, y]) => a + (y - x), 0);
  const lines = [
    `  profile: page thread ${main.length} samples (${((main.length * 1000) / PERF_HZ / 1000).toFixed(1)} s on a processor): ${shares(main, kind)}`,
    `    its symbols: ${shares(main, (x) => `${x.dso.split('.so')[0]} ${x.sym}`, 10)}`,
    `    other threads: ${((samples.length - main.length) / PERF_HZ).toFixed(1)} s on a processor: ${shares(samples.filter((x) => x.tid !== web), (x) => x.comm, 6)}`,
  ];
  if (windows.length) {
    lines.push(
      `  in the ${windows.length} stalls over ${GOALS.stallMs} ms (${(stallMs / 1000).toFixed(1)} s): the page thread on a processor ${((100 * stallMain.length) / ((stallMs * PERF_HZ) / 1000)).toFixed(0)}% of the time; ` +
        `what it ran: ${shares(stallMain, kind)}`,
      `    its symbols: ${shares(stallMain, (x) => `${x.dso.split('.so')[0]} ${x.sym}`, 10)}`,
      `    other threads meanwhile: ${stallOthers.length} samples: ${shares(stallOthers, (x) => x.comm, 6)}`,
    );
    // The longest stalls one by one.
    for (const [late, end] of stalls.filter(([l]) => l > GOALS.stallMs).slice(0, 5)) {
      const own = main.filter((x) => x.t >= end - late - 16 && x.t <= end);
      lines.push(`    stall ${late} ms: page thread on a processor ${own.length} ms: ${shares(own, kind, 4)}`);
    }
  }
  return lines;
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

async function stretch(s: Session, name: string, devices: number, ms: number, reports: Report[], web: number, pids?: { web: number; app: number }): Promise<Stretch> {
  const load0 = loadAvg();
  const perf = PROFILE ? startPerf(web, join(tmpdir(), `qb-dash-perf-${process.pid}-${Date.now()}.data`)) : null;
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
  if (perf) {
    out.profile = profileLines(await perf.stop(), web, r.timer.longest);
    const changed = Object.entries((r as { changes?: Record<string, number> }).changes ?? {}).sort((a, b) => b[1] - a[1]).slice(0, 10);
    out.profile.push(`  what the page changed, a minute: ${changed.map(([k, n]) => `${k} ${perMinute(n, r.ms).toFixed(0)}`).join('; ') || 'nothing'}`);
    const costs = ((await s.exec(`return window.__qbStall.layoutCost('.dash-tile[data-tile="${SENSOR.id}"] .metric-primary', 30)`)) as number[]).sort((a, b) => a - b);
    const page = (await s.exec(`return { animations: document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName || a.transitionProperty || a.constructor.name),
      crit: document.querySelectorAll('.metric-card.metric-crit').length, warn: document.querySelectorAll('.metric-card.metric-warn').length,
      charts: document.querySelectorAll('.dash-tile svg').length, nodes: document.getElementsByTagName('*').length }`)) as { animations: string[]; crit: number; warn: number; charts: number; nodes: number };
    const names = new Map<string, number>();
    for (const a of page.animations) names.set(a, (names.get(a) ?? 0) + 1);
    out.profile.push(`  the page: ${page.nodes} elements, ${page.charts} charts, tiles critical ${page.crit} and warning ${page.warn}; running animations: ${[...names].map(([k, n]) => `${k} ${n}`).join(', ') || 'none'}`);
    if (costs.length) out.profile.push(`  the page laid out again after one tile's text changed: median ${costs[15].toFixed(1)} ms, longest ${costs.at(-1)!.toFixed(1)} ms (30 times)`);
  }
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
  return lines.concat(st.profile ?? []);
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

    stretches.push(await stretch(s, 'before (baseline)', SMALL, BASELINE_MS, sensor.reports, web));
    console.log(describe(stretches.at(-1)!).join('\n'));
    await showDevices(s, LARGE);
    if (SETTLE_MS > 0) {
      stretches.push(await stretch(s, 'settling', LARGE, SETTLE_MS, sensor.reports, web));
      console.log(describe(stretches.at(-1)!).join('\n'));
    }
    const large = await stretch(s, '200 devices', LARGE, MEASURE_MS, sensor.reports, web, { web, app });
    stretches.push(large);
    console.log(describe(large).join('\n'));
    if (QUIET_MS > 0) {
      sensor.hold(true);
      stretches.push(await stretch(s, 'quiet (200 devices, no reports)', LARGE, QUIET_MS, sensor.reports, web));
      console.log(describe(stretches.at(-1)!).join('\n'));
      sensor.hold(false);
    }
    await showDevices(s, SMALL);
    await sleep(10_000);
    stretches.push(await stretch(s, 'after (baseline)', SMALL, BASELINE_MS, sensor.reports, web));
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
