// A night of alarms in the real window, compressed: local mode's window (QB_BINARY, started
// through QB_SOAK_WRAPPER, which records its exit status), the plain build or the one under
// AddressSanitizer and UndefinedBehaviorSanitizer (QB_SOAK_BUILD names which), signed in as
// local mode's crew account, with its own fake hub on 127.0.0.1:8722, a fake LinkTap gateway
// on 127.0.0.2:80 and a server on 127.0.0.3:8080 that holds each answer as long as it is asked
// to. For QB_SOAK_SECONDS (120 unless set) genuine reports arrive QB_SOAK_RATE a second (1
// unless set) beside QB_SOAK_FORGED callers sending forged reports (8 unless set, a fresh
// wrong key on each, QB_SOAK_FORGED_PAUSE_MS between two of one caller's), while every 20 s
// the test switches views, sends LAN requests whose answers are held 0-25 s, stops and starts
// the hub, has local mode stop and start the fake cloud, and acknowledges the alarm and times
// one genuine report to the siren and the desktop's notification service (a recorder on a
// private session bus, its calls in QB_NOTIFY_LOG). Every genuine report must reach the page,
// every probe the siren and the notification service, the bridge must keep answering, the web
// process's memory (and, with QB_SOAK_APP_RSS=1, the application's) must not grow without
// bound, and the application must live to the end. The bounds are generous: this run sees a
// dead window, a lost flood or runaway memory, not speed (bench/flood_soak measures that).
// Run by tests/run.d/58-flood-soak.sh, which checks the exit status and the sanitizer's reports.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid, endRun, isRunning, removeHome, WAIT_LIMIT_MS, waitFor } from './webdriver.mjs';
import {
  acknowledgeWithOneClick,
  clickButton,
  criticalNotes as criticalNotesIn,
  floodLayer,
  openValveWindow,
  putGatewayConfig as putGateway,
  startFakeHub,
  startStandIn,
  webProcesses,
} from './floodWindowKit.mjs';
import {
  deliveries,
  floodRecords,
  forgedCallers,
  genuineStream,
  instrumentFloods,
  rssMB,
  sirenProbe,
} from './floodLoad.mjs';

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} must be set (tests/run.d/58-flood-soak.sh sets it)`);
  return v;
};
const binary = env('QB_BINARY');
const wrapper = env('QB_SOAK_WRAPPER');
const notifyLog = env('QB_NOTIFY_LOG');
const hubKey = env('QB_LOCAL_HUB_KEY');
const standinsPid = Number(env('QB_LOCAL_STANDINS_PID'));
const EMAIL = env('QB_LOCAL_CREW_EMAIL');
const PASSWORD = env('QB_LOCAL_CREW_PASSWORD');
const BUILD = process.env.QB_SOAK_BUILD || 'local-mode';
const SOAK_MS = Number(process.env.QB_SOAK_SECONDS || 120) * 1000;
const RATE = Number(process.env.QB_SOAK_RATE || 1);
const FORGED = Number(process.env.QB_SOAK_FORGED ?? 8);
const FORGED_PAUSE_MS = Number(process.env.QB_SOAK_FORGED_PAUSE_MS ?? 100);
const CHECK_APP_RSS = process.env.QB_SOAK_APP_RSS === '1';
const FLOOD_EVERY_MS = 20_000;
const ROUNDS = Math.max(1, Math.floor(SOAK_MS / FLOOD_EVERY_MS) - 1);
// Growth allowed per genuine report: a page that kept each report's sound graph and alert
// grew 6-8 MB a report. What this soak still grows (about 1.2 MB a report, most of it over
// the views it opens and closes, not over the reports) sits well below the bound; a date
// formatter made for each time shown cost about 3 MB per flood drawn, which the page's unit
// tests catch. QB_SOAK_RSS_GROWTH_MB sets a total instead.
const RSS_PER_REPORT_MB = 3;
const RSS_GROWTH_MB = process.env.QB_SOAK_RSS_GROWTH_MB ? Number(process.env.QB_SOAK_RSS_GROWTH_MB) : null;

const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const VALVE = 'LT-HARBOUR-01';
const CLOUD = 'http://127.0.0.1:8787';
const GW_ID = 'GW-HARBOUR';
const GW_HOST = '127.0.0.2';
const HOLD_HOST = '127.0.0.3';
const HOLD_PORT = 8080;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let driver;
let session;
let home;
let hub;
let gateway;
let holder;
let app;

const startHub = () => startFakeHub({ vid: VID, memberKey: hubKey, valve: VALVE });

/** The vessel's gateway in its cloud document (again after the cloud is started afresh). */
const putGatewayConfig = () => putGateway(CLOUD, VID, { ip: GW_HOST, id: GW_ID });

async function cloudAnswers() {
  try {
    return (await fetch(`${CLOUD}/__fake/requests`)).ok;
  } catch {
    return false;
  }
}

/** Local mode stops the fake cloud and starts it again, seeded afresh. */
async function restartCloud() {
  process.kill(standinsPid, 'SIGUSR2');
  await waitFor(async () => !(await cloudAnswers()), WAIT_LIMIT_MS, 'the fake cloud to stop');
  await waitFor(cloudAnswers, WAIT_LIMIT_MS, 'the fake cloud to start again');
  await putGatewayConfig();
}

const criticalNotes = () => criticalNotesIn(notifyLog);

/** LAN requests whose answers the holding server keeps back for the given times. */
function sendHeld(delays) {
  return session.exec(
    `window.__qbHeld = window.__qbHeld || { sent: 0, settled: 0 };
     for (const ms of arguments[0]) {
       window.__qbHeld.sent += 1;
       window.__QB_IPC__.invoke('lan_http_request', { url: 'http://${HOLD_HOST}:${HOLD_PORT}/hold?ms=' + ms, timeoutMs: 40000 })
         .then(() => {}, () => {})
         .finally(() => (window.__qbHeld.settled += 1));
     }
     return window.__qbHeld.sent;`,
    [delays],
  );
}

const VIEWS = [
  { tab: 'Vessel', section: 'Dashboard' },
  { tab: 'Community' },
  { tab: 'Trips' },
  { tab: 'Vessel', section: 'Water' },
];

async function show({ tab, section }) {
  await clickButton(session, 'nav.tabbar button', tab);
  if (section) await clickButton(session, 'nav[aria-label="Vessel sections"] button', section);
}

before(async () => {
  holder = createServer((req, res) => {
    const ms = Math.min(25_000, Number(new URL(req.url, 'http://x').searchParams.get('ms')) || 0);
    setTimeout(() => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end(`held ${ms}`);
    }, ms);
  });
  await new Promise((r) => holder.listen(HOLD_PORT, HOLD_HOST, r));
  gateway = startStandIn('the fake gateway', [
    'tests/fakes/linktap/main.ts', '--host', GW_HOST, '--port', '80', '--gw-id', GW_ID, '--valve', `${VALVE}=Fresh water`,
  ]);
  hub = startHub();
  await Promise.all([gateway.ready, hub.ready]);
  await putGatewayConfig();

  home = mkdtempSync(join(tmpdir(), 'qb-soak-'));
  // Started through the wrapper, which records the application's exit status.
  ({ driver, session } = await openValveWindow({ binary: wrapper, home, email: EMAIL, password: PASSWORD, secret: SECRET }));
  app = applicationPid(driver, binary);
  assert.ok(app, 'the application runs');
  await instrumentFloods(session, { secret: SECRET });
});

after(async () => {
  // Ending the session closes the window; the application must then end by itself.
  const ended = await endRun({ driver, session, binary, ms: WAIT_LIMIT_MS });
  await hub?.stop();
  await gateway?.stop();
  holder?.closeAllConnections?.();
  await new Promise((r) => (holder ? holder.close(r) : r()));
  if (home) await removeHome(home);
  assert.ok(ended, 'the application ended by itself when its window closed');
});

describe(`a night of alarms (${BUILD} build)`, () => {
  it(`for ${SOAK_MS / 1000} s, ${RATE} genuine report(s) a second beside ${FORGED} forged callers: every flood is heard and notified, memory stays bounded, and the application lives`, async () => {
    const [web] = webProcesses(app);
    assert.ok(web, 'the page has a web process');
    // Painted through GL on Mesa's software renderer, this page's web process holds about
    // 150 MB more; without a GPU the window has its web processes paint on the processor.
    if (!existsSync('/dev/dri') || !readdirSync('/dev/dri').some((n) => n.startsWith('renderD'))) {
      const webEnv = readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
      assert.ok(webEnv.includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'), 'the web process paints on the processor');
    }
    const rss0 = { web: rssMB(web), app: rssMB(app) };
    const records = floodRecords(session);
    const stream = genuineStream({ vid: VID, k: SECRET, perSecond: RATE });
    const forged = forgedCallers({ vid: VID, callers: FORGED, pauseMs: FORGED_PAUSE_MS });
    stream.start();
    const end = Date.now() + SOAK_MS;
    let round = 0;
    let hubUp = true;
    const sirens = [];
    try {
      // The soak's time, and at least its floods however slowly the machine runs them.
      while (Date.now() < end || round < ROUNDS) {
        const began = Date.now();
        round += 1;
        await show(VIEWS[round % VIEWS.length]);
        await sendHeld([0, Math.floor(Math.random() * 25_000), 25_000]);
        if (round % 3 === 0) {
          if (hubUp) await hub.stop();
          else {
            hub = startHub();
            await hub.ready;
          }
          hubUp = !hubUp;
        }
        if (round % 5 === 0) await restartCloud();

        // The alarm acknowledged with one click, then one genuine report to the siren; the
        // alarm it raises is left sounding (its repeats and the reports after it) until the
        // next round.
        const notes = criticalNotes();
        const probe = await sirenProbe({
          session,
          stream,
          records,
          acknowledge: acknowledgeWithOneClick,
          overlayShown: async (s) => (await floodLayer(s)).overlay !== null,
          ms: WAIT_LIMIT_MS,
        });
        assert.notEqual(probe.ms, null, `flood ${round}: ${probe.why}`);
        sirens.push(probe.ms);
        await waitFor(() => criticalNotes() > notes, WAIT_LIMIT_MS, `the notification for flood ${round}`);
        await waitFor(async () => (await floodLayer(session)).overlay, WAIT_LIMIT_MS, `the overlay for flood ${round}`);
        assert.ok(isRunning(app), `the application is alive after flood ${round}`);
        const { pingOpenMs } = await records.take();
        // A native call still unanswered after the wait bound is one that never will be.
        assert.ok(pingOpenMs < WAIT_LIMIT_MS, `a native call from the page has waited ${Math.round(pingOpenMs / 1000)} s for its answer`);
        await sleep(Math.max(0, FLOOD_EVERY_MS - (Date.now() - began)));
      }
    } finally {
      await stream.stop();
      await forged.stop();
    }
    // The last reports are given their time to reach the page.
    const last = stream.reports.at(-1)?.sent ?? 0;
    await waitFor(async () => {
      await records.take();
      return (records.all.genuine.at(-1) ?? 0) >= last;
    }, WAIT_LIMIT_MS, 'the last genuine report to reach the page');
    const { lost } = deliveries(stream.reports, records.all.genuine, { settleMs: 0 });
    const refused = stream.reports.filter((r) => r.status !== 200).length;
    console.log(
      `flood soak, ${BUILD} build: ${stream.reports.length} genuine reports, ${forged.sent()} forged (${records.all.forged} reached the page), ` +
        `${round} probes, report-to-siren up to ${Math.max(...sirens)} ms, ${records.all.pings.length} native calls, ` +
        `RSS web ${rss0.web?.toFixed(0)} -> ${rssMB(web)?.toFixed(0)} MB, application ${rss0.app?.toFixed(0)} -> ${rssMB(app)?.toFixed(0)} MB`,
    );
    assert.equal(refused, 0, `${refused} genuine reports were not answered OK`);
    assert.deepEqual(lost.map((r) => new Date(r.sent).toISOString()), [], 'every genuine report reached the page');
    assert.ok(isRunning(app) && applicationPid(driver, binary) === app, 'the same application ran throughout');
    assert.deepEqual(webProcesses(app), [web], 'the same web process showed the page throughout');
    const growthLimit = RSS_GROWTH_MB ?? RSS_PER_REPORT_MB * Math.max(1, stream.reports.length);
    const grown = rssMB(web) - rss0.web;
    assert.ok(
      grown <= growthLimit,
      `the web process grew ${grown.toFixed(0)} MB in ${SOAK_MS / 1000} s over ${stream.reports.length} genuine reports (bound ${growthLimit.toFixed(0)} MB)`,
    );
    if (CHECK_APP_RSS) {
      const appGrown = rssMB(app) - rss0.app;
      assert.ok(appGrown <= growthLimit, `the application grew ${appGrown.toFixed(0)} MB in ${SOAK_MS / 1000} s`);
    }
    // Every held answer came back to the page.
    await waitFor(
      () => session.exec('return window.__qbHeld.settled === window.__qbHeld.sent'),
      WAIT_LIMIT_MS,
      'every held request to be answered',
    );
  });
});
