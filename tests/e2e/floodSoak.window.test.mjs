// A night of alarms in the real window, compressed: the local-mode window built under
// AddressSanitizer and UndefinedBehaviorSanitizer (QB_BINARY, started through QB_SOAK_WRAPPER, which records its exit
// status), signed in as local mode's crew account, with its own fake hub on 127.0.0.1:8722,
// a fake LinkTap gateway on 127.0.0.2:80 and a server on 127.0.0.3:8080 that holds each
// answer as long as it is asked to. For QB_SOAK_SECONDS (300 unless set) a flood is reported
// every 20 s while the test switches views, sends LAN requests whose answers are held 0-25 s,
// stops and starts the hub and has local mode stop and start the fake cloud. Every flood must
// reach the siren and the desktop's notification service (a recorder on a private session
// bus, its calls in QB_NOTIFY_LOG), and the application must live to the end. Run by
// tests/run.d/58-flood-soak.sh, which checks the exit status and the sanitizer's reports.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid, endRun, isRunning, removeHome, waitFor } from './webdriver.mjs';
import {
  acknowledgeWithOneClick,
  clickButton,
  criticalNotes as criticalNotesIn,
  floodLayer,
  openValveWindow,
  putGatewayConfig as putGateway,
  sirenStarts,
  startFakeHub,
  startStandIn,
} from './floodWindowKit.mjs';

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
const SOAK_MS = Number(process.env.QB_SOAK_SECONDS || 300) * 1000;
const FLOOD_EVERY_MS = 20_000;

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
  await waitFor(async () => !(await cloudAnswers()), 15000, 'the fake cloud to stop');
  await waitFor(cloudAnswers, 60000, 'the fake cloud to start again');
  await putGatewayConfig();
}

const criticalNotes = () => criticalNotesIn(notifyLog);

async function reportFlood() {
  const res = await fetch(`http://127.0.0.1:3030/api/webhook/flood?vid=${VID}&k=${SECRET}`, { method: 'POST', body: '{}' });
  assert.equal(res.status, 200);
  assert.equal(await res.text(), 'OK');
}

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
});

after(async () => {
  // Ending the session closes the window; the application must then end by itself.
  const ended = await endRun({ driver, session, binary, ms: 20000 });
  await hub?.stop();
  await gateway?.stop();
  holder?.closeAllConnections?.();
  await new Promise((r) => (holder ? holder.close(r) : r()));
  if (home) await removeHome(home);
  assert.ok(ended, 'the application ended by itself when its window closed');
});

describe('a night of alarms', () => {
  it(`for ${SOAK_MS / 1000} s every flood is heard and notified, and the application lives`, async () => {
    const end = Date.now() + SOAK_MS;
    let round = 0;
    let hubUp = true;
    while (Date.now() < end) {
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

      const siren = await sirenStarts(session);
      const notes = criticalNotes();
      await reportFlood();
      await waitFor(async () => (await sirenStarts(session)) > siren, 15000, `the siren for flood ${round}`);
      await waitFor(() => criticalNotes() > notes, 15000, `the notification for flood ${round}`);
      await waitFor(async () => (await floodLayer(session)).overlay, 15000, `the overlay for flood ${round}`);
      // Every other flood is left for its repeats to sound until the next one.
      if (round % 2 === 0) await acknowledgeWithOneClick(session);
      assert.ok(isRunning(app), `the application is alive after flood ${round}`);
      await sleep(Math.max(0, FLOOD_EVERY_MS - (Date.now() - began)));
    }
    // Every held answer came back to the page.
    await waitFor(
      () => session.exec('return window.__qbHeld.settled === window.__qbHeld.sent'),
      45000,
      'every held request to be answered',
    );
    assert.ok(isRunning(app) && applicationPid(driver, binary) === app, 'the same application ran throughout');
    assert.ok(round >= Math.floor(SOAK_MS / FLOOD_EVERY_MS) - 1, `${round} floods in ${SOAK_MS / 1000} s`);
  });
});
