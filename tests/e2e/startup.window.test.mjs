// The page's start-up in the real executable's window (Xvfb, WebKitWebDriver): the same
// entry module as in a browser mounts the root frame under the shell's content security
// policy, removes the retired key, runs the local-polling migration and shows the signed-out
// screen. Run inside a private network namespace (tests/run.d/40-e2e-window.sh): the page asks
// for its web fonts, and there that request fails locally.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { applicationPid, endRun, isRunning, openWindow, removeHome, waitFor } from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

let driver;
let session;
let home;

const bodyText = () => session.exec('return document.body.innerText');

async function waitSignedOut() {
  await waitFor(
    async () => (await bodyText()).includes('Sign in to access your vessels.'),
    undefined,
    'the signed-out screen',
  );
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-startup-'));
  ({ driver, session } = await openWindow({ binary, home, bridge: false }));
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

describe('start-up in the shell window', () => {
  it('mounts the root frame once and shows the signed-out screen with the demo offer', async () => {
    await waitSignedOut();
    const text = await bodyText();
    assert.ok(!text.includes('App Error'), text);
    assert.ok(text.includes('🎬 Try the live demo — no sign-up'), text);
    await waitFor(async () => (await bodyText()).includes('Quaybright Login'), undefined, 'the sign-in form');
    assert.equal(await session.exec('return typeof window._reactRoot?.render'), 'function');
    assert.equal(await session.exec('return document.getElementById("root").childElementCount'), 1);
  });

  it('removes the retired key and turns local polling on for a stored gateway on the next start', async () => {
    await session.exec(`
      localStorage.setItem('lt_sync_cloud', 'true');
      localStorage.setItem('lt_gateway_ip', '192.168.1.20');
      localStorage.removeItem('lt_is_local_polling');
      location.reload();`);
    await waitFor(() => session.exec('return document.readyState === "complete"'), undefined, 'the reloaded page');
    await waitSignedOut();
    assert.deepEqual(
      await session.exec(`return [localStorage.getItem('lt_sync_cloud'), localStorage.getItem('lt_is_local_polling')]`),
      [null, 'true'],
    );
  });
});

// Last: it closes the window.
describe('the end of a session', () => {
  it('closing the window ends the application, while the driver still runs', async () => {
    const pid = applicationPid(driver, binary);
    assert.ok(pid && isRunning(pid), 'the application runs');
    assert.deepEqual(await session.closeWindow(), []);
    await waitFor(() => !isRunning(pid), undefined, 'the application to end');
  });
});
