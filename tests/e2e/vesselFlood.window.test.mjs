// A flood in the real window, whatever is on screen: the local-mode window (QB_BINARY,
// quaybright-local) signed in to the seeded vessel by a member who may see its secrets, with its own fake hub on 127.0.0.1:8722 and a
// fake LinkTap gateway on 127.0.0.2:80 that this test starts and stops, and the window's own
// web-hook receiver on port 3030. With the Dashboard section shown the Water section's valve
// card is mounted but hidden; with the Community view shown no valve card is drawn at all
// (the frame's background watch holds the valve). Either
// way a flood report with the vessel's secret sounds the siren and stops the valve: through
// the hub while it answers, through the gateway once it is gone. A report without the secret
// changes nothing, and once the shell holds the vessel's key it does not reach the page. Run by tests/run.d/56-vessel-window.sh (in a private network namespace,
// under xvfb-run, beside local mode's stand-ins started with --no-hub).
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';
import {
  acknowledgeWithOneClick as kitAcknowledge,
  clickButton as kitClickButton,
  floodLayer as kitFloodLayer,
  hubCloses as hubClosesOf,
  instrumentPage,
  putGatewayConfig,
  signInWithPassword,
  sirenStarts as kitSirenStarts,
  startFakeHub,
  startStandIn,
} from './floodWindowKit.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');
const hubKey = process.env.QB_LOCAL_HUB_KEY;
if (!hubKey) throw new Error('QB_LOCAL_HUB_KEY must hold the member key the stand-ins seeded');
// Local mode's crew account, the one the README names for a flood reported by hand.
const EMAIL = process.env.QB_LOCAL_CREW_EMAIL;
const PASSWORD = process.env.QB_LOCAL_CREW_PASSWORD;
if (!EMAIL || !PASSWORD) throw new Error('QB_LOCAL_CREW_EMAIL and QB_LOCAL_CREW_PASSWORD must name local mode’s crew account');

// The demo vessel of tools/localmode/standins.ts.
const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';
const VALVE = 'LT-HARBOUR-01';
const CLOUD = 'http://127.0.0.1:8787';
const GW_ID = 'GW-HARBOUR';
const GW_HOST = '127.0.0.2';
const STOPPED_TEXT =
  'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';

let driver;
let session;
let home;
let hub;
let gateway;

const hubCloses = () => hubClosesOf(hub, VALVE);
const gatewayRequests = async () => (await gateway.ask({ requests: true })).requests;
const gatewayCommands = async () => (await gateway.ask({ commands: true })).commands;
const bodyText = () => session.exec('return document.body.innerText');
const valveText = (id) => session.exec(`return document.querySelector('[data-testid="' + arguments[0] + '"]')?.textContent ?? ''`, [id]);
const sirenStarts = () => kitSirenStarts(session);
const clickButton = (scope, label) => kitClickButton(session, scope, label);

async function reportFlood(k) {
  const res = await fetch(`http://127.0.0.1:3030/api/webhook/flood?vid=${VID}&k=${encodeURIComponent(k)}`, { method: 'POST', body: '{}' });
  assert.equal(res.status, 200);
  assert.equal(await res.text(), 'OK');
}

/** The receiver's flood events that reached the page (listened for in `before`). */
const floodEvents = () => session.exec('return window.__qbFloodEvents.length');

/**
 * Resolves once an event the page emits now has reached it. Ordinary events reach the page
 * in the order they were queued, so a report queued before it has reached the page by then.
 */
const pageEventArrives = () =>
  session.execAsync(`const done = arguments[0];
    const ipc = window.__QB_IPC__;
    let id;
    ipc.listen('qb-e2e/after-reports', () => {
      ipc.unlisten('qb-e2e/after-reports', id);
      done(true);
    }).then((listening) => {
      id = listening;
      ipc.invoke('plugin:event|emit', { event: 'qb-e2e/after-reports', payload: {} });
    });`);

/** The key the page hands the shell for the vessel's secret (web/shell/floodKey.ts). */
const floodKey = createHmac('sha256', SECRET).update('quaybright flood key\n' + VID).digest('hex');

async function showing(what) {
  return session.exec(
    `const water = document.querySelector('[data-testid="valve-status"]');
     return {
       current: [...document.querySelectorAll('nav[aria-label="Vessel sections"] button[aria-current="page"]')]
         .find((b) => b.getClientRects().length > 0)?.textContent ?? null,
       tab: document.querySelector('nav.tabbar button[aria-current="page"]')?.textContent ?? null,
       waterMounted: !!water,
       waterVisible: !!water && water.getClientRects().length > 0,
     };`,
  ).then((s) => ({ what, ...s }));
}

/** The section and tab shown, and the Water section's valve card mounted but out of sight. */
function assertShowing(s, { section, tab }) {
  assert.ok(s.current?.endsWith(section), JSON.stringify(s));
  assert.ok(s.tab?.endsWith(tab), JSON.stringify(s));
  assert.deepEqual([s.waterMounted, s.waterVisible], [true, false], JSON.stringify(s));
}

before(async () => {
  gateway = startStandIn('the fake gateway', [
    'tests/fakes/linktap/main.ts', '--host', GW_HOST, '--port', '80', '--gw-id', GW_ID, '--valve', `${VALVE}=Fresh water`,
  ]);
  hub = startFakeHub({ vid: VID, memberKey: hubKey, valve: VALVE });
  await Promise.all([gateway.ready, hub.ready]);

  // The vessel's gateway, as the LinkTap set-up stores it in the vessel's configuration.
  await putGatewayConfig(CLOUD, VID, { ip: GW_HOST, id: GW_ID });

  home = mkdtempSync(join(tmpdir(), 'qb-vessel-'));
  ({ driver, session } = await openWindow({ binary, home }));

  // Signed in with the address and password, as a member (the demo account never sees secrets).
  await signInWithPassword(session, EMAIL, PASSWORD);
  await waitFor(() => valveText('valve-status').then((t) => t === 'CLOSED (SECURE)'), undefined, 'the valve card’s first reading through the hub').catch(
    async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    },
  );
  assert.equal(await session.exec(`return localStorage.getItem('lt_gateway_ip')`), GW_HOST);
  // The page fetches the vessel's web-hook secret once it knows the member may see it.
  await waitFor(
    () => session.exec(`return localStorage.getItem('sh_webhook_secret') === arguments[0]`, [SECRET]),
    undefined,
    'the page to hold the vessel’s web-hook secret',
  ).catch(async (e) => {
    const { requests } = await (await fetch(`${CLOUD}/__fake/requests`)).json();
    const asked = requests.filter((r) => r.path === '/api/webhooksecret').map((r) => `${r.method} ${r.status}`);
    const held = await session.exec(
      `return Object.keys(localStorage).filter((k) => k.startsWith('sh_webhook') || k === 'lt_my_role').map((k) => k + '=' + localStorage.getItem(k).length)`,
    );
    throw new Error(`${e.message}; asked the cloud: ${JSON.stringify(asked)}; held: ${JSON.stringify(held)}`);
  });

  await instrumentPage(session);
});

after(async () => {
  await endRun({ driver, session, binary });
  await hub?.stop();
  await gateway?.stop();
  if (home) await removeHome(home);
});

describe('a flood in the real window', () => {
  it('with the Dashboard shown, a report without the vessel’s secret changes nothing', async () => {
    assertShowing(await showing('dashboard'), { section: 'Dashboard', tab: 'Vessel' });
    // Whether or not the shell holds the vessel's key yet, the report changes nothing: the
    // shell withholds it, or the page ignores it.
    const before = await floodEvents();
    await reportFlood('not-the-secret');
    await pageEventArrives();
    // Give a handler a moment to (not) act on it.
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await valveText('flood-overlay'), '');
    // Once the shell holds the key (the page hands it when it reads the secret; handed here
    // as well, so the test knows it is held), such a report never reaches the page at all.
    await session.execAsync(`const [vid, key, done] = arguments;
      window.__QB_IPC__.invoke('plugin:event|flood_key', { vid, key }).then(() => done(true), (e) => done(String(e)));`,
    [VID, floodKey]).then((r) => assert.equal(r, true));
    const held = await floodEvents();
    await reportFlood('not-the-secret-either');
    await pageEventArrives();
    assert.equal(await floodEvents(), held, 'a report that does not match the key held reached the page');
    assert.ok(held - before <= 1);
    assert.equal(await valveText('flood-overlay'), '');
    assert.equal(await sirenStarts(), 0);
    assert.equal(hubCloses(), 0);
    assert.deepEqual(await gatewayRequests(), []);
  });

  it('with the Dashboard shown and the hub there: the siren sounds and the hub stops the valve', async () => {
    await reportFlood(SECRET);
    await waitFor(() => valveText('flood-text').then((t) => t === STOPPED_TEXT), undefined, 'the stop outcome').catch(async (e) => {
      throw new Error(`${e.message}; the card says: ${await valveText('flood-text')}`);
    });
    await waitFor(() => hubCloses() === 1, undefined, 'the stop at the hub');
    assert.ok((await sirenStarts()) > 0, 'the siren played');
    assert.deepEqual(await gatewayRequests(), []);
    // The crew acknowledges it (on the Water section, which the test does not need to show).
    await clickButton('[data-testid="flood-overlay"] button', 'Acknowledge & Silence Alarm');
    await waitFor(() => valveText('flood-overlay').then((t) => t === ''), undefined, 'the acknowledgement');
  });

  it('with the Community view shown and the hub gone: the siren sounds and the gateway stops the valve', async () => {
    await clickButton('nav.tabbar button', 'Community');
    await waitFor(async () => (await showing('community')).tab?.endsWith('Community'), undefined, 'the Community view');
    // The Vessel view stays (hidden) only until the Community view has loaded.
    await waitFor(async () => !(await showing('community')).waterMounted, undefined, 'the Vessel view to go');
    const shown = await showing('community');
    assert.equal(shown.current, null, 'the Vessel view’s section row is gone with it');
    // No valve card is drawn: the valve's watch runs in the frame's background work.
    assert.deepEqual([shown.waterMounted, shown.waterVisible], [false, false]);
    await hub.stop();
    const sirenBefore = await sirenStarts();
    await reportFlood(SECRET);
    await waitFor(async () => (await gatewayCommands()).length === 1, undefined, 'the stop at the gateway').catch(async (e) => {
      throw new Error(`${e.message}; the card says: ${await valveText('flood-text')}`);
    });
    assert.deepEqual(await gatewayCommands(), [{ cmd: 7, gw_id: GW_ID, dev_id: VALVE }]);
    await waitFor(() => valveText('flood-text').then((t) => t === STOPPED_TEXT), undefined, 'the stop outcome');
    assert.ok((await sirenStarts()) > sirenBefore, 'the siren played again');
    assert.equal(hubCloses(), 1);
  });
});

const floodLayer = () => kitFloodLayer(session);
const acknowledgeWithOneClick = () => kitAcknowledge(session);

async function showTab(label) {
  await clickButton('nav.tabbar button', label);
  await waitFor(async () => (await showing(label)).tab?.endsWith(label), undefined, `the ${label} view`);
}

describe('a flood over whatever view is open', () => {
  for (const { tab, section } of [
    { tab: 'Vessel', section: 'Dashboard' },
    { tab: 'Community', section: null },
    { tab: 'Trips', section: null },
  ]) {
    it(`with ${section ?? tab} shown: the overlay and the banner in view at 800 × 600, the chip counting it, one click to acknowledge`, async () => {
      if ((await floodLayer()).overlay) await acknowledgeWithOneClick();
      await showTab(tab);
      if (section) await clickButton('nav[aria-label="Vessel sections"] button', section);
      const sirenBefore = await sirenStarts();
      await reportFlood(SECRET);
      const layer = await waitFor(async () => {
        const l = await floodLayer();
        return l.overlay && l.banner ? l : null;
      }, undefined, 'the flood overlay and the banner').catch(async (e) => {
        throw new Error(`${e.message}; the layer: ${JSON.stringify(await floodLayer())}`);
      });
      assert.deepEqual(layer.window, [800, 600]);
      assert.ok(layer.overlay.inView && layer.button.inView && layer.banner.inView, JSON.stringify(layer));
      assert.equal(layer.bannerText, '🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
      // The chip is on the Vessel view's dashboard: back there, it counts the flood.
      if (tab !== 'Vessel') await showTab('Vessel');
      const { chip } = await waitFor(async () => {
        const l = await floodLayer();
        return l.chip ? l : null;
      }, undefined, 'the dashboard’s status chip');
      assert.ok(chip.alert && /needs? attention$/.test(chip.text), JSON.stringify(chip));
      await waitFor(async () => (await sirenStarts()) > sirenBefore, undefined, 'the siren');
      await acknowledgeWithOneClick();
    });
  }
});
