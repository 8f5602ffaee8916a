// The page's web process killed by its pid in the middle of a flood, in the real window: the
// local-mode window (QB_BINARY) signed in as local mode's crew account, its own fake hub on
// 127.0.0.1:8722, and desktop notifications recorded on a private session bus
// (QB_NOTIFY_LOG). The application must live on, say why the page went, load the page again
// with the flood still standing: the valve is stopped at the hub again, and a report then is
// part of that flood, not a second alarm.
// WebDriver's session ends with the web process, so after the kill the test watches only
// what leaves the window. Run by tests/run.d/58-flood-soak.sh.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid, awaitEnd, isRunning, removeHome, WAIT_LIMIT_MS, waitFor } from './webdriver.mjs';
import {
  criticalNotes as criticalNotesIn,
  floodLayer,
  hubCloses as hubClosesOf,
  openValveWindow,
  sirenStarts,
  startFakeHub,
  webProcesses,
} from './floodWindowKit.mjs';

const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} must be set (tests/run.d/58-flood-soak.sh sets it)`);
  return v;
};
const binary = env('QB_BINARY');
const notifyLog = env('QB_NOTIFY_LOG');
const hubKey = env('QB_LOCAL_HUB_KEY');
const EMAIL = env('QB_LOCAL_CREW_EMAIL');
const PASSWORD = env('QB_LOCAL_CREW_PASSWORD');

const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const VALVE = 'LT-HARBOUR-01';

let driver;
let session;
let home;
let hub;
let app;

const criticalNotes = () => criticalNotesIn(notifyLog);
const hubCloses = () => hubClosesOf(hub, VALVE);

async function reportFlood() {
  const res = await fetch(`http://127.0.0.1:3030/api/webhook/flood?vid=${VID}&k=${SECRET}`, { method: 'POST', body: '{}' });
  assert.equal(res.status, 200);
}

before(async () => {
  hub = startFakeHub({ vid: VID, memberKey: hubKey, valve: VALVE });
  await hub.ready;
  home = mkdtempSync(join(tmpdir(), 'qb-webproc-'));
  ({ driver, session } = await openValveWindow({ binary, home, email: EMAIL, password: PASSWORD, secret: SECRET }));
  app = applicationPid(driver, binary);
  assert.ok(app, 'the application runs');
});

after(async () => {
  // The session went with the web process: the application is ended by its pid.
  if (app && isRunning(app)) {
    process.kill(app, 'SIGTERM');
    await awaitEnd(app, WAIT_LIMIT_MS);
  }
  // The window reaches its stderr through the driver's. Built with the sanitizers it reports
  // undefined behaviour there (at any moment, its end included), whatever log file it is
  // given: the run fails on any report, once everything it started is stopped.
  const reports = (driver?.stderr() ?? '').match(/^.*(?:runtime error:|UndefinedBehaviorSanitizer|AddressSanitizer).*$/gm) ?? [];
  await driver?.stop();
  await hub?.stop();
  if (home) await removeHome(home);
  assert.deepEqual(reports, [], 'the sanitizers reported nothing');
});

describe('the web process ending during a flood', () => {
  it('killed by its pid: the application lives, the page comes back with the flood, which stops the valve again', async () => {
    const notes = criticalNotes();
    await reportFlood();
    await waitFor(async () => (await floodLayer(session)).overlay, WAIT_LIMIT_MS, 'the flood overlay');
    await waitFor(async () => (await sirenStarts(session)) > 0, WAIT_LIMIT_MS, 'the siren');
    await waitFor(() => criticalNotes() > notes && hubCloses() === 1, WAIT_LIMIT_MS, 'the notification and the stop');

    const [web] = webProcesses(app);
    assert.ok(web, 'the page has a web process');
    process.kill(web, 'SIGKILL');
    await waitFor(() => {
      const now = webProcesses(app);
      return now.length > 0 && !now.includes(web);
    }, WAIT_LIMIT_MS, 'a new web process for the page');
    await waitFor(
      () => driver.stderr().includes("quaybright: the page's web process ended because it crashed; loading the page again"),
      WAIT_LIMIT_MS,
      'the application to say why the page went',
    );

    // The page signs in again from its storage, and the flood it had comes back with it,
    // still unacknowledged: its valve is told to stop again without a new report, and a
    // report now joins that flood, so it is no second alarm.
    const notesBefore = criticalNotes();
    await waitFor(() => hubCloses() >= 2, WAIT_LIMIT_MS, 'the flood brought back with the page to stop the valve again');
    await reportFlood();
    await new Promise((r) => setTimeout(r, 5000));
    assert.equal(criticalNotes(), notesBefore, 'a report during the flood brought back is not a second alarm');
    assert.ok(isRunning(app), 'the application survived');
    assert.equal(applicationPid(driver, binary), app);
  });
});
