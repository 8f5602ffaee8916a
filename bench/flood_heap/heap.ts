// What the page keeps under a stream of genuine flood reports, in the built page in headless
// Chromium (bench/flood_heap/run.sh builds it unminified and starts the fakes). The vessel is
// local mode's: a hub, a LinkTap valve, a Shelly flood sensor and the event simulator's
// devices. The shell's bridge is stood in for before any page script runs (as
// tests/e2e/floodWatch.browser.test.ts does): the page's native calls are answered there and
// "flood-alarm" events handed in through it, as the window's receiver hands them in. The run
// follows bench/flood_soak: the page alarms once, is acknowledged and idles
// QB_HEAP_SETTLE_SECONDS (60); then genuine reports arrive at QB_HEAP_RATE a second (10)
// with a bridge call every 250 ms, and every QB_HEAP_PROBE_SECONDS (10) the alarm is
// acknowledged with a click and raised again by one report (a new episode: siren, log line,
// notification, valve stop). A heap snapshot is taken over the DevTools protocol after the
// settle and after each of QB_HEAP_STAGES (3) stages of QB_HEAP_STAGE_SECONDS (120), each
// after three forced collections and with the alarm acknowledged, so every snapshot sees the
// page in the same state. Printed: the retained heap per snapshot, with and without compiled
// code, and what grew most by constructor from the first loaded snapshot to the last.
// Goal: the retained heap without compiled code grows at most 1 MB from the first loaded
// snapshot to the last (what the page keeps per report and per episode is bounded by count,
// so once the first stage has filled the bounded lists nothing more should stay). Exits 1
// when it is missed or a snapshot is missing. QB_HEAP_SNAPSHOTS: a directory to keep the
// snapshots in (for Chromium's own viewer).

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type CDPSession, type Page } from 'playwright-core';

import type { FakeCloud } from '../../tests/fakes/cloud';
import { startFakeHub, type FakeHub } from '../../tests/fakes/hub';
import { createAccount, seedVessel, signIn, startPeers, stopPeers, type Site } from '../../tests/e2e/browserKit';
import { DEMO_DEVICES } from '../../web/core/store/demoDevices';

const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const VALVE = 'LT-HARBOUR-01';
const num = (name: string, fallback: number) => Number(process.env[name] ?? fallback);
const SETTLE_MS = num('QB_HEAP_SETTLE_SECONDS', 60) * 1000;
const STAGE_MS = num('QB_HEAP_STAGE_SECONDS', 120) * 1000;
const STAGES = num('QB_HEAP_STAGES', 3);
const RATE = num('QB_HEAP_RATE', 10);
const PROBE_MS = num('QB_HEAP_PROBE_SECONDS', 10) * 1000;
const SNAPSHOTS = process.env.QB_HEAP_SNAPSHOTS ?? '';
const GOAL_MB = 1;
const WAIT_MS = 120_000;

// The shell's bridge as the page sees it: the calls the page makes of it answered, events
// handed in by `__qbEmit`, the reports sent counted.
const SHELL_STAND_IN = `
  (() => {
    const listeners = new Map();
    let next = 1;
    window.__qbReports = 0;
    window.__QB_IPC__ = {
      os: { arch: 'x86_64' },
      async invoke(cmd, args) {
        if (cmd === 'plugin:process|last_page_end') return null;
        if (cmd === 'plugin:notification|is_permission_granted') return true;
        if (cmd === 'plugin:notification|notify') return null;
        if (cmd === 'plugin:event|flood_key') return null;
        if (cmd === 'local_ipv4s') return ['192.168.1.20'];
        throw 'Unknown command ' + cmd;
      },
      listen(event, handler) { const id = next++; listeners.set(id, { event, handler }); return Promise.resolve(id); },
      async unlisten(event, id) { listeners.delete(id); },
    };
    window.__QB_SHELL__ = true;
    window.__qbEmit = (event, payload) => {
      if (event === 'flood-alarm') window.__qbReports += 1;
      for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload });
    };
  })();`;

interface Shot {
  name: string;
  reports: number;
  elements: number;
  /** Self size by "type:constructor", and the totals (bytes). */
  by: Map<string, { count: number; size: number }>;
  total: number;
  code: number;
}

interface RawSnapshot {
  snapshot: { meta: { node_fields: string[]; node_types: [string[]] } };
  nodes: number[];
  strings: string[];
}

function summarize(raw: RawSnapshot): Pick<Shot, 'by' | 'total' | 'code'> {
  const fields = raw.snapshot.meta.node_fields;
  const types = raw.snapshot.meta.node_types[0];
  const [it, iname, isize] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f));
  const by = new Map<string, { count: number; size: number }>();
  let total = 0;
  let code = 0;
  for (let i = 0; i < raw.nodes.length; i += fields.length) {
    const type = types[raw.nodes[i + it]];
    const strings = type.endsWith('string') || type === 'number';
    const key = `${type}:${strings ? '' : raw.strings[raw.nodes[i + iname]].slice(0, 60)}`;
    const e = by.get(key) ?? { count: 0, size: 0 };
    const size = raw.nodes[i + isize];
    e.count += 1;
    e.size += size;
    by.set(key, e);
    total += size;
    if (type === 'code') code += size;
  }
  return { by, total, code };
}

async function snapshot(cdp: CDPSession, page: Page, name: string): Promise<Shot> {
  for (let i = 0; i < 3; i++) await cdp.send('HeapProfiler.collectGarbage');
  const chunks: string[] = [];
  const take = (e: { chunk: string }) => chunks.push(e.chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', take);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', take);
  const text = chunks.join('');
  if (SNAPSHOTS) writeFileSync(join(SNAPSHOTS, `${name}.heapsnapshot`), text);
  const counts = await page.evaluate(() => ({
    reports: (window as unknown as { __qbReports: number }).__qbReports,
    elements: document.getElementsByTagName('*').length,
  }));
  return { name, ...counts, ...summarize(JSON.parse(text) as RawSnapshot) };
}

const mb = (bytes: number) => `${(bytes / 1e6).toFixed(2)} MB`;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const hold = (page: Page, held: boolean) => page.evaluate((h) => void ((window as unknown as { __qbHeld: boolean }).__qbHeld = h), held);

/** Acknowledges the flood with a click, the stream held meanwhile (a report would raise it again). */
async function acknowledge(page: Page): Promise<void> {
  const overlay = page.getByTestId('flood-overlay');
  if ((await overlay.count()) === 0) return;
  await overlay.getByRole('button', { name: 'Acknowledge & Silence Alarm' }).click();
  await overlay.waitFor({ state: 'detached', timeout: WAIT_MS });
}

const emit = (page: Page) =>
  page.evaluate(([vid, k]) => (window as unknown as { __qbEmit(e: string, p: unknown): void }).__qbEmit('flood-alarm', { vid, k }), [VID, SECRET]);

async function run(site: Site): Promise<Shot[]> {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const context = await browser.newContext();
    context.setDefaultTimeout(WAIT_MS);
    await context.addInitScript(SHELL_STAND_IN);
    const page = await context.newPage();
    await page.goto(site.url);
    await signIn(page, 'wren@example.com');
    await page.getByText('Live systems dashboard').waitFor();
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    const shots: Shot[] = [];

    // The first alarm brings in the sound stack; acknowledged, the page idles.
    await emit(page);
    await page.getByTestId('flood-overlay').waitFor();
    await acknowledge(page);
    await sleep(SETTLE_MS);
    shots.push(await snapshot(cdp, page, 'settled'));

    await page.evaluate(([vid, k, rate]) => {
      const w = window as unknown as { __qbEmit(e: string, p: unknown): void; __qbHeld: boolean; __QB_IPC__: { invoke(c: string, a: unknown): Promise<unknown> } };
      w.__qbHeld = false;
      setInterval(() => w.__qbHeld || w.__qbEmit('flood-alarm', { vid, k }), 1000 / Number(rate));
      setInterval(() => void w.__QB_IPC__.invoke('local_ipv4s', {}), 250);
    }, [VID, SECRET, RATE] as const);
    for (let stage = 1; stage <= STAGES; stage++) {
      const end = Date.now() + STAGE_MS;
      while (Date.now() < end) {
        await sleep(Math.min(PROBE_MS, Math.max(0, end - Date.now())));
        await hold(page, true);
        await acknowledge(page);
        await emit(page);
        await hold(page, false);
      }
      await hold(page, true);
      await acknowledge(page);
      shots.push(await snapshot(cdp, page, `stage-${stage}`));
      await hold(page, false);
    }
    return shots;
  } finally {
    await browser.close();
  }
}

function report(shots: Shot[]): boolean {
  console.log(`flood heap: reports at ${RATE}/s, an episode every ${PROBE_MS / 1000} s, ${STAGES} stages of ${STAGE_MS / 1000} s`);
  for (const s of shots) {
    console.log(`  ${s.name.padEnd(8)} ${String(s.reports).padStart(6)} reports: retained ${mb(s.total)}, without compiled code ${mb(s.total - s.code)}, ${s.elements} elements`);
  }
  if (shots.length !== STAGES + 1 || STAGES < 2) {
    console.log(`  missing: ${STAGES + 1 - shots.length} snapshot(s) (at least two loaded stages are needed)`);
    return false;
  }
  const [first, last] = [shots[1], shots.at(-1)!];
  const growth = last.total - last.code - (first.total - first.code);
  const reports = last.reports - first.reports;
  console.log(`  from ${first.name} to ${last.name}: ${growth >= 0 ? '+' : ''}${mb(growth)} without compiled code over ${reports} reports (${(growth / Math.max(1, reports)).toFixed(2)} kB per 1,000)`);
  const rows = [...last.by]
    .filter(([k]) => !k.startsWith('code:'))
    .map(([k, e]) => ({ k, dc: e.count - (first.by.get(k)?.count ?? 0), ds: e.size - (first.by.get(k)?.size ?? 0) }))
    .sort((a, b) => b.ds - a.ds)
    .slice(0, 8);
  console.log('  grew most (count, bytes):');
  for (const r of rows) console.log(`    ${String(r.dc).padStart(7)} ${String(r.ds).padStart(9)}  ${r.k}`);
  const ok = growth <= GOAL_MB * 1e6;
  console.log(`  goal: at most +${GOAL_MB} MB — ${ok ? 'met' : 'MISSED'}`);
  return ok;
}

let cloud: FakeCloud | undefined;
let site: Site | undefined;
let hub: FakeHub | undefined;
let ok = false;
try {
  ({ cloud, site } = await startPeers());
  hub = await startFakeHub({ vid: VID });
  const uid = await createAccount('wren@example.com');
  seedVessel(cloud, {
    vid: VID,
    uid,
    email: 'wren@example.com',
    name: 'Harbour Light',
    vessel: {
      lt_devices: JSON.stringify([
        { id: 'hub_fake000001', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true },
        { id: 'mgt_lt_harbour01', name: 'Fresh water', type: 'linktap_valve', role: 'Valve', linktapDeviceId: VALVE },
        { id: 'mgt_sh_harbour01', name: 'Bilge flood sensor', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: 'shellyflood-harbour01', batteryPowered: true },
        ...DEMO_DEVICES,
      ]),
    },
  });
  cloud.hub.webhookSecrets.set(VID, SECRET);
  hub.state.valves.set(VALVE, { devId: VALVE, watering: '0', rf: '1', battery: '90', signal: '75' });
  await cloud.hub.connect(VID, hub.link());
  ok = report(await run(site));
} catch (e) {
  console.error(e);
} finally {
  await hub?.close();
  await stopPeers(cloud, site);
}
process.exit(ok ? 0 : 1);
