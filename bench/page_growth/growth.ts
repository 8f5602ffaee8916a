// What one update costs as what the page holds grows, in the built page in headless Chromium
// against the fake cloud and the identity emulator (bench/page_growth/run.sh starts them and
// builds the page). Each case signs in two members side by side, one browser each, one with
// a small vessel and one with a large one, and measures the page thread's own task time
// (Chromium's TaskDuration, read over the DevTools protocol) of the same operation on both,
// a batch at a time, the sides taking turns and the first side alternating by round, so the
// machine's load falls on both alike. Every long task (PerformanceObserver "longtask") of
// the measured operations is kept. Cases:
//   topic      one device's reading patched on a vessel topic of 100 and of 10,000 documents
//   dashboard  one reading on a dashboard of 5 and of 200 sensor tiles
//   chat       a thread of 100 and of 10,000 messages opened, and a message added to it
//   alerts     the Alerts screen opened over 50 event logs of 5 and of 500 entries
// Goals: the large side at most twice the small one in each, and no page-thread task over
// 100 ms. Exits 1 when one is missed.
//   QB_BENCH_ROUNDS (default 5), QB_BENCH_CASES (default "topic,dashboard,chat,alerts")
//   QB_BENCH_SHOTS: a directory for a full-page screenshot of each dashboard before it is measured

import { chromium, type Browser, type CDPSession, type Page } from 'playwright-core';

import type { FakeCloud } from '../../tests/fakes/cloud';
import { createAccount, seedVessel, signIn, startPeers, stopPeers, type Site } from '../../tests/e2e/browserKit';

declare function changeOf(sel: string | null, want?: string): Promise<boolean>;

const ROUNDS = Number(process.env.QB_BENCH_ROUNDS ?? 5);
const CASES = (process.env.QB_BENCH_CASES ?? 'topic,dashboard,chat,alerts').split(',').map((c) => c.trim());
const RATIO_GOAL = 2;
const TASK_GOAL_MS = 100;
const WAIT_MS = 600_000;

// Long tasks of the page thread, kept from the page's start; `__qbLongFrom` marks where the
// measured part begins.
const LONG_TASKS = `
  window.__qbLong = [];
  window.__qbLongFrom = Infinity;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.startTime >= window.__qbLongFrom) window.__qbLong.push(e.duration);
  }).observe({ type: 'longtask', buffered: true });
  // Which scripts the long frames ran, for a developer's look (QB_BENCH_PROFILE).
  window.__qbFrames = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.startTime >= window.__qbLongFrom && e.duration > 100)
      window.__qbFrames.push({ ms: Math.round(e.duration), block: Math.round(e.blockingDuration), render: Math.round(e.startTime + e.duration - e.renderStart), style: Math.round(e.styleAndLayoutStart ? e.startTime + e.duration - e.styleAndLayoutStart : 0),
        scripts: e.scripts.map((x) => ({ ms: Math.round(x.duration), what: x.invoker + ' ' + x.sourceFunctionName + ' ' + (x.sourceURL || '').split('/').pop() + ':' + x.sourceCharPosition })) });
  }).observe({ type: 'long-animation-frame', buffered: true });
  // Resolves once the text of the element at \`sel\` (or, without one, of the page) changes:
  // a wait that costs the page nothing while it waits.
  window.changeOf = (sel, want) => new Promise((resolve) => {
    const el = () => (sel ? document.querySelector(sel) : document.body);
    const was = el()?.textContent;
    const done = () => (want === undefined ? el()?.textContent !== was : (el()?.textContent ?? '').includes(want));
    if (want !== undefined && done()) return resolve(true);
    const observer = new MutationObserver(() => {
      if (!done()) return;
      observer.disconnect();
      resolve(true);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });`;

interface Side {
  label: string;
  page: Page;
  cdp: CDPSession;
  costs: number[];
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function taskSeconds(cdp: CDPSession): Promise<number> {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

/** The page thread's task time, in ms, that `op` took, divided by `count`. */
async function measured(side: Side, count: number, op: () => Promise<void>): Promise<number> {
  const before = await taskSeconds(side.cdp);
  await op();
  return ((await taskSeconds(side.cdp)) - before) * 1000 / count;
}

let browser: Browser;
let cloud: FakeCloud;
let site: Site;
let accounts = 0;

/**
 * A member with a vessel of their own (`vessel` adds to its document; `seed` adds documents
 * before the page reads any), signed in in a browser of their own.
 */
async function member(label: string, vessel: Record<string, unknown>, seed?: (vid: string, uid: string) => void): Promise<Side> {
  accounts++;
  const email = `growth${accounts}@example.com`;
  const uid = await createAccount(email);
  const vid = `v_growth${accounts}`;
  seedVessel(cloud, { vid, uid, email, name: `${label} vessel`, vessel, user: { messagingName: label } });
  cloud.state.emails.set(uid, email);
  seed?.(vid, uid);
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  context.setDefaultTimeout(WAIT_MS);
  await context.addInitScript(LONG_TASKS);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`${label}: page error: ${String(e)}`));
  await page.goto(site.url, { timeout: WAIT_MS });
  await signIn(page, email);
  await page.getByText('Live systems dashboard').waitFor({ timeout: Number(process.env.QB_BENCH_SIGNIN_MS ?? WAIT_MS) }).catch(async (e: unknown) => {
    console.error(`${label}: no dashboard; the page shows: ${(await page.locator('body').innerText()).slice(0, 600)}`);
    throw e;
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  (page as unknown as { qbUid: string; qbVid: string }).qbUid = uid;
  (page as unknown as { qbUid: string; qbVid: string }).qbVid = vid;
  return { label, page, cdp, costs: [] };
}

const uidOf = (s: Side) => (s.page as unknown as { qbUid: string }).qbUid;
const vidOf = (s: Side) => (s.page as unknown as { qbVid: string }).qbVid;

async function startMeasuring(sides: Side[]): Promise<void> {
  for (const s of sides) await s.page.evaluate(() => ((window as unknown as { __qbLongFrom: number }).__qbLongFrom = performance.now()));
}

async function longestTask(s: Side): Promise<number> {
  return s.page.evaluate(() => Math.max(0, ...(window as unknown as { __qbLong: number[] }).__qbLong));
}

/** Runs `batch` on each side per round, the first side alternating, and prints the case's figures. */
async function compare(name: string, unit: string, sides: [Side, Side], batch: (s: Side) => Promise<number>): Promise<boolean> {
  // What the open page does on its own (timers, the feed's pings), for reading the figures.
  for (const s of sides) {
    const idle = await measured(s, 2, () => new Promise((r) => setTimeout(r, 2000)));
    console.log(`${name}, ${s.label}: idle, ${idle.toFixed(2)} ms of page-thread tasks a second`);
  }
  for (let r = 0; r < ROUNDS; r++) for (const s of r % 2 === 0 ? sides : [...sides].reverse()) s.costs.push(await batch(s));
  if (process.env.QB_BENCH_PROFILE) for (const s of sides) await profile(s, () => batch(s));
  if (process.env.QB_BENCH_PROFILE) for (const s of sides) await trace(s, () => batch(s));
  if (process.env.QB_BENCH_PROFILE) for (const s of sides) console.log(`long frames, ${s.label}: ${JSON.stringify(await s.page.evaluate(() => (window as unknown as { __qbFrames: unknown[] }).__qbFrames))}`);
  const [small, large] = sides.map((s) => median(s.costs));
  const ratio = large / small;
  const longest = Math.max(...(await Promise.all(sides.map(longestTask))));
  for (const s of sides) console.log(`${name}, ${s.label}: ${small === undefined ? '' : median(s.costs).toFixed(2)} ms of page-thread tasks per ${unit} (median of ${ROUNDS}; rounds ${s.costs.map((c) => c.toFixed(2)).join(', ')})`);
  const ok = ratio <= RATIO_GOAL && longest <= TASK_GOAL_MS;
  console.log(`${name}: ratio ${ratio.toFixed(2)} (goal at most ${RATIO_GOAL}); longest page-thread task ${longest.toFixed(0)} ms (goal at most ${TASK_GOAL_MS})${ok ? '' : ' — MISSED'}`);
  return ok;
}

/** A developer's look: the functions that took the most page-thread time over one more batch. */
async function profile(s: Side, op: () => Promise<unknown>): Promise<void> {
  await s.cdp.send('Profiler.enable');
  await s.cdp.send('Profiler.start');
  await op();
  const { profile: p } = await s.cdp.send('Profiler.stop');
  const self = new Map<string, number>();
  const dt = new Map<number, number>();
  p.samples?.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (p.timeDeltas?.[i] ?? 0)));
  for (const n of p.nodes) {
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt.get(n.id) ?? 0) / 1000);
  }
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  console.log(`profile, ${s.label}:\n` + top.map(([k, ms]) => `  ${ms.toFixed(1)} ms  ${k}`).join('\n'));
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: { functionName?: string; url?: string; lineNumber?: number; stackTrace?: { functionName: string; url: string; lineNumber: number }[] } };
}

/**
 * A developer's look at the long tasks of one more batch: each page-thread task over 50 ms
 * with the time its traced steps took by themselves (script calls named by their function).
 */
async function trace(s: Side, op: () => Promise<unknown>): Promise<void> {
  const events: TraceEvent[] = [];
  const collect = (e: { value: object[] }) => void events.push(...(e.value as TraceEvent[]));
  s.cdp.on('Tracing.dataCollected', collect);
  const done = new Promise<void>((resolve) => s.cdp.once('Tracing.tracingComplete', () => resolve()));
  await s.cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute', 'blink', 'toplevel', 'disabled-by-default-v8.gc'] },
  });
  await op();
  await s.cdp.send('Tracing.end');
  await done;
  s.cdp.off('Tracing.dataCollected', collect);
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const byThread = new Map<string, TraceEvent[]>();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ph !== 'X' || e.dur === undefined || !mains.has(key)) continue;
    let list = byThread.get(key);
    if (!list) byThread.set(key, (list = []));
    list.push(e);
  }
  const label = (e: TraceEvent) => {
    const d = e.args?.data;
    if (e.name === 'FunctionCall' || e.name === 'EvaluateScript') return `${e.name} ${d?.functionName || ''} ${(d?.url ?? '').split('/').pop()}:${d?.lineNumber ?? ''}`;
    return e.name;
  };
  const lines: string[] = [];
  for (const list of byThread.values()) {
    list.sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
    // Tasks are the events no other event holds; each event's own time is its length less its children's.
    const stack: { e: TraceEvent; end: number; child: number }[] = [];
    let task: { e: TraceEvent; self: Map<string, number> } | null = null;
    const tasks: { e: TraceEvent; self: Map<string, number> }[] = [];
    const close = (upTo: number) => {
      while (stack.length > 0 && stack[stack.length - 1].end <= upTo) {
        const top = stack.pop()!;
        const own = (top.e.dur! - top.child) / 1000;
        if (task) task.self.set(label(top.e), (task.self.get(label(top.e)) ?? 0) + own);
        if (stack.length > 0) stack[stack.length - 1].child += top.e.dur!;
      }
    };
    for (const e of list) {
      close(e.ts);
      if (stack.length === 0) {
        task = { e, self: new Map() };
        tasks.push(task);
      }
      stack.push({ e, end: e.ts + e.dur!, child: 0 });
    }
    close(Infinity);
    for (const t of tasks) {
      if (t.e.dur! < 50_000) continue;
      const top = [...t.self].sort((a, b) => b[1] - a[1]).slice(0, 8);
      lines.push(`  task ${(t.e.dur! / 1000).toFixed(0)} ms: ` + top.map(([k, ms]) => `${k} ${ms.toFixed(0)}`).join('; '));
    }
  }
  console.log(`long tasks, ${s.label}:\n${lines.join('\n') || '  none over 50 ms'}`);
}

async function closeSides(sides: Side[]): Promise<void> {
  for (const s of sides) await s.page.context().close();
}

// ---- Sensors and readings --------------------------------------------------------------------

const sensor = (i: number) => ({ id: `sh_batt${i}`, type: 'shelly_sensor', role: 'Low Power Sensor', name: `Battery ${i}`, shellyDeviceId: `shellyplusuni-${i}`, enabled: true });

let readingSeq = 0;
/** `count` readings of the first sensor, each waited for on its tile (a house battery, normal throughout). */
async function readings(s: Side, count: number): Promise<void> {
  const tile = `.dash-tile[data-tile="${sensor(0).id}"]`;
  for (let i = 0; i < count; i++) {
    readingSeq++;
    const changed = s.page.evaluate((sel) => changeOf(sel), tile);
    await s.page.evaluate(() => undefined); // the watch is set before the reading is sent
    cloud.setDoc(`vehicles/${vidOf(s)}/sensorState/${sensor(0).shellyDeviceId}`, { v: 12.3 + (readingSeq % 50) / 100, at: Date.now() });
    await changed;
  }
}

async function dashboardWith(label: string, sensors: number, extraDocs: number): Promise<Side> {
  const s = await member(label, { lt_devices: JSON.stringify(Array.from({ length: sensors }, (_, i) => sensor(i))) }, (vid) => {
    for (let i = 0; i < extraDocs; i++) cloud.setDoc(`vehicles/${vid}/eventLog/e${i}`, { at: i, text: `Valve closed at the dock (event ${i})`, level: 'info' });
  });
  await s.page.locator(`.dash-tile[data-tile="${sensor(sensors - 1).id}"]`).waitFor();
  await readings(s, 3); // the vessel's documents have arrived and the reader listens
  return s;
}

/** One sensor's readings on a small and a large dashboard, each side `[label, sensors, other documents]`. */
async function readingCase(name: string, small: [string, number, number], large: [string, number, number]): Promise<boolean> {
  const sides: [Side, Side] = [await dashboardWith(...small), await dashboardWith(...large)];
  const shots = process.env.QB_BENCH_SHOTS;
  if (shots) {
    for (const s of sides) {
      await s.page.mouse.move(0, 0);
      await s.page.screenshot({ path: `${shots}/${name} ${s.label}.png`, fullPage: true, animations: 'disabled', caret: 'hide' });
    }
  }
  await startMeasuring(sides);
  const ok = await compare(name, 'reading', sides, (s) => measured(s, 20, () => readings(s, 20)));
  await closeSides(sides);
  return ok;
}

const topicCase = () => readingCase('topic patch', ['100 documents', 5, 95], ['10,000 documents', 5, 9_995]);
const dashboardCase = () => readingCase('dashboard reading', ['5 devices', 5, 0], ['200 devices', 200, 0]);

// ---- Chat ------------------------------------------------------------------------------------

const PEER_UID = 'u_growth_peer';
const PEER_VID = 'v_growth_peer';
const messageText = (k: number) => `Passage note ${k}: wind backing south-west, barometer steady`;
let addedSeq = 0;

async function chatWith(label: string, messages: number): Promise<Side> {
  const start = Date.now() - messages * 60_000;
  const last = start + (messages - 1) * 60_000;
  let thread = '';
  const s = await member(label, {}, (vid, uid) => {
    thread = `vessel_${PEER_VID}__${vid}`;
    for (let k = 0; k < messages; k++) {
      const fromPeer = k % 3 !== 0;
      cloud.setDoc(`messageThreads/${thread}/messages/m${String(k).padStart(6, '0')}`, {
        authorUid: fromPeer ? PEER_UID : uid,
        authorVehicleId: fromPeer ? PEER_VID : vid,
        vesselName: fromPeer ? 'Albatross' : label,
        userName: fromPeer ? 'Ada' : label,
        text: messageText(k),
        sentAt: start + k * 60_000,
        deletedFor: [],
      });
    }
    cloud.setDoc(`messageThreads/${thread}`, {
      kind: 'vessel',
      vehicleIds: [PEER_VID, vid],
      participants: [PEER_UID, uid],
      names: { [PEER_VID]: 'Albatross', [vid]: label },
      lastMessageAt: last,
    });
    // A long thread the member has read: what is new is what comes now.
    cloud.setDoc(`messageReads/${uid}`, { threads: { [thread]: last } });
  });
  Object.assign(s, { thread, newest: messageText(messages - 1) });
  await s.page.goto(`${site.url}?view=friends&social=chats`);
  await s.page.locator('.chat-list').getByText('Albatross').first().waitFor();
  return s;
}

const chatOf = (s: Side) => s as Side & { thread: string; newest: string };

/** Opens the thread from the list and waits for its newest message; then goes back to the list. */
async function openThread(s: Side): Promise<number> {
  const cost = await measured(s, 1, async () => {
    await s.page.locator('.chat-list').getByText('Albatross').first().click();
    await s.page.getByText(chatOf(s).newest).waitFor();
  });
  await s.page.getByRole('button', { name: '← Back' }).click();
  await s.page.locator('.chat-list').waitFor();
  return cost;
}

/** With the thread open, `count` messages from the other vessel, each waited for. */
async function addMessages(s: Side, count: number): Promise<void> {
  for (let i = 0; i < count; i++) {
    addedSeq++;
    const text = `Radio check ${addedSeq}, over`;
    const at = Date.now();
    cloud.setDoc(`messageThreads/${chatOf(s).thread}/messages/n${String(addedSeq).padStart(6, '0')}`, {
      authorUid: PEER_UID,
      authorVehicleId: PEER_VID,
      vesselName: 'Albatross',
      userName: 'Ada',
      text,
      sentAt: at,
      deletedFor: [],
    });
    await s.page.getByText(text, { exact: true }).waitFor();
  }
}

async function chatCase(): Promise<boolean> {
  const sides: [Side, Side] = [await chatWith('100 messages', 100), await chatWith('10,000 messages', 10_000)];
  await startMeasuring(sides);
  const opened = await compare('chat thread opened', 'opening', sides, openThread);
  for (const s of sides) {
    s.costs = [];
    await s.page.locator('.chat-list').getByText('Albatross').first().click();
    await s.page.getByText(chatOf(s).newest).waitFor();
  }
  await startMeasuring(sides);
  const added = await compare('chat message added', 'message', sides, (s) => measured(s, 5, () => addMessages(s, 5)));
  await closeSides(sides);
  return opened && added;
}

// ---- Alerts ----------------------------------------------------------------------------------

const LOGS = 50;
const EVENT_WORDS = ['Battery normal', 'Battery low', 'Shore power back', 'Bilge dry'];
const EVENT_TYPES = ['info', 'warning', 'success', 'info'];

async function alertsWith(label: string, entries: number): Promise<Side> {
  const devices = Array.from({ length: LOGS - 1 }, (_, i) => ({ ...sensor(i), enabled: false }));
  const s = await member(label, { lt_devices: JSON.stringify(devices) });
  // The devices have come down from the vessel's settings (switched off, they draw no tile).
  await s.page.waitForFunction((n) => (JSON.parse(localStorage.getItem('lt_devices') ?? '[]') as unknown[]).length === n, LOGS - 1, { polling: 100 });
  const ids = [...devices.map((d) => d.id), `watch-${vidOf(s)}`];
  await s.page.evaluate(
    ([ids, entries, words, types]) => {
      const now = Date.now();
      ids.forEach((id, d) => {
        const log = Array.from({ length: entries }, (_, k) => ({
          ts: now - (k * ids.length + d) * 97_000 - 3 * 86_400_000,
          type: types[(k + d) % types.length],
          message: `${words[(k + d) % words.length]} (${k})`,
        }));
        localStorage.setItem(`lt_event_log_${id}`, JSON.stringify(log));
      });
    },
    [ids, entries, EVENT_WORDS, EVENT_TYPES] as const,
  );
  return s;
}

/** Opens Alerts from the dashboard's chip and waits for its events; then goes back. */
async function openAlerts(s: Side): Promise<number> {
  const cost = await measured(s, 1, async () => {
    await s.page.locator('.status-chip').click();
    await s.page.locator('section[aria-label="Recent events"] li').nth(199).waitFor();
  });
  await s.page.locator('.alerts-screen').getByRole('button', { name: /^← / }).click();
  await s.page.getByText('Live systems dashboard').waitFor();
  return cost;
}

async function alertsCase(): Promise<boolean> {
  const sides: [Side, Side] = [await alertsWith('50 logs of 5', 5), await alertsWith('50 logs of 500', 500)];
  await startMeasuring(sides);
  const ok = await compare('Alerts opened', 'opening', sides, openAlerts);
  await closeSides(sides);
  return ok;
}

// ---- The run ---------------------------------------------------------------------------------

const RUNS: Record<string, () => Promise<boolean>> = { topic: topicCase, dashboard: dashboardCase, chat: chatCase, alerts: alertsCase };

let ok = true;
({ cloud, site } = await startPeers());
browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  for (const name of CASES) {
    const run = RUNS[name];
    if (!run) throw new Error(`no case "${name}" (cases: ${Object.keys(RUNS).join(', ')})`);
    if (!(await run())) ok = false;
  }
} catch (e) {
  console.error(e);
  ok = false;
} finally {
  await browser.close();
  await stopPeers(cloud, site);
}
process.exit(ok ? 0 : 1);
