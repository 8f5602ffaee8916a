// A status-page link opened in the real window while signed out: the local-mode window
// (QB_BINARY, quaybright-local) beside local mode's stand-ins. The link's token leaves the
// address at once and waits, asking the cloud nothing, until someone signs in; then it is
// redeemed once and its page goes to the desktop's own browser through shell open (a
// recording handler in this run's home, so nothing is launched). Run by
// tests/run.d/55-local-mode.sh (in a private network namespace, under xvfb-run).
import assert from 'node:assert/strict';
import { randomInt } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, installRecordingHandler, openWindow, recordedOpens, removeHome, WAIT_LIMIT_MS, waitFor } from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');

// The demo vessel of tools/localmode/standins.ts, and the fake cloud's address there.
const VID = 'v_harbour01';
const CLOUD = 'http://127.0.0.1:8787';
const VIEW_TICKET = '/api/vessel/status-page/view-ticket';
// A public link's token: 32 letters of the base-32 alphabet, this run's own.
const TOKEN = Array.from({ length: 32 }, () => 'abcdefghijklmnopqrstuvwxyz234567'[randomInt(32)]).join('');

let driver;
let session;
let home;

const bodyText = () => session.exec('return document.body.innerText');
const ticketRequests = async () => {
  const { requests } = await (await fetch(`${CLOUD}/__fake/requests`)).json();
  return requests.filter((r) => r.path === VIEW_TICKET);
};

before(async () => {
  const put = await fetch(`${CLOUD}/__fake/doc`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: `statusPages/${VID}`, data: { token: TOKEN, audiences: { name: { public: true } } } }),
  });
  assert.equal(put.status, 200);

  home = mkdtempSync(join(tmpdir(), 'qb-statuspage-'));
  installRecordingHandler(home);
  ({ driver, session } = await openWindow({ binary, home, bridge: false }));
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

describe('a status-page link', () => {
  it('opened signed out waits for the sign-in, then its page goes to shell open', async () => {
    const demo = '🎬 Try the live demo — no sign-up';
    const demoOffered = () =>
      session.exec(`return [...document.querySelectorAll('button')].some((b) => b.textContent === arguments[0] && !b.disabled)`, [demo]);
    await waitFor(demoOffered, WAIT_LIMIT_MS, 'the signed-out start page');

    // The page left behind must end, not wait suspended for a way back: suspended, it could
    // keep the identity client's storage busy, and the new page would never hear who is
    // signed in ("Still trying to sign you in…").
    await session.exec(`addEventListener('pagehide', (e) => sessionStorage.setItem('qb_test_left_kept', String(e.persisted)))`);
    await session.exec(`location.assign('qb://localhost/?statuspage=' + arguments[0])`, [TOKEN]);
    await waitFor(
      () => session.exec(`return document.readyState === "complete" && sessionStorage.getItem('qb_pending_statuspage_token')`).then((t) => t === TOKEN),
      WAIT_LIMIT_MS,
      'the token parked after the reload',
    );
    assert.equal(await session.exec(`return sessionStorage.getItem('qb_test_left_kept')`), 'false', 'the page left was kept suspended');
    await waitFor(demoOffered, WAIT_LIMIT_MS, 'the start page again').catch(async (e) => {
      throw new Error(`${e.message}; at ${await session.exec('return location.href')} the screen shows: ${await bodyText()}`);
    });
    const href = await session.exec('return location.href');
    assert.ok(href.startsWith('qb://localhost/') && !href.includes('statuspage'), href);
    assert.deepEqual(await ticketRequests(), []);
    assert.deepEqual(recordedOpens(home), []);

    await session.exec(`[...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click()`, [demo]);
    await waitFor(() => recordedOpens(home).length > 0, WAIT_LIMIT_MS, 'the status page handed to the desktop').catch(async (e) => {
      throw new Error(`${e.message}; asked the cloud: ${JSON.stringify(await ticketRequests())}; the screen shows: ${await bodyText()}`);
    });
    const opened = recordedOpens(home);
    assert.equal(opened.length, 1, JSON.stringify(opened));
    assert.match(opened[0], /^https:\/\/share\.quorbit\.com\/s\/[a-z2-7]{32}$/);
    const asked = await ticketRequests();
    assert.deepEqual(
      asked.map((r) => [r.method, r.status, r.body?.token]),
      [['POST', 200, TOKEN]],
    );
    assert.equal(await session.exec(`return sessionStorage.getItem('qb_pending_statuspage_token')`), null);
    // The window itself stays on the application.
    assert.match(await session.exec('return location.href'), /^qb:\/\/localhost\//);
  });
});
