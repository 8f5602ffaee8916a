// Flood reports under load, for the real window and its web-hook receiver (127.0.0.1:3030):
// a stream of genuine reports at a set rate, callers sending forged reports (a wrong `k`, a
// fresh one on each, so no two of them are alike), hostile connections that idle or trickle
// a request head, and what the page saw of them (recorded in the page by `instrumentFloods`).
// Used by bench/flood_soak and tests/e2e/floodSoak.window.test.mjs. Loopback only.
import { readFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { connect } from 'node:net';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';

const HOST = '127.0.0.1';
const PORT = 3030;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * One POST of a flood report; answers the HTTP status (0 when it failed). `stamps.written` is
 * set when the whole request was handed to the kernel.
 */
function post(path, agent, stamps = null) {
  return new Promise((resolve) => {
    const req = request({ host: HOST, port: PORT, method: 'POST', path, agent, headers: { 'content-length': 2 } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
      res.on('error', () => resolve(0));
    });
    req.setTimeout(30_000, () => req.destroy());
    req.on('error', () => resolve(0));
    if (stamps) req.once('finish', () => void (stamps.written = Date.now()));
    req.end('{}');
  });
}

/**
 * Genuine reports of vessel `vid` with its secret `k`, `perSecond` of them, each on a fresh
 * connection as a sensor sends them, each on its own schedule (a slow answer does not hold
 * the next report back). `reports` holds { sent, answered, status } per report (Date.now()).
 * `hold()` stops new reports until `resume()`; `send()` sends one now.
 */
export function genuineStream({ vid, k, perSecond }) {
  const path = `/api/webhook/flood?vid=${encodeURIComponent(vid)}&k=${encodeURIComponent(k)}`;
  const reports = [];
  let timer = null;
  let held = 0;
  const inFlight = new Set();
  const send = () => {
    const r = { sent: Date.now(), written: null, answered: null, status: null };
    reports.push(r);
    const p = post(path, false, r).then((status) => {
      r.status = status;
      r.answered = Date.now();
    });
    inFlight.add(p);
    p.finally(() => inFlight.delete(p));
    return p;
  };
  return {
    reports,
    send,
    start() {
      if (perSecond <= 0 || timer) return;
      const every = 1000 / perSecond;
      let next = Date.now();
      const tick = () => {
        const now = Date.now();
        // Reports missed while held (or while this process was slow) are not sent in a burst.
        if (next < now - every) next = now;
        if (!held) send();
        next += every;
        timer = setTimeout(tick, Math.max(0, next - Date.now()));
      };
      tick();
    },
    hold: () => void (held += 1),
    resume: () => void (held = Math.max(0, held - 1)),
    async stop() {
      clearTimeout(timer);
      timer = null;
      await Promise.all([...inFlight]);
    },
  };
}

/**
 * `callers` callers, each on a keep-alive connection of its own, sending forged reports of
 * vessel `vid` one after another (a fresh wrong `k` on each), with `pauseMs` between two of
 * one caller's reports (0: flat out). `sent()` counts the reports answered. The callers run
 * on a thread of their own, as an attacker runs on a machine of its own: flat out they keep
 * an event loop busy, and the genuine reports and the page's watch must not wait behind them.
 */
export function forgedCallers({ vid, callers, pauseMs = 0 }) {
  const count = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(new URL(import.meta.url), { workerData: { forged: { vid, callers, pauseMs, count } } });
  const done = new Promise((resolve, reject) => {
    worker.once('exit', resolve);
    worker.once('error', reject);
  });
  return {
    sent: () => Atomics.load(count, 0),
    async stop() {
      worker.postMessage('stop');
      await done;
    },
  };
}

/** The forged callers' thread (forgedCallers). */
async function runForged({ vid, callers, pauseMs, count }) {
  let running = true;
  let n = 0;
  parentPort.once('message', () => {
    running = false;
  });
  const agents = [];
  const loops = [];
  for (let c = 0; c < callers; c++) {
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    agents.push(agent);
    loops.push(
      (async () => {
        while (running) {
          n += 1;
          const status = await post(`/api/webhook/flood?vid=${encodeURIComponent(vid)}&k=forged-${c}-${n}`, agent);
          if (status) Atomics.add(count, 0, 1);
          else await sleep(50);
          if (pauseMs > 0) await sleep(pauseMs);
        }
      })(),
    );
  }
  await Promise.all(loops);
  for (const a of agents) a.destroy();
  parentPort.close();
}

if (!isMainThread && workerData?.forged) void runForged(workerData.forged);

/**
 * `count` hostile connections to the receiver: half of them connect and say nothing, half
 * trickle a request head a byte a second. Each is opened again whenever the receiver closes
 * it. `open()` counts those open now, `opened()` every connection made.
 */
export function hostileConnections({ count }) {
  let running = true;
  let open = 0;
  let opened = 0;
  const sockets = new Set();
  const HEAD = `GET /api/shelly?vid=x&event=${'y'.repeat(4000)} HTTP/1.1\r\nHost: ${HOST}\r\n`;
  function one(slow) {
    if (!running) return;
    const s = connect({ host: HOST, port: PORT });
    let timer = null;
    let at = 0;
    sockets.add(s);
    let counted = false;
    s.on('connect', () => {
      counted = true;
      open += 1;
      opened += 1;
      if (slow) {
        timer = setInterval(() => {
          if (at < HEAD.length) s.write(HEAD[at++]);
        }, 1000);
      }
    });
    s.on('data', () => {});
    s.on('error', () => {});
    s.on('close', (hadError) => {
      if (counted) open -= 1;
      counted = false;
      clearInterval(timer);
      sockets.delete(s);
      // Again, a little later, so a receiver that refuses is not spun against.
      if (running) setTimeout(() => one(slow), hadError ? 200 : 50);
    });
  }
  for (let i = 0; i < count; i++) one(i % 2 === 1);
  return {
    open: () => open,
    opened: () => opened,
    stop() {
      running = false;
      for (const s of sockets) s.destroy();
    },
  };
}

// In the page: the time (Date.now()) of every square-wave oscillator started (the siren is
// a square wave, web/core/alarm/synth.ts), of every "flood-alarm" event the page received
// with the vessel's secret, the count of the others, and a native round trip (`local_ipv4s`)
// every `pingMs`, timed in the page. The page's code is not changed; the records are taken
// and emptied by `takeFloodRecords`. A reloaded page needs it again.
export async function instrumentFloods(session, { secret, pingMs = 250 }) {
  await session.execAsync(
    `const [secret, pingMs, done] = arguments;
     const rec = (window.__qbSoak = { square: [], genuine: [], forged: 0, pings: [], pingSince: null, pingsSent: 0 });
     const start = OscillatorNode.prototype.start;
     OscillatorNode.prototype.start = function (...args) {
       if (this.type === 'square') rec.square.push(Date.now());
       return start.apply(this, args);
     };
     setInterval(() => {
       if (rec.pingSince !== null) return;
       rec.pingSince = performance.now();
       rec.pingsSent += 1;
       window.__QB_IPC__.invoke('local_ipv4s', {}).then(() => {}, () => {}).finally(() => {
         rec.pings.push(performance.now() - rec.pingSince);
         rec.pingSince = null;
       });
     }, pingMs);
     window.__QB_IPC__
       .listen('flood-alarm', (e) => {
         if (e && e.payload && e.payload.k === secret) rec.genuine.push(Date.now());
         else rec.forged += 1;
       })
       .then(() => done(true));`,
    [secret, pingMs],
  );
}

/**
 * What the page recorded since the last call: { square, genuine, forged, pings } (times in
 * ms since the epoch, round trips in ms), and `pingOpenMs`, how long the round trip under way
 * has waited.
 */
export function takeFloodRecords(session) {
  return session.exec(`
    const r = window.__qbSoak;
    const out = { square: r.square, genuine: r.genuine, forged: r.forged, pings: r.pings,
                  pingOpenMs: r.pingSince === null ? 0 : performance.now() - r.pingSince };
    r.square = []; r.genuine = []; r.forged = 0; r.pings = [];
    return out;`);
}

/**
 * Gathers the page's records over a run (`take()` adds what the page recorded since;
 * `use(session)` reads a page reached through another session from then on).
 */
export function floodRecords(session) {
  const all = { square: [], genuine: [], forged: 0, pings: [], pingOpenMs: 0 };
  return {
    all,
    use(s) {
      session = s;
    },
    async take() {
      const r = await takeFloodRecords(session);
      all.square.push(...r.square);
      all.genuine.push(...r.genuine);
      all.forged += r.forged;
      all.pings.push(...r.pings);
      all.pingOpenMs = r.pingOpenMs;
      return r;
    },
  };
}

/**
 * Which genuine reports reached the page. The event queue merges a report with one alike that
 * is still waiting, so a report counts as delivered when the page received a genuine event at
 * or after the report was sent; its delay is the time to the first such event. Answers
 * { delays, lost } (`lost` the reports with none; only reports sent at least `settleMs` before
 * the last record count, so a run's last reports have their time to arrive).
 */
export function deliveries(reports, genuine, { until = Date.now(), settleMs = 10_000 } = {}) {
  const got = [...genuine].sort((a, b) => a - b);
  const delays = [];
  const lost = [];
  let j = 0;
  for (const r of [...reports].sort((a, b) => a.sent - b.sent)) {
    if (r.sent > until - settleMs) continue;
    while (j < got.length && got[j] < r.sent) j++;
    if (j < got.length) delays.push(got[j] - r.sent);
    else lost.push(r);
  }
  return { delays, lost };
}

/** The `q` quantile (0..1) of `xs`, or null when there are none. */
export function quantile(xs, q) {
  if (xs.length === 0) return null;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(q * s.length) - 1))];
}

/** Waits (up to `ms`) until every genuine report sent so far reached the page (`records.take()` polled). */
export async function awaitCovered(stream, records, ms) {
  const end = Date.now() + ms;
  for (;;) {
    await records.take();
    const last = stream.reports.at(-1);
    const newest = records.all.genuine.at(-1) ?? 0;
    const pending = stream.reports.some((r) => r.answered === null);
    if (!last || (!pending && newest >= last.sent)) return true;
    if (Date.now() > end) return false;
    await sleep(100);
  }
}

/**
 * One report-to-siren measurement while `stream` runs: the stream is held, the reports on
 * their way are let reach the page, the alarm is acknowledged (`acknowledge(session)`, again
 * if a late report raised it anew), one genuine report is sent and the time to the next
 * square-wave start in the page is answered (ms; null when none came within `ms`), with
 * `pageMs`, the part of it until the report's event reached the page (the receiver and the
 * native queue; the rest is the page's own work), `writtenMs`, until the request was handed
 * to the kernel (this process's own turn), and `answeredMs`, until the receiver answered it.
 * The stream resumes whatever happens.
 */
export async function sirenProbe({ session, stream, records, acknowledge, overlayShown, ms = 15_000 }) {
  stream.hold();
  try {
    if (!(await awaitCovered(stream, records, ms))) return { ms: null, why: 'reports on their way did not reach the page' };
    for (let i = 0; i < 5 && (await overlayShown(session)); i++) {
      await acknowledge(session);
      await awaitCovered(stream, records, ms);
    }
    await records.take();
    const squaresBefore = records.all.square.length;
    const sent = Date.now();
    const answer = stream.send();
    const report = stream.reports.at(-1);
    const end = Date.now() + ms;
    while (Date.now() < end) {
      await records.take();
      const next = records.all.square.slice(squaresBefore).find((t) => t >= sent);
      if (next !== undefined) {
        await answer;
        // The page's flood listener runs before this run's own, and starts the siren within
        // the event's delivery: an event stamped after its siren reached the page at the siren.
        const reached = records.all.genuine.find((t) => t >= sent);
        return {
          ms: next - sent,
          pageMs: reached === undefined ? null : Math.min(reached, next) - sent,
          writtenMs: report.written === null ? null : report.written - sent,
          answeredMs: report.answered === null ? null : report.answered - sent,
        };
      }
      await sleep(20);
    }
    return { ms: null, why: `no siren within ${ms / 1000} s of a report` };
  } finally {
    stream.resume();
  }
}

/** VmRSS of process `pid` in MB (null once it is gone). */
export function rssMB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : null;
  } catch {
    return null;
  }
}
