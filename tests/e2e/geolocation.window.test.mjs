// The page's navigator.geolocation in the real window, under Xvfb through WebKitWebDriver:
// the shell allows WebKit's permission request for the embedded page and answers the
// geolocation manager from the location broker, here on the scripted provider
// (QB_LOCATION_SCRIPT), one application run per script. Run by
// tests/run.d/42-geolocation-window.sh; QB_BINARY names the executable.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';

import { endRun, openWindow, removeHome } from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

// The page's own call: high accuracy, a 15 s limit, cached positions up to 60 s old.
const GET_POSITION = `
  const done = arguments[arguments.length - 1];
  navigator.geolocation.getCurrentPosition(
    (p) => done({ lat: p.coords.latitude, lon: p.coords.longitude, acc: p.coords.accuracy }),
    (e) => done({ code: e.code, message: e.message }),
    { enableHighAccuracy: true, timeout: 15000, maximumAge: 60000 });`;

// Runs `body` with a session on an application whose location service is `script`.
async function withWindow(script, body) {
  const home = mkdtempSync(join(tmpdir(), 'qb-geo-'));
  let driver;
  let session;
  try {
    ({ driver, session } = await openWindow({ binary, home, env: { QB_LOCATION_SCRIPT: script } }));
    await body(session);
  } finally {
    await endRun({ driver, session, binary });
    await removeHome(home);
  }
}

describe('navigator.geolocation in the window', () => {
  it('gets the fix the location service gives, as macos_current_position does', async () => {
    await withWindow('fix 59.9085 10.7365 12; fix 59.91 10.74 -1', async (session) => {
      const got = await session.execAsync(GET_POSITION);
      assert.deepEqual(got, { lat: 59.9085, lon: 10.7365, acc: 12 });
      // The command crosses to the window's main loop and back the same way.
      const command = await session.execAsync(`
        const done = arguments[arguments.length - 1];
        window.__QB_IPC__.invoke('macos_current_position', {}).then((ok) => done({ ok }), (err) => done({ err }));`);
      assert.deepEqual(command, { ok: { acc: null, lat: 59.91, lon: 10.74 } });
    });
  });

  it('fails with the permission sentence, which says "denied", when the service refuses', async () => {
    await withWindow('denied', async (session) => {
      const got = await session.execAsync(GET_POSITION);
      assert.equal(got.code, 2, JSON.stringify(got)); // POSITION_UNAVAILABLE, with our sentence
      assert.match(got.message, /denied/);
      assert.equal(got.message,
        'Location permission denied \u2014 allow Quaybright under System Settings \u2192 Privacy & Security \u2192 Location Services.');
    });
  });

  it('passes a service failure on in its own words', async () => {
    await withWindow('error No satellites in view', async (session) => {
      const got = await session.execAsync(GET_POSITION);
      assert.deepEqual(got, { code: 2, message: "Couldn't get a location fix (No satellites in view)" });
    });
  });
});
