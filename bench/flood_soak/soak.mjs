// The alarm under a night of flood reports, in the plain local-mode window (QB_BINARY, started
// through QB_FLOOD_WRAPPER) signed in as local mode's crew account on "Harbour Light" (a
// LinkTap valve and a Shelly flood sensor). Each case opens a window of its own, measures it
// under its load and closes it:
//   storm   genuine reports at 10/s beside 1,000 hostile connections (idle or a byte a second)
//   hour    genuine reports at 1/s
//   forged  64 callers sending forged reports flat out, one genuine report every 10 s
//   kill    genuine reports at 1/s, the page's web process killed (SIGKILL) a third of the way in
// Per case: whether the application lived, RSS of the web process and the application at the
// start and the end, report-to-siren p50/p99, the bridge's round trip p99, genuine reports lost.
// Report-to-siren: every QB_FLOOD_PROBE_SECONDS (10) the genuine stream is held, the reports
// on their way are let reach the page, the alarm is acknowledged with a click, and one genuine
// report is timed to the next square-wave oscillator the page starts (the siren,
// web/core/alarm/synth.ts; observed by wrapping OscillatorNode.prototype.start from a
// WebDriver script, no product hook); each probe is split where its report's event reached
// the page (the receiver and the native queue before, the page's own work after). Round trip: `local_ipv4s` invoked from the page every
// 250 ms, timed in the page. Where memory grew: each process's anonymous memory by mapping
// (/proc/<pid>/smaps) and what glibc's malloc holds and uses (asked through gdb), at the
// case's start and end. After a kill, where the reloaded page's time went, from the kill: the
// shell's marks (QB_BENCH_MARKS=timing), the page's navigation and requests, and a script run
// at the start of each document (QB_BENCH_PAGE_SCRIPT) that times the page's first sirens and
// flood layer. Exits 1 when a goal is missed.
// usage (bench/flood_soak/run.sh sets it up): node bench/flood_soak/soak.mjs [CASE...]
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

import { applicationPid, createSession, endRun, homeEnv, isRunning, openWindow, removeHome, startDriver, waitFor } from '../../tests/e2e/webdriver.mjs';
import {
  acknowledgeWithOneClick,
  criticalNotes as criticalNotesIn,
  floodLayer,
  signInWithPassword,
  webProcesses,
} from '../../tests/e2e/floodWindowKit.mjs';
import {
  deliveries,
  floodRecords,
  forgedCallers,
  genuineStream,
  hostileConnections,
  instrumentFloods,
  quantile,
  rssMB,
  sirenProbe,
} from '../../tests/e2e/floodLoad.mjs';

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} must be set (bench/flood_soak/run.sh sets it)`);
  return v;
};
const binary = env('QB_BINARY');
const wrapper = env('QB_FLOOD_WRAPPER');
const notifyLog = env('QB_NOTIFY_LOG');
const EMAIL = env('QB_LOCAL_CREW_EMAIL');
const PASSWORD = env('QB_LOCAL_CREW_PASSWORD');
const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const PROBE_MS = Number(process.env.QB_FLOOD_PROBE_SECONDS || 10) * 1000;
const SETTLE_MS = Number(process.env.QB_FLOOD_SETTLE_SECONDS ?? 180) * 1000;
const GOALS = { rssGrowthMB: 50, sirenP99Ms: 1000, bridgeP99Ms: 1000, lost: 0 };

const seconds = (name, fallback) => Number(process.env[name] || process.env.QB_FLOOD_SECONDS || fallback);
const CASES = {
  storm: { what: 'genuine reports at 10/s beside 1,000 hostile connections', perSecond: 10, hostile: 1000,
    seconds: seconds('QB_FLOOD_STORM_SECONDS', 600) },
  hour: { what: 'genuine reports at 1/s', perSecond: 1, seconds: seconds('QB_FLOOD_HOUR_SECONDS', 3600) },
  forged: { what: '64 callers sending forged reports flat out, one genuine report every 10 s', perSecond: 0.1, forged: 64,
    seconds: seconds('QB_FLOOD_FORGED_SECONDS', 600) },
  kill: { what: 'genuine reports at 1/s, the web process killed a third of the way in', perSecond: 1, kill: true,
    seconds: seconds('QB_FLOOD_KILL_SECONDS', 180) },
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (v, unit = 'ms') => (v === null || v === undefined ? '-' : `${Math.round(v)} ${unit}`);
const mb = (v) => (v === null ? 'gone' : `${v.toFixed(0)} MB`);

/**
 * A process's private anonymous memory written to (MB): what WebKit weighs against its memory
 * pressure thresholds, without the shared libraries and mapped files RSS counts.
 */
function privateMB(pid) {
  try {
    let kb = 0;
    let anonymous = false;
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) anonymous = head[1] === '' || head[1].startsWith('[heap]') || head[1].startsWith('[stack');
      else if (anonymous) {
        const m = /^Private_Dirty:\s+(\d+) kB/.exec(line);
        if (m) kb += Number(m[1]);
      }
    }
    return kb / 1024;
  } catch {
    return null;
  }
}

/** A process's mappings by start address: { size, name, anon, rss } (kB), or null once it is gone. */
function mappings(pid) {
  try {
    const out = new Map();
    let cur = null;
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        cur = { size: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024, perms: head[3], name: head[4] || '(anonymous)', anon: 0, rss: 0 };
        out.set(head[1], cur);
        continue;
      }
      const m = /^(Anonymous|Rss):\s+(\d+) kB/.exec(line);
      if (m && cur) cur[m[1] === 'Rss' ? 'rss' : 'anon'] += Number(m[2]);
    }
    return out;
  } catch {
    return null;
  }
}

/**
 * Where a process's memory grew between two `mappings`: anonymous memory in mappings that were
 * there before and in new ones, file-backed and shared memory, and the mappings that grew most.
 */
function growthByMapping(before, after) {
  if (!before || !after) return 'gone';
  const mb = (kb) => `${(kb / 1024).toFixed(1)} MB`;
  let old = 0;
  let fresh = 0;
  let freshCount = 0;
  let other = 0;
  const grew = [];
  for (const [start, m] of after) {
    const b = before.get(start);
    const d = m.anon - (b ? b.anon : 0);
    if (b) old += d;
    else {
      fresh += m.anon;
      freshCount += 1;
    }
    other += m.rss - m.anon - (b ? b.rss - b.anon : 0);
    if (d !== 0) grew.push([d, m, start]);
  }
  let gone = 0;
  for (const [start, m] of before) if (!after.has(start)) gone += m.anon;
  grew.sort((a, b) => b[0] - a[0]);
  const top = grew.slice(0, 5).map(([d, m, start]) => `${mb(d)} in ${start} ${m.perms} ${mb(m.size)} ${m.name.slice(-40)}`);
  return `anonymous +${mb(old)} in mappings kept, +${mb(fresh)} in ${freshCount} new, -${mb(gone)} in mappings gone; ` +
    `other resident ${mb(other)}; most: ${top.join('; ')}`;
}

/**
 * What glibc's malloc holds in process `pid` and what of it is in use (MB), asked through gdb
 * (malloc_stats prints to the process's standard error, which the bench's wrapper keeps in
 * `stderrFile`); null when it cannot be asked. The process stops for the moment gdb needs.
 */
function mallocStats(pid, stderrFile) {
  try {
    const before = existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8').length : 0;
    execFileSync('gdb', ['-p', String(pid), '-batch', '-nx', '-ex', 'call (void)malloc_stats()', '-ex', 'call (int)fflush(0)'], { stdio: 'ignore', timeout: 180000 });
    for (let i = 0; i < 50; i++) {
      const text = readFileSync(stderrFile, 'utf8').slice(before);
      const m = /Total \(incl\. mmap\):\s*system bytes\s*=\s*(\d+)\s*in use bytes\s*=\s*(\d+)/.exec(text);
      if (m) {
        // The arenas (one per thread that allocated, up to glibc's limit), largest first.
        const arenas = [...text.matchAll(/Arena (\d+):\s*system bytes\s*=\s*(\d+)\s*in use bytes\s*=\s*(\d+)/g)]
          .map((a) => ({ n: Number(a[1]), system: Number(a[2]) / 1048576, inUse: Number(a[3]) / 1048576 }))
          .sort((a, b) => b.system - a.system);
        return { system: Number(m[1]) / 1048576, inUse: Number(m[2]) / 1048576, arenas };
      }
      execFileSync('sleep', ['0.1']);
    }
  } catch {}
  return null;
}

/**
 * The page's JavaScript heap as the engine's log of its collections (JSC_logGC) has it in
 * `text`: the heap whose largest size before a collection is the largest of the process's
 * heaps (the page's; its workers have heaps of their own). A full collection leaves only what
 * is still reachable, so `full` (MB after each) is what the page keeps; an eden collection
 * leaves the older garbage for the next full one, so `peak` (the largest size before any
 * collection) is what the heap reached with its garbage; `last`, the kind of the last
 * collection and the size after it. Null when nothing was logged.
 */
function jsHeapCollections(text) {
  const heaps = new Map();
  const open = new Map();
  // Threads write their lines into one another's, so the two halves of a collection are found
  // by the heap they name, not by the line.
  for (const m of text.matchAll(/\[GC<(0x[0-9a-f]+)>: (?:START \S+ (\d+)kb => (\w+)Collection|[^\]]*?=> (\d+)kb, p=[\d.]+ms \(max [\d.]+\), cycle [\d.]+ms END\])/g)) {
    const [, heap, before, kind, after] = m;
    if (before !== undefined) {
      open.set(heap, { before: Number(before) / 1024, kind });
      continue;
    }
    const start = open.get(heap);
    if (!start) continue;
    open.delete(heap);
    const h = heaps.get(heap) ?? { full: [], eden: 0, peak: 0, last: null };
    if (start.kind === 'Full') h.full.push(Number(after) / 1024);
    else h.eden += 1;
    h.peak = Math.max(h.peak, start.before);
    h.last = { kind: start.kind === 'Full' ? 'full' : 'eden', after: Number(after) / 1024 };
    heaps.set(heap, h);
  }
  let page = null;
  for (const h of heaps.values()) if (!page || h.peak > page.peak) page = h;
  return page;
}

// The times (Date.now(), polled every 50 ms) at which the recorder wrote CRITICAL notifications.
function notificationWatch() {
  const times = [];
  let seen = criticalNotesIn(notifyLog);
  const timer = setInterval(() => {
    const n = criticalNotesIn(notifyLog);
    for (; seen < n; seen++) times.push(Date.now());
  }, 50);
  return { times, stop: () => clearInterval(timer) };
}

/**
 * Report-to-notification, where the page cannot be watched (WebDriver's session ends with the
 * web process): the stream is held until no notification has come for 3 s, one genuine
 * report is sent and timed to the next notification.
 */
async function notificationProbe(stream, notes, ms = 15000) {
  stream.hold();
  try {
    const quietBy = Date.now() + 30000;
    while (Date.now() < quietBy && Date.now() - (notes.times.at(-1) ?? 0) < 3000) await sleep(100);
    const before = notes.times.length;
    const sent = Date.now();
    stream.send();
    const end = sent + ms;
    while (Date.now() < end) {
      if (notes.times.length > before) return notes.times[before] - sent;
      await sleep(20);
    }
    return null;
  } finally {
    stream.resume();
  }
}

/** The window's inspector address, where WebKitWebDriver reaches the running application. */
function inspectorAddress(pid) {
  const env = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  return env.find((e) => e.startsWith('WEBKIT_INSPECTOR_SERVER='))?.slice('WEBKIT_INSPECTOR_SERVER='.length) ?? null;
}

// Runs at the start of every document of the page (QB_BENCH_PAGE_SCRIPT), before the page's
// own scripts: when the page's first sirens started and when the flood layer and the valve
// card first showed, so a page loaded again after a kill is timed from its first moment.
const EARLY_SCRIPT = `(() => {
  if (window.__qbEarly) return;
  const rec = (window.__qbEarly = { squares: [], seen: {} });
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    if (this.type === 'square' && rec.squares.length < 50) rec.squares.push(Date.now());
    return start.apply(this, args);
  };
  const watch = { valve: '[data-testid="valve-status"]', overlay: '[data-testid="flood-overlay"]', banner: '[data-testid="alarm-active-banner"]' };
  const look = () => {
    for (const [name, sel] of Object.entries(watch))
      if (!(name in rec.seen) && document.querySelector(sel)) rec.seen[name] = Date.now();
    if (Object.keys(rec.seen).length === Object.keys(watch).length) observer.disconnect();
  };
  const observer = new MutationObserver(look);
  observer.observe(document, { childList: true, subtree: true });
})();`;

/**
 * Where a reloaded page's time went, from the kill: the shell's load events (its stderr, with
 * QB_BENCH_MARKS=timing), the page's navigation and its requests to local mode's stand-ins, and
 * what EARLY_SCRIPT saw. Answers lines of "what: seconds after the kill".
 */
async function reloadTimeline(s, home, killedAt) {
  const page = await s.exec(`
    const nav = performance.getEntriesByType('navigation')[0] || {};
    const o = performance.timeOrigin;
    return { origin: o, responseEnd: o + nav.responseEnd, domContentLoaded: o + nav.domContentLoadedEventEnd, load: o + nav.loadEventEnd,
      resources: performance.getEntriesByType('resource').filter((e) => !e.name.startsWith('qb:')).map((e) => [e.name.replace(/\\?.*$/, '').slice(-50), o + e.startTime, o + e.responseEnd]).slice(0, 40),
      early: window.__qbEarly || null };`);
  const at = (t) => (t === undefined || t === null || !Number.isFinite(t) ? '-' : `${((t - killedAt) / 1000).toFixed(2)} s`);
  const out = [];
  const stderr = existsSync(join(home, 'window-stderr')) ? readFileSync(join(home, 'window-stderr'), 'utf8') : '';
  for (const m of stderr.matchAll(/^qb-bench (load-\w+|web-process-ended) ([\d.]+)$/gm)) if (Number(m[2]) > killedAt) out.push(`shell ${m[1]}: ${at(Number(m[2]))}`);
  out.push(`navigation start: ${at(page.origin)}; document received: ${at(page.responseEnd)}; DOMContentLoaded: ${at(page.domContentLoaded)}; load: ${at(page.load)}`);
  for (const [name, a, b] of page.resources) out.push(`request ${name}: ${at(a)} to ${at(b)}`);
  const e = page.early;
  if (e) {
    out.push(`seen: ${Object.entries(e.seen).map(([k, v]) => `${k} ${at(v)}`).join(', ') || 'nothing'}`);
    out.push(`sirens started: ${e.squares.slice(0, 5).map(at).join(', ') || 'none'}`);
  } else out.push('the page script did not run');
  return out;
}

const pageUp = (s) => s.exec(`return !!window.__QB_IPC__ && !!document.querySelector('[data-testid="valve-status"]')`);

/**
 * The flood the page brought back after its web process was killed, seen in the page itself:
 * through the same WebDriver session when it outlived the web process, else through a new
 * session attached to the running window (`--target`, its inspector address). The reports are
 * held meanwhile, so what shows and sounds is what the page restored: the overlay and the
 * alarm banner (not acknowledged), and a siren start (a latched alarm repeats) within 15 s of
 * the bench's wrapper being in place. Answers { attached, pageAt, overlay, banner, sirenAt }.
 */
async function restoredFlood({ app, home, session, killedAt }) {
  let s = session;
  let attached = null;
  const sameSession = await waitFor(() => pageUp(session).catch(() => false), 20000, 'the page through the same session').then(
    () => true,
    () => false,
  );
  if (!sameSession) {
    const addr = inspectorAddress(app);
    if (!addr) throw new Error('the window has no inspector address to attach to');
    const driver = await startDriver({ env: homeEnv(home), args: [`--target=${addr}`] });
    try {
      s = await createSession(driver, { binary: wrapper, args: ['--automation'] });
      await s.setTimeouts({ script: 30000 });
    } catch (e) {
      await driver.stop();
      throw new Error(`no session attached to the window: ${e.message}`);
    }
    attached = { driver, session: s };
    await waitFor(() => pageUp(s).catch(() => false), 90000, 'the page through an attached session');
  }
  const pageAt = Date.now();
  await instrumentFloods(s, { secret: SECRET });
  const layer = await floodLayer(s);
  let sirenAt = null;
  const by = Date.now() + 15000;
  while (sirenAt === null && Date.now() < by) {
    sirenAt = await s.exec('return window.__qbSoak.square[0] ?? null');
    if (sirenAt === null) await sleep(200);
  }
  const timeline = await reloadTimeline(s, home, killedAt).catch((e) => [`no timeline: ${e.message.split('\n')[0]}`]);
  // The page's first siren, which may have sounded before any session reached the page.
  const firstSirenAt = await s.exec('return (window.__qbEarly && window.__qbEarly.squares[0]) ?? null').catch(() => null);
  return { attached, pageAt, overlay: layer.overlay !== null, banner: layer.banner !== null, sirenAt, firstSirenAt, timeline };
}

async function runCase(name, c) {
  const home = mkdtempSync(join(tmpdir(), `qb-flood-${name}-`));
  const earlyScript = join(home, 'early.js');
  writeFileSync(earlyScript, EARLY_SCRIPT);
  const out = { name, notes: [] };
  let driver;
  let session;
  let app = null;
  let load = [];
  // A session attached to the window after a kill, when the first one ended with the web process.
  let attached = null;
  try {
    ({ driver, session } = await openWindow({
      binary: wrapper,
      home,
      pageMs: 60000,
      scriptMs: 30000,
      // JSC_logGC: the engine writes each collection of its heaps to standard error (read at
      // the case's end by jsHeapCollections).
      env: { QB_BENCH_MARKS: 'timing', QB_BENCH_PAGE_SCRIPT: earlyScript, JSC_logGC: '1' },
      async ready(s) {
        await signInWithPassword(s, EMAIL, PASSWORD);
        await waitFor(
          () => s.exec(`return localStorage.getItem('sh_webhook_secret') === arguments[0] && !!document.querySelector('[data-testid="valve-status"]')`, [SECRET]),
          120000,
          'the valve card and the vessel’s web-hook secret',
        );
        await instrumentFloods(s, { secret: SECRET });
      },
    }));
    app = applicationPid(driver, binary);
    if (!app) throw new Error('the application is not running');
    let [web] = webProcesses(app);
    const records = floodRecords(session);
    const stream = genuineStream({ vid: VID, k: SECRET, perSecond: c.perSecond });
    // The page is still settling when it is signed in (it loads what the dashboard shows and,
    // at its first alarm, the sound stack), and an alarm taken from there would count that
    // as growth. So it alarms once, is acknowledged and is left idle for SETTLE_MS; the
    // case's growth is counted from there, the RSS at sign-in is printed beside it.
    out.signedIn = { web: rssMB(web), app: rssMB(app), private: privateMB(web) };
    out.settle = [];
    if (SETTLE_MS > 0) {
      const first = await sirenProbe({
        session,
        stream,
        records,
        acknowledge: acknowledgeWithOneClick,
        overlayShown: async (s) => (await floodLayer(s)).overlay !== null,
      });
      if (first.ms === null) throw new Error(`the first alarm did not sound: ${first.why}`);
      await acknowledgeWithOneClick(session);
      const settled = Date.now() + SETTLE_MS;
      while (Date.now() < settled) {
        out.settle.push(rssMB(web));
        await records.take();
        await sleep(Math.min(30000, Math.max(0, settled - Date.now())));
      }
    }
    out.rss = { web: [rssMB(web), null], app: [rssMB(app), null] };
    out.gcFrom = existsSync(join(home, 'window-stderr')) ? readFileSync(join(home, 'window-stderr'), 'utf8').length : 0;
    out.privateWeb = [privateMB(web), null];
    out.maps = { web: [mappings(web), null], app: [mappings(app), null] };
    out.malloc = { web: [mallocStats(web, join(home, 'window-stderr')), null], app: [mallocStats(app, join(home, 'window-stderr')), null] };
    // The web process's RSS and private memory each minute, to see when it grows.
    out.trace = [];
    const forged = c.forged ? forgedCallers({ vid: VID, callers: c.forged }) : null;
    const hostile = c.hostile ? hostileConnections({ count: c.hostile }) : null;
    load = [stream, forged, hostile].filter(Boolean);
    const probes = [];
    // Each probe heard, split where its event reached the page.
    const probeSplit = [];
    let pageLost = null;
    const began = Date.now();
    const end = began + c.seconds * 1000;
    const killAt = c.kill ? began + (c.seconds * 1000) / 3 : Infinity;
    let nextProbe = began + Math.min(PROBE_MS, 2000);
    stream.start();
    const notesBefore = criticalNotesIn(notifyLog);
    const notes = notificationWatch();
    const afterKill = [];
    let killed = null;
    while (Date.now() < end && isRunning(app)) {
      const now = Date.now();
      if (now >= killAt && !killed) {
        const victim = webProcesses(app)[0];
        process.kill(victim, 'SIGKILL');
        killed = { at: now, pid: victim, notes: criticalNotesIn(notifyLog) };
        out.notes.push(`web process ${victim} killed ${Math.round((now - began) / 1000)} s in`);
        // The stream is held until the restored flood is judged, so whatever the page shows
        // and sounds then is what it brought back, not a new report's.
        stream.hold();
        try {
          await waitFor(() => webProcesses(app).some((p) => p !== victim), 60000, 'a new web process');
          [web] = webProcesses(app);
          killed.processAt = Date.now();
          const seen = await restoredFlood({ app, home, session, killedAt: now });
          if (seen.attached) {
            attached = seen.attached;
            session = seen.attached.session;
            records.use(session);
          }
          killed.back = Date.now();
          killed.restored = seen;
          out.notes.push(`the page was back ${((seen.pageAt - now) / 1000).toFixed(1)} s after the kill, seen through ${seen.attached ? 'a new WebDriver session attached to the running window' : 'the same session'}`);
        } catch (e) {
          pageLost = `after the kill: ${e.message.split('\n')[0]}`;
        } finally {
          stream.resume();
        }
        nextProbe = Date.now() + PROBE_MS;
        continue;
      }
      if (killed && pageLost !== null && now >= nextProbe) {
        // The page is heard through the notification service from here on.
        afterKill.push(await notificationProbe(stream, notes));
        nextProbe = Date.now() + PROBE_MS;
        continue;
      }
      if (pageLost === null && now >= nextProbe) {
        try {
          const p = await sirenProbe({
            session,
            stream,
            records,
            acknowledge: acknowledgeWithOneClick,
            overlayShown: async (s) => (await floodLayer(s)).overlay !== null,
          });
          probes.push(p.ms);
          if (p.ms !== null)
            probeSplit.push({ page: p.pageMs, siren: p.pageMs === null ? null : p.ms - p.pageMs, written: p.writtenMs, answered: p.answeredMs });
          if (p.ms === null && !out.notes.includes(p.why)) out.notes.push(p.why);
        } catch (e) {
          pageLost = e.message.split('\n')[0];
        }
        nextProbe = Date.now() + PROBE_MS;
        continue;
      }
      if (pageLost === null) {
        try {
          await records.take();
        } catch (e) {
          pageLost = e.message.split('\n')[0];
        }
      }
      const now2 = webProcesses(app);
      if (!killed && web && !now2.includes(web) && !out.notes.some((n) => n.startsWith('the web process ended'))) {
        out.notes.push(`the web process ended by itself ${Math.round((Date.now() - began) / 1000)} s in (at ${mb(out.rss.web[1] ?? rssMB(web))})`);
      }
      out.rss.web[1] = rssMB(web) ?? out.rss.web[1];
      if (Date.now() - began >= out.trace.length * 60000) out.trace.push([rssMB(web), privateMB(web)]);
      await sleep(1000);
    }
    out.elapsed = (Date.now() - began) / 1000;
    notes.stop();
    if (killed) {
      out.killed = killed;
      out.afterKill = afterKill;
      const first = notes.times.find((t) => t > killed.at);
      out.backMs = first === undefined ? null : first - killed.at;
    }
    await stream.stop();
    for (const l of load.slice(1)) await l.stop();
    load = [];
    // The last reports are given their time to reach the page.
    const settleEnd = Date.now() + 15000;
    const lastSent = stream.reports.at(-1)?.sent ?? 0;
    while (pageLost === null && isRunning(app) && Date.now() < settleEnd) {
      try {
        await records.take();
      } catch (e) {
        pageLost = e.message.split('\n')[0];
        break;
      }
      if ((records.all.genuine.at(-1) ?? 0) >= lastSent) break;
      await sleep(200);
    }
    out.alive = isRunning(app);
    out.rss.web[1] = rssMB(webProcesses(app)[0] ?? web);
    out.rss.app[1] = rssMB(app);
    out.privateWeb[1] = privateMB(webProcesses(app)[0] ?? web);
    if (!killed) {
      out.maps.web[1] = mappings(web);
      out.maps.app[1] = mappings(app);
      out.malloc.web[1] = mallocStats(web, join(home, 'window-stderr'));
      out.malloc.app[1] = mallocStats(app, join(home, 'window-stderr'));
    }
    out.probes = probes;
    out.probeSplit = probeSplit;
    out.pings = records.all.pings.concat(records.all.pingOpenMs > 1000 ? [records.all.pingOpenMs] : []);
    out.sent = stream.reports.length;
    out.refused = stream.reports.filter((r) => r.status !== 200).length;
    out.forgedSent = forged?.sent() ?? 0;
    out.forgedSeen = records.all.forged;
    out.hostileOpened = hostile?.opened() ?? 0;
    out.pageLost = pageLost;
    out.notifications = criticalNotesIn(notifyLog) - notesBefore;
    if (pageLost === null || killed) {
      // Reports sent while the page was away after a kill have nobody to hear them: those are
      // counted apart.
      // Where the page could not be watched again after a kill, the reports before the kill
      // are counted (each delivered once a genuine event reached the page after it).
      const away = killed ? stream.reports.filter((r) => r.sent >= killed.at && r.sent < (killed.back ?? Infinity)) : [];
      const counted = stream.reports.filter((r) => !away.includes(r));
      const d = deliveries(counted, records.all.genuine, { until: killed && !killed.back ? killed.at - 5000 : Date.now(), settleMs: 0 });
      out.delays = d.delays;
      out.lost = d.lost.length;
      out.away = away.length;
    }
  } catch (e) {
    out.error = e.message.split('\n')[0];
  } finally {
    for (const l of load) await l.stop?.();
    if (app !== null && out.alive === undefined) out.alive = isRunning(app);
    await endRun({ driver, session, binary, ms: 20000 }).catch(() => {});
    if (attached) await attached.driver.stop().catch(() => {});
    const statusFile = join(home, 'app-status');
    out.exit = existsSync(statusFile) ? readFileSync(statusFile, 'utf8').trim() : null;
    const stderr = existsSync(join(home, 'window-stderr')) ? readFileSync(join(home, 'window-stderr'), 'utf8') : '';
    out.jsHeap = { settle: jsHeapCollections(stderr.slice(0, out.gcFrom ?? 0)), run: jsHeapCollections(stderr.slice(out.gcFrom ?? 0)) };
    const lines = stderr.split('\n').filter((l) => l && !l.includes('[GC<') && !l.startsWith('GC END'));
    out.crashLines = lines.filter((l) => /web process ended|crash|trap/i.test(l)).slice(0, 5);
    if (out.exit !== null && out.exit !== '0') out.crashLines.push(...lines.slice(-3));
    await removeHome(home).catch(() => {});
  }
  return out;
}

function judge(r) {
  const missed = [];
  if (r.error) missed.push(`the case did not run: ${r.error}`);
  if (!r.alive) missed.push(`the application died (exit status ${r.exit ?? 'unknown'})`);
  for (const p of ['web', 'app']) {
    const [a, b] = r.rss?.[p] ?? [null, null];
    if (a === null || b === null) missed.push(`no ${p} RSS at the ${a === null ? 'start' : 'end'}`);
    else if (b - a > GOALS.rssGrowthMB) missed.push(`${p} RSS grew ${(b - a).toFixed(0)} MB`);
  }
  const s99 = r.probes?.includes(null) ? Infinity : quantile(r.probes ?? [], 0.99);
  if (!r.probes?.length) missed.push('no report-to-siren measured');
  else if (s99 > GOALS.sirenP99Ms) missed.push(`report-to-siren p99 ${s99 === Infinity ? 'never' : fmt(s99)}`);
  const b99 = quantile(r.pings ?? [], 0.99);
  if (b99 === null) missed.push('no bridge round trip measured');
  else if (b99 > GOALS.bridgeP99Ms) missed.push(`bridge round trip p99 ${fmt(b99)}`);
  if (r.killed) {
    const k99 = r.afterKill.includes(null) ? Infinity : quantile(r.afterKill, 0.99);
    const back = r.killed.restored;
    if (!back) missed.push('the page was not seen again after the kill');
    else {
      if (!back.overlay) missed.push('the restored page shows no flood overlay');
      if (!back.banner) missed.push('the restored page shows no alarm banner (the flood is not unacknowledged)');
      if (back.sirenAt === null) missed.push('the restored flood did not sound within 15 s');
    }
    if (r.afterKill.length && k99 > GOALS.sirenP99Ms) missed.push(`report-to-notification after the kill p99 ${k99 === Infinity ? 'never' : fmt(k99)}`);
  }
  if (r.pageLost && !(r.killed && r.pageLost.startsWith('after the kill'))) missed.push(`the page could not be watched to the end (${r.pageLost})`);
  else if (r.lost === undefined && !r.killed) missed.push('genuine events not counted');
  else if (r.lost > GOALS.lost) missed.push(`${r.lost} genuine events lost`);
  return missed;
}

const split = (r, part) => (r.probeSplit ?? []).map((p) => p[part]).filter((x) => x !== null);

/** The slowest probe heard, split: where its time went. */
function slowest(r) {
  const all = (r.probeSplit ?? []).filter((p) => p.page !== null);
  if (!all.length) return '';
  const worst = all.reduce((a, b) => (b.page + b.siren > a.page + a.siren ? b : a));
  return ` (slowest probe: ${fmt(worst.page)} to the page, ${fmt(worst.siren)} in the page; written ${fmt(worst.written)}, answered ${fmt(worst.answered)})`;
}

function print(r, c) {
  const q = (xs, p) => (xs?.length ? quantile(xs, p) : null);
  const probes = r.probes ?? [];
  const heard = probes.filter((x) => x !== null);
  const lines = [
    `== ${r.name}: ${c.what}, ${c.seconds} s${r.elapsed !== undefined && r.elapsed + 1 < c.seconds ? ` (ended after ${Math.round(r.elapsed)} s)` : ''}`,
    `  application: ${r.alive ? 'alive' : `dead, exit status ${r.exit ?? 'unknown'}`}`,
    `  RSS web process: ${r.rss ? `${mb(r.rss.web[0])} -> ${mb(r.rss.web[1])}` : '-'}; application: ${r.rss ? `${mb(r.rss.app[0])} -> ${mb(r.rss.app[1])}` : '-'}`,
    `  before the case: RSS web process at sign-in ${mb(r.signedIn?.web ?? null)} (private ${mb(r.signedIn?.private ?? null)}), application ${mb(r.signedIn?.app ?? null)}; ` +
      `after one alarm and ${SETTLE_MS / 1000} s idle (every 30 s): ${(r.settle ?? []).map((v) => v?.toFixed(0) ?? '-').join(' ')} MB; growth from sign-in to the end: web ${r.signedIn?.web && r.rss?.web[1] ? `${(r.rss.web[1] - r.signedIn.web).toFixed(0)} MB` : '-'}`,
    `  web process private memory: ${r.privateWeb ? `${mb(r.privateWeb[0])} -> ${mb(r.privateWeb[1])}` : '-'}; each minute (RSS/private MB): ${(r.trace ?? []).map(([a, b]) => `${a?.toFixed(0) ?? '-'}/${b?.toFixed(0) ?? '-'}`).join(' ')}`,
    `  report-to-siren: p50 ${fmt(q(heard, 0.5))}, p99 ${probes.includes(null) ? 'never' : fmt(q(heard, 0.99))} (${heard.length} of ${probes.length} probes heard)`,
    `  report-to-siren, split where the event reached the page: report-to-page p50 ${fmt(q(split(r, 'page'), 0.5))}, p99 ${fmt(q(split(r, 'page'), 0.99))}; page-to-siren p50 ${fmt(q(split(r, 'siren'), 0.5))}, p99 ${fmt(q(split(r, 'siren'), 0.99))}` +
      `${slowest(r)}`,
    `  before the page: request written p50 ${fmt(q(split(r, 'written'), 0.5))}, p99 ${fmt(q(split(r, 'written'), 0.99))}; answered by the receiver p50 ${fmt(q(split(r, 'answered'), 0.5))}, p99 ${fmt(q(split(r, 'answered'), 0.99))} (from the send)`,
    `  bridge round trip: p50 ${fmt(q(r.pings, 0.5))}, p99 ${fmt(q(r.pings, 0.99))} (${r.pings?.length ?? 0} calls)`,
    `  genuine reports: ${r.sent ?? 0} sent (${r.elapsed ? ((r.sent ?? 0) / r.elapsed).toFixed(1) : '-'}/s, the stream held during probes), ${r.refused ?? 0} not answered OK, ${r.lost ?? '?'} lost` +
      `${r.away ? `, ${r.away} sent while the page was away` : ''}; report-to-page p50 ${fmt(q(r.delays, 0.5))}, p99 ${fmt(q(r.delays, 0.99))}`,
  ];
  if (r.killed) {
    const k = r.afterKill.filter((x) => x !== null);
    lines.push(
      `  after the kill: the first flood notified ${r.backMs === null ? 'never' : `${(r.backMs / 1000).toFixed(1)} s after it`}; ` +
        `report-to-notification p50 ${fmt(q(k, 0.5))}, p99 ${r.afterKill.includes(null) ? 'never' : fmt(q(k, 0.99))} (${k.length} of ${r.afterKill.length} probes notified)` +
        `${r.killed.back ? '' : '; the page was not watched after the kill, its genuine events counted up to the kill'}`,
    );
    const back = r.killed.restored;
    if (back)
      lines.push(
        `  restored flood: a new web process ${((r.killed.processAt - r.killed.at) / 1000).toFixed(1)} s after the kill, the page reached ${((back.pageAt - r.killed.at) / 1000).toFixed(1)} s after it (${back.attached ? 'through an attached session, after 20 s of trying the first' : 'through the same session'}); ` +
          `overlay ${back.overlay ? 'shown' : 'not shown'}, banner ${back.banner ? 'shown' : 'not shown'}, siren ${back.sirenAt === null ? 'not heard in 15 s' : `heard ${((back.sirenAt - back.pageAt) / 1000).toFixed(1)} s after the page was reached`}` +
          `${back.firstSirenAt ? `, the page's first siren ${((back.firstSirenAt - r.killed.at) / 1000).toFixed(2)} s after the kill` : ''}`,
      );
  }
  if (r.maps?.web[1]) {
    lines.push(`  web process growth by mapping: ${growthByMapping(...r.maps.web)}`);
    lines.push(`  application growth by mapping: ${growthByMapping(...r.maps.app)}`);
    const ms = (x) =>
      x
        ? `${x.system.toFixed(1)} MB held, ${x.inUse.toFixed(1)} in use (largest arenas: ${x.arenas
            .slice(0, 3)
            .map((a) => `${a.n} ${a.system.toFixed(1)}/${a.inUse.toFixed(1)}`)
            .join(', ')})`
        : '-';
    lines.push(`  malloc: web process ${ms(r.malloc.web[0])} -> ${ms(r.malloc.web[1])}; application ${ms(r.malloc.app[0])} -> ${ms(r.malloc.app[1])}`);
  }
  const heap = r.jsHeap?.run;
  if (heap) {
    const full = heap.full;
    const settled = r.jsHeap.settle?.last;
    lines.push(
      `  JavaScript heap (the engine's log of its collections): ${full.length} full and ${heap.eden} eden collections in the case; ` +
        (full.length ? `after each full one ${full[0].toFixed(1)} MB first, ${full.at(-1).toFixed(1)} MB last (${Math.min(...full).toFixed(1)}–${Math.max(...full).toFixed(1)})` : 'no full one') +
        `; largest before a collection ${heap.peak.toFixed(1)} MB; after the settle's last collection ${settled ? `${settled.after.toFixed(1)} MB (${settled.kind})` : '-'}`,
    );
  }
  for (const t of r.killed?.restored?.timeline ?? []) lines.push(`  reload: ${t}`);
  if (c.forged) lines.push(`  forged reports: ${r.forgedSent} answered, ${r.forgedSeen} reached the page`);
  if (c.hostile) lines.push(`  hostile connections: ${r.hostileOpened} opened`);
  lines.push(`  critical notifications: ${r.notifications ?? '-'}`);
  for (const n of r.notes) lines.push(`  note: ${n}`);
  for (const l of r.crashLines ?? []) lines.push(`  window: ${l}`);
  const missed = judge(r);
  lines.push(missed.length ? `  GOALS MISSED: ${missed.join('; ')}` : '  every goal met');
  console.log(lines.join('\n'));
  return missed.length === 0;
}

const names = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(CASES);
let ok = true;
for (const n of names) {
  const c = CASES[n];
  if (!c) throw new Error(`no case "${n}" (cases: ${Object.keys(CASES).join(', ')})`);
  const r = await runCase(n, c);
  ok = print(r, c) && ok;
}
process.exit(ok ? 0 : 1);
