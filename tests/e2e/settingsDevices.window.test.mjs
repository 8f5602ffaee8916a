// Settings → Devices in the real window, as a new user of an empty vessel: the local-mode
// window (QB_BINARY, quaybright-local) beside local mode's stand-ins (--no-hub), and the
// vessel's devices (tests/e2e/deviceFakes.ts) on 192.168.8.0/24 of the namespace's loopback:
// a LinkTap gateway, a Shelly flood sensor, a GL.iNet router, a Quaybright OS router whose
// agent has stopped and, once asked, the vessel's hub with a Starlink and a Cradlepoint behind
// it. From the Dashboard's empty text to "+ Add a device": the valve found on the network, the
// sensor by its address and the router each added and then listed and on the Dashboard; the
// sensor's row and its Health Check agree about its alerts; a report the sensor sends this
// computer makes the page read it again and its card show the new reading; the router's panel
// reads its status and its card greys the outages the vessel's minimum says; the routers the
// hub manages added beside the GL.iNet and set up from their panels; the Quaybright OS router
// set up over SSH alone; the sensor removed with a factory reset that reaches the device. Run
// by tests/run.d/57-devices-window.sh (private network namespace, under xvfb-run).
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';

import { acknowledgeWithOneClick, criticalNotes, floodLayer, instrumentPage, sirenStarts, startStandIn } from './floodWindowKit.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');
const EMAIL = process.env.QB_LOCAL_DEMO_EMAIL;
const PASSWORD = process.env.QB_LOCAL_DEMO_PASSWORD;
if (!EMAIL || !PASSWORD) throw new Error('QB_LOCAL_DEMO_EMAIL and QB_LOCAL_DEMO_PASSWORD must name the seeded account');
const SHOT = process.env.QB_SCREENSHOT ?? '';

// The vessel local mode seeds (tools/localmode/standins.ts), emptied by this test.
const VID = 'v_harbour01';
const CLOUD = 'http://127.0.0.1:8787';
const NO_DEVICES = 'No devices yet. Add devices in Settings → Devices to populate your dashboard.';
const NOTIFY_LOG = process.env.QB_NOTIFY_LOG ?? '';
if (!NOTIFY_LOG) throw new Error('QB_NOTIFY_LOG must name the notification recorder’s log');
const SENSOR_IP = '192.168.8.50';
const SENSOR_ID = 'shellyfloodg4-a1b2c3';

/** The flood sensor's hook call, from the sensor's own address, as the device sends it. */
function reportFromSensor(k) {
  const q = new URLSearchParams({ vid: VID, device: SENSOR_ID, event: 'flood.alarm', k });
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: 3030, path: `/api/shelly?${q}`, method: 'GET', localAddress: SENSOR_IP }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`the receiver answered ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end();
  });
}

let instrumented = false;
async function instrument() {
  if (instrumented) return;
  await instrumentPage(session);
  instrumented = true;
}

let driver;
let session;
let home;
let fakes;

/** The device fakes as a child process: one JSON line per question. */
const startFakes = () => startStandIn('the device fakes', ['tests/e2e/deviceFakes.ts']);

const bodyText = () => session.exec('return document.body.innerText');

async function until(what, probe, ms = 120_000) {
  return waitFor(probe, ms, what).catch(async (e) => {
    throw new Error(`${e.message}; the screen shows: ${(await bodyText()).slice(0, 3000)}`);
  });
}
const untilText = (text, ms) => until(`“${text}”`, async () => (await bodyText()).includes(text), ms);

/** Clicks the first visible button (in `scope`) whose text, trimmed, starts with `label`. */
async function click(label, scope = 'body') {
  const clicked = await session.exec(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')]
       .filter((e) => e.getClientRects().length > 0 && !e.disabled)
       .find((e) => e.textContent.trim().startsWith(arguments[1]) || e.getAttribute('aria-label') === arguments[1]);
     if (b) b.click();
     return !!b;`,
    [scope, label],
  );
  if (!clicked) throw new Error(`no "${label}" button in ${scope}; the screen shows: ${(await bodyText()).slice(0, 3000)}`);
}

async function untilClick(label, scope, ms = 120_000) {
  await until(`the “${label}” button`, () =>
    session.exec(
      `return [...document.querySelectorAll(arguments[0] + ' button')].some((e) => e.getClientRects().length > 0 && !e.disabled && e.textContent.trim().startsWith(arguments[1]))`,
      [scope, label],
    ),
  ms);
  await click(label, scope);
}

async function type(selector, value) {
  const typed = await session.exec(
    `const input = document.querySelector(arguments[0]);
     if (!input) return false;
     Object.getOwnPropertyDescriptor(input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
     return true;`,
    [selector, value],
  );
  assert.ok(typed, `no ${selector}`);
}

const navigate = (word) => session.exec(`window.dispatchEvent(new CustomEvent('navigate_view', { detail: arguments[0] }))`, [word]);
const storedDevices = () => session.exec(`return JSON.parse(localStorage.getItem('lt_devices') || '[]')`);
/** A device row of the list, by its name: its text. */
const rowText = (name) =>
  session.exec(`return [...document.querySelectorAll('.device-row')].find((r) => r.querySelector('strong')?.textContent === arguments[0])?.textContent ?? ''`, [name]);

async function openRow(name) {
  const opened = await session.exec(
    `const row = [...document.querySelectorAll('.device-row')].find((r) => r.querySelector('strong')?.textContent === arguments[0]);
     const b = row?.querySelector('button[aria-label="Device Settings"]');
     if (b && b.getAttribute('aria-expanded') !== 'true') b.click();
     return !!b;`,
    [name],
  );
  assert.ok(opened, `no device row "${name}"`);
}

// The device row named arguments[0], as `row`, for the scripts below.
const ROW = `const row = [...document.querySelectorAll('.device-row')].find((r) => r.querySelector('strong')?.textContent === arguments[0]);`;

/**
 * Clicks, inside the row `name`, the first enabled button whose text starts with `label`, or
 * the checkbox whose label holds `label`; with `after`, the first such one after the label
 * starting with that text (a row has several "Save" and "Apply" buttons).
 */
async function rowClick(name, label, after = '') {
  const clicked = await session.exec(
    `${ROW}
     if (!row) return false;
     const all = [...row.querySelectorAll('button, input[type="checkbox"]')].filter((e) => e.getClientRects().length > 0 && !e.disabled);
     const anchor = arguments[2] ? [...row.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(arguments[2])) : null;
     if (arguments[2] && !anchor) return false;
     const later = anchor ? all.filter((e) => anchor.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) : all;
     const b = later.find((e) => (e.tagName === 'BUTTON' ? e.textContent.trim().startsWith(arguments[1]) : (e.closest('label')?.textContent ?? '').includes(arguments[1])));
     if (b) b.click();
     return !!b;`,
    [name, label, after],
  );
  if (!clicked) throw new Error(`no "${label}" in the row ${name}; it shows: ${(await rowText(name)).slice(0, 3000)}`);
}

/** Types into the input of the row `name` that `selector` finds, or the one inside the label starting with `label`. */
async function rowType(name, { selector = '', label = '' }, value) {
  const typed = await session.exec(
    `${ROW}
     const input = arguments[1]
       ? row?.querySelector(arguments[1])
       : [...(row?.querySelectorAll('label') ?? [])].find((l) => l.textContent.trim().startsWith(arguments[2]))?.querySelector('input');
     if (!input) return false;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[3]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [name, selector, label, value],
  );
  assert.ok(typed, `no ${selector || label} in the row ${name}`);
}

/** The router panel's own message line in the row `name`. */
const rowPanelMessage = (name) =>
  session.exec(`${ROW} return row?.querySelector('.router-panel > .router-ok, .router-panel > .router-error')?.textContent ?? ''`, [name]);

/** The first message line of the row `name`'s panel that `pattern` matches (a success line goes after 4 s). */
const rowSays = (name, pattern, ms = 120_000) =>
  until(`the panel of ${name} saying ${pattern}`, async () => {
    const m = await rowPanelMessage(name);
    return pattern.test(m) ? m : null;
  }, ms);

async function devicesSub(label) {
  await navigate('devices');
  await untilClick(label, 'nav[aria-label="Devices"]');
}

before(async () => {
  fakes = startFakes();
  await fakes.ready;
  // An empty vessel: the seeded one without its devices.
  const { doc } = await (await fetch(`${CLOUD}/__fake/doc?path=vehicles/${VID}`)).json();
  assert.ok(doc, 'the demo vessel is seeded');
  const put = await fetch(`${CLOUD}/__fake/doc`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: `vehicles/${VID}`, data: { ...doc, lt_devices: '[]', configRev: (doc.configRev ?? 1) + 1 } }),
  });
  assert.equal(put.status, 200);

  home = mkdtempSync(join(tmpdir(), 'qb-devices-'));
  ({ driver, session } = await openWindow({ binary, home }));
  await waitFor(() => session.exec(`return !!document.querySelector('form input[name="password"]')`), undefined, 'the sign-in form');
  await type('form input[name="email"]', EMAIL);
  await type('form input[name="password"]', PASSWORD);
  await waitFor(
    () => session.exec(`const b = document.querySelector('form button[type="submit"]'); return !!b && !b.disabled && b.textContent === 'Sign In'`),
    undefined,
    'the Sign In button',
  );
  await session.exec(`document.querySelector('form button[type="submit"]').click()`);
});

after(async () => {
  await endRun({ driver, session, binary });
  await fakes?.stop();
  if (home) await removeHome(home);
});

describe('Settings → Devices in the real window', () => {
  it('the empty vessel’s Dashboard sends the user to Settings → Devices, which offers every kind of device', async () => {
    await untilText(NO_DEVICES);
    await click('+ Add a device', '.glass-card');
    await untilText('Add a New Device');
    assert.equal(await session.exec(`return document.querySelector('nav[aria-label="Devices"] .btn-primary')?.textContent`), '+ Add a device');
    const tiles = await session.exec(`return [...document.querySelectorAll('.add-device-tile')].map((t) => [t.querySelector('strong').textContent, t.disabled])`);
    assert.deepEqual(tiles, [
      ['Hub', false],
      ['Shelly Sensor', false],
      ['LinkTap Valve', false],
      ['GPS / Location', false],
      ['Router / Connectivity', false],
      ['LoRa Sensor', false],
    ]);
    assert.ok(!(await bodyText()).includes('not available yet'));
  });

  it('adds the Shelly flood sensor by its address', async () => {
    await devicesSub('+ Add a device');
    await click('⚡', '.add-device-menu');
    await untilClick('⚙️ Existing Device (Manual IP)', 'body');
    await type('#shelly-ip', '192.168.8.50');
    await click('Configure Device');
    await until('the type confirmation', async () => (await bodyText()).includes('Confirm Device Type'));
    await type('#shelly-role', 'Flood Sensor');
    await type('#shelly-name', 'Bilge');
    await click('Add Device');
    await untilClick('Done', 'body');
    const sensor = (await storedDevices()).find((d) => d.type === 'shelly_sensor');
    assert.equal(sensor?.localIp, '192.168.8.50');
    assert.equal(sensor?.shellyDeviceId, 'shellyfloodg4-a1b2c3');
    assert.equal(sensor?.role, 'Flood Sensor');
  });

  it('the sensor added by its address: its row and its Health Check agree that its alerts are set up', async () => {
    await devicesSub('Configuration');
    await until('the sensor’s row', async () => (await rowText('Bilge')) !== '');
    await openRow('Bilge');
    await untilClick('🩺 Scan for issues', '.device-row');
    await until('the Health Check’s findings', () =>
      session.exec(`return [...document.querySelectorAll('.device-row .health-finding')].length > 0 && !document.querySelector('.device-row .health-check button')?.disabled`));
    const row = await rowText('Bilge');
    assert.match(row, /✅ Cloud alerts registered/);
    assert.doesNotMatch(row, /Alerts not verified|Reporting not verified|Cloud alerts not registered|would not reach you/);
    const sensor = (await storedDevices()).find((d) => d.type === 'shelly_sensor');
    assert.equal(sensor?.webhookCloudBase, CLOUD, 'the wizard wrote the cloud hooks, and the record says so');
  });

  it('a report the sensor sends this computer makes the page read it over the LAN, and its card shows the reading', async () => {
    await navigate('systems');
    await until('the Flood section', () =>
      session.exec(
        `const b = [...document.querySelectorAll('nav[aria-label="Vessel sections"] button')].find((e) => e.textContent.trim().endsWith('Flood'));
         if (b) b.click();
         return !!b;`,
      ));
    const card = () => session.exec(`return document.querySelector('article[aria-label="Bilge"]')?.textContent ?? ''`);
    await until('the sensor’s card with its first reading', async () => (await card()).includes('✅ DRY (SAFE)'));
    assert.doesNotMatch(await card(), /🔋 42%/);
    // The sensor has a new reading; a battery sensor is read once when its card opens, so
    // only the report's road can bring it to the card.
    await fakes.ask({ shellyStatus: { 'devicepower:0': { id: 0, battery: { V: 5.1, percent: 42 }, external: { present: false } } } });
    const reads = async () => (await fakes.ask({ shelly: true })).calls.filter((c) => c.method === 'Shelly.GetStatus').length;
    const before = await reads();
    const secret = await session.exec(`return localStorage.getItem('sh_webhook_secret') || ''`);
    assert.ok(secret, 'the page holds the vessel’s web-hook secret');
    const query = new URLSearchParams({ vid: VID, device: 'shellyfloodg4-a1b2c3', event: 'devicepower.change', batt: '42', k: secret });
    // From the sensor's own address to this computer's receiver, as the device calls it.
    const status = await new Promise((resolve, reject) => {
      const req = request({ host: '192.168.8.23', port: 3030, path: `/api/shelly?${query}`, localAddress: '192.168.8.50' }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      });
      req.on('error', reject);
      req.end();
    });
    assert.equal(status, 200);
    await until('the card showing the reading the page read after the report', async () => (await card()).includes('🔋 42%'));
    assert.ok((await reads()) > before, 'the page read the sensor over the LAN');
  });

  it('a vessel whose only device is the flood sensor: its report raises overlay, banner, siren and notification over the Dashboard; one click acknowledges', async () => {
    await navigate('systems');
    await instrument();
    const secret = await until('the vessel’s web-hook secret', () => session.exec(`return localStorage.getItem('sh_webhook_secret') || null`));
    await reportFromSensor('not-the-secret');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await floodLayer(session)).overlay, null);
    const notes = criticalNotes(NOTIFY_LOG);
    for (let i = 0; i < 5; i++) await reportFromSensor(secret);
    const layer = await until('the flood overlay and the banner', async () => {
      const l = await floodLayer(session);
      return l.overlay && l.banner ? l : null;
    });
    assert.equal(layer.bannerText, '🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    assert.ok(layer.overlay.inView && layer.button.inView, JSON.stringify(layer));
    assert.ok(layer.chip?.alert, JSON.stringify(layer.chip));
    await until('the siren', async () => (await sirenStarts(session)) > 0);
    await until('the notification', async () => criticalNotes(NOTIFY_LOG) > notes);
    // Five reports of one flood: one alarm.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(criticalNotes(NOTIFY_LOG), notes + 1);
    // One real click outside the card (on the banner, which says so) acknowledges it.
    await session.click(await session.find('[data-testid="alarm-active-banner"]'));
    await until('the acknowledgement', async () => {
      const l = await floodLayer(session);
      return l.overlay === null && l.banner === null;
    });
  });

  it('adds the LinkTap valve the network search finds at its gateway', async () => {
    await devicesSub('+ Add a device');
    await click('🚰', '.add-device-menu');
    await untilClick('Already done — continue', 'body');
    await until('the valve list', () => session.exec(`return !!document.querySelector('input[name="lt-valve"]')`));
    await session.exec(`document.querySelector('input[name="lt-valve"][value="LT-DECK-01"]').click()`);
    await click('Add Valve');
    await untilText('Valve Added!');
    await click('Done');
    const valve = (await storedDevices()).find((d) => d.type === 'linktap_valve');
    assert.equal(valve?.linktapDeviceId, 'LT-DECK-01');
    assert.equal(valve?.linktapGatewayId, 'GW-DECK');
    assert.equal(await session.exec(`return localStorage.getItem('lt_gateway_ip')`), '192.168.8.7');
  });

  it('with the LinkTap valve beside the sensor, a flood closes the valve once at its gateway', async () => {
    await navigate('systems');
    const secret = await session.exec(`return localStorage.getItem('sh_webhook_secret')`);
    const before = (await fakes.ask({ gateway: true })).commands.filter((c) => c.cmd === 7).length;
    for (let i = 0; i < 5; i++) await reportFromSensor(secret);
    await until('the flood overlay', async () => (await floodLayer(session)).overlay);
    await until('the stop at the gateway', async () => (await fakes.ask({ gateway: true })).commands.filter((c) => c.cmd === 7).length > before);
    await new Promise((r) => setTimeout(r, 2000));
    const stops = (await fakes.ask({ gateway: true })).commands.filter((c) => c.cmd === 7);
    assert.equal(stops.length, before + 1, JSON.stringify(stops));
    assert.equal(stops.at(-1).dev_id, 'LT-DECK-01');
    await acknowledgeWithOneClick(session);
  });

  it('adds the GL.iNet router the wizard finds on the network, with its password', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await untilText('✓ Found your GL.iNet router at 192.168.8.1.');
    // Found or not, the user may add another kind of router instead.
    assert.ok((await bodyText()).includes('← Add a different router instead'));
    await click('⚡ Quick setup (recommended)');
    await untilText('This router has already been set up, so it has a password of its own.');
    await type('#router-password', 'Harbour-Admin-1');
    await click('Next →');
    await untilText('Nothing has been applied yet.');
    await click('Add Router');
    await untilText('Router Added!');
    await click('Done', '.router-wizard');
    const router = (await storedDevices()).find((d) => d.type === 'network_device');
    assert.equal(router?.netVendor, 'glinet');
    assert.equal(router?.netHost, '192.168.8.1');
    assert.equal((await fakes.ask({ router: true })).failedLogins, 0);
  });

  it('lists each device, shows them on the Dashboard, and the router’s panel reads its status', async () => {
    await devicesSub('Configuration');
    const names = (await storedDevices()).map((d) => d.name);
    for (const name of names) await until(`the row of ${name}`, async () => (await rowText(name)) !== '');
    const router = (await storedDevices()).find((d) => d.type === 'network_device');
    await openRow(router.name);
    await untilText('🔒 Security');
    // Asked to read the router now, the panel heads its Cellular section with the modem's carrier.
    await click('🔄 Refresh status', '.router-panel');
    await until('the router’s modem status in its panel', () =>
      session.exec(`return document.querySelector('.router-panel')?.textContent.includes('Harbour Mobile · LTE') ?? false`));
    if (SHOT) {
      const png = await session.screenshot();
      (await import('node:fs')).writeFileSync(SHOT, Buffer.from(png, 'base64'));
    }
    await navigate('systems');
    await until('the Dashboard’s tiles', async () => {
      const text = await bodyText();
      return !text.includes(NO_DEVICES) && names.every((n) => text.includes(n));
    });
  });

  it('the router’s outage history greys outages shorter than the vessel’s minimum, as set under Notifications', async () => {
    const router = (await storedDevices()).find((d) => d.netVendor === 'glinet');
    const at = Date.UTC(2026, 5, 1, 8, 0);
    const log = {
      uptime: { [router.id]: { uptime: 0.9875 } },
      edges: [
        { device: router.id, state: 'down', atMs: at, heldMs: 4 * 60_000, ongoing: false },
        { device: router.id, state: 'down', atMs: at + 3_600_000, heldMs: 25 * 60_000, ongoing: false },
      ],
    };
    const put = await fetch(`${CLOUD}/__fake/wan-state-log`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vid: VID, window: '24h', log }),
    });
    assert.equal(put.status, 200);
    const CARD = `const card = [...document.querySelectorAll('.router-card')].find((c) => c.querySelector('.router-card-head strong')?.textContent.includes(arguments[0]));`;
    /** The router card's outages, newest first: [held minutes, greyed]. */
    const outages = async () => {
      await navigate('systems');
      await until('the Connectivity section', () =>
        session.exec(
          `const b = [...document.querySelectorAll('nav[aria-label="Vessel sections"] button')].find((e) => e.textContent.trim().endsWith('Connectivity'));
           if (b) b.click();
           return !!b;`,
        ));
      await until('the router card’s outages', () =>
        session.exec(
          `${CARD}
           const b = [...(card?.querySelectorAll('button') ?? [])].find((e) => e.textContent === 'Show outages (2)');
           if (b) b.click();
           return !!card?.querySelector('.outage-list');`,
          [router.name],
        ));
      return session.exec(
        `${CARD} return [...card.querySelectorAll('.outage-list li')].map((li) => [Number(/· (\\d+) min/.exec(li.textContent)?.[1]), li.classList.contains('outage-muted')])`,
        [router.name],
      );
    };
    assert.deepEqual(await outages(), [[25, false], [4, true]], 'the default minimum is 10 minutes');

    await devicesSub('Configuration');
    await untilClick('Notifications', 'nav[aria-label="Settings"]');
    await until('the outage minimum', () =>
      session.exec(
        `const label = [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Short internet outages'));
         const select = label?.querySelector('select');
         if (!select) return false;
         Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '30');
         select.dispatchEvent(new Event('change', { bubbles: true }));
         return true;`,
      ));
    await until('the minimum kept', async () => (await session.exec(`return localStorage.getItem('sh_outage_min_mins')`)) === '30');
    assert.deepEqual(await outages(), [[25, true], [4, true]]);
  });

  it('opened again with the GL.iNet already added, the wizard does not find it again and offers every kind of router', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await untilText('Add the router or cellular gateway that keeps this vessel online.');
    await until('the network search to end', async () => !(await bodyText()).includes('Looking for a router on this network…'));
    assert.ok(!(await bodyText()).includes('✓ Found your GL.iNet router'));
    const tiles = await session.exec(`return [...document.querySelectorAll('.router-wizard .tile-btn')].map((t) => t.textContent.split(' — ')[0])`);
    assert.deepEqual(tiles, ['📶 GL.iNet router', '🛰️ Peplink / Pepwave router', '📡 Cradlepoint router', '🛰️ Starlink', '⚓ Quaybright OS']);
    await click('Close', '.router-wizard');
  });

  it('with the vessel’s hub aboard, the wizard opened again beside the known GL.iNet adds a Starlink through the hub', async () => {
    assert.ok((await fakes.ask({ hubStart: true })).url, 'the hub listens');
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await until('the Starlink offered', () =>
      session.exec(`return [...document.querySelectorAll('.router-wizard .tile-btn')].some((t) => t.textContent.startsWith('🛰️ Starlink') && !t.disabled)`));
    assert.ok(!(await bodyText()).includes('✓ Found your GL.iNet router'));
    await click('🛰️ Starlink', '.router-wizard');
    await click('⚡ Quick setup (recommended)', '.router-wizard');
    await until('the connection step', () => session.exec(`return document.querySelector('#router-host')?.value === '192.168.100.1'`));
    assert.equal(await session.exec(`return document.querySelector('#router-password')`), null, 'a dish takes no sign-in');
    await type('#router-name', 'Mast dish');
    await click('Next →', '.router-wizard');
    await untilText('Sign-in: none needed — the dish answers on the local network');
    assert.ok((await bodyText()).includes('Managed by: the hub “Harbour Light hub” — it signs in, reads and configures the router'));
    await click('Add Router', '.router-wizard');
    await untilText('Router Added!');
    assert.ok((await bodyText()).includes('The hub is managing this router and reporting for it — nothing runs on the router itself.'));
    await click('Done', '.router-wizard');
    const dish = (await storedDevices()).find((d) => d.netVendor === 'starlink');
    assert.equal(dish?.netManagedBy, 'hub');
    assert.equal(dish?.netAgentEnrolled, true);
    const { routers } = await fakes.ask({ hub: true });
    assert.deepEqual(routers.map((r) => [r.id, r.vendor, r.host, r.hasKey]), [[dish.id, 'starlink', '192.168.100.1', true]]);
    const gps = (await storedDevices()).find((d) => d.type === 'gps_source' && d.gpsRouterId === dish.id);
    assert.ok(gps, 'the dish is the vessel’s GPS source');
    assert.equal(routers[0].gpsDevId, gps.id, 'the hub reports the dish’s GPS under the record the page made');
    // The GL.iNet beside it is untouched.
    assert.equal((await storedDevices()).filter((d) => d.netVendor === 'glinet').length, 1);
  });

  it('a Cradlepoint through the hub: a refused password is said, a key the cloud would not issue is issued from its panel, and the panel’s sign-in, GPS switch and address reach the hub', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await until('the Cradlepoint offered', () =>
      session.exec(`return [...document.querySelectorAll('.router-wizard .tile-btn')].some((t) => t.textContent.startsWith('📡 Cradlepoint') && !t.disabled)`));
    await click('📡 Cradlepoint', '.router-wizard');
    await click('⚡ Quick setup (recommended)', '.router-wizard');
    await until('the connection step', () => session.exec(`return !!document.querySelector('#router-password')`));
    await type('#router-name', 'Mast Cradlepoint');
    await type('#router-host', '192.168.8.3');
    await type('#router-password', 'not-the-password');
    await click('Next →', '.router-wizard');
    await untilText('Router sign-in failed — check the admin password.');
    assert.ok(!(await bodyText()).includes('Nothing has been applied yet.'));
    await type('#router-password', 'Cp-Harbour-9');
    await click('Next →', '.router-wizard');
    await untilText('Password: kept on the hub, which signs in for you');
    // The cloud does not issue the key this once: the router is added all the same.
    const fault = await fetch(`${CLOUD}/__fake/fault`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: '/api/hub-lite/enroll', method: 'POST', status: 503, json: { error: 'the key service is resting' }, times: 1 }),
    });
    assert.equal(fault.status, 200);
    await click('Add Router', '.router-wizard');
    await untilText('Router Added!');
    assert.ok((await bodyText()).includes('Added — the hub is managing it, but cloud reporting could not be set up: the key service is resting. You can retry from its settings.'));
    await click('Done', '.router-wizard');
    const cradlepoint = () => storedDevices().then((all) => all.find((d) => d.netVendor === 'cradlepoint'));
    assert.equal((await cradlepoint())?.netAgentEnrolled, false);
    const listed = async () => (await fakes.ask({ hub: true })).routers.find((r) => r.vendor === 'cradlepoint');
    assert.equal((await listed())?.hasKey, false);

    await devicesSub('Configuration');
    await until('the Cradlepoint’s row', async () => (await rowText('Mast Cradlepoint')) !== '');
    await openRow('Mast Cradlepoint');
    const panel = () => rowText('Mast Cradlepoint');
    await until('the hub’s read of it', async () => (await panel()).includes('Harbour Mobile'));
    assert.ok((await panel()).includes('Status stays on the hub — this router has no cloud key yet.'));
    await rowClick('Mast Cradlepoint', 'Issue a key');
    assert.equal(await rowSays('Mast Cradlepoint', /Key issued|⚠️/), '✓ Key issued and handed to the hub — the router’s status now reaches the cloud.');
    assert.equal((await listed()).hasKey, true);
    assert.equal((await cradlepoint()).netAgentEnrolled, true);

    // The sign-in: the hub proves a new password against the router before keeping it.
    await rowType('Mast Cradlepoint', { label: 'Password' }, 'still-not-it');
    await rowClick('Mast Cradlepoint', 'Save', 'Password');
    assert.equal(await rowSays('Mast Cradlepoint', /sign-in|⚠️/), '⚠️ That sign-in was refused by the router.');
    await rowType('Mast Cradlepoint', { label: 'Password' }, 'Cp-Harbour-9');
    await rowClick('Mast Cradlepoint', 'Save', 'Password');
    assert.equal(await rowSays('Mast Cradlepoint', /^✓ Sign-in|^⚠️ The hub/), '✓ Sign-in verified by the hub and saved there.');
    const signins = (await fakes.ask({ hub: true })).actions.filter((a) => a.action === 'password');
    assert.equal(signins.length, 2);

    // GPS: on after the wizard (the router reports GPS); off removes its GPS device, on makes one again.
    const cradlepointId = (await cradlepoint()).id;
    const linkedGps = async () => (await storedDevices()).filter((d) => d.type === 'gps_source' && d.gpsRouterId === cradlepointId);
    assert.equal((await linkedGps()).length, 1);
    assert.equal((await listed()).gpsEnabled, true);
    await rowClick('Mast Cradlepoint', 'GPS as a position source');
    assert.equal(await rowSays('Mast Cradlepoint', /GPS is off|GPS setting/), '✓ GPS is off — the router’s GPS device was removed.');
    assert.equal((await listed()).gpsEnabled, false);
    assert.deepEqual(await linkedGps(), []);
    await rowClick('Mast Cradlepoint', 'GPS as a position source');
    assert.equal(await rowSays('Mast Cradlepoint', /GPS is on|GPS setting/), '✓ GPS is on — the hub switched it on in the router and now reports its position.');
    const [gps] = await linkedGps();
    assert.deepEqual([(await listed()).gpsEnabled, (await listed()).gpsDevId], [true, gps?.id]);

    // The address: the hub signs in at the new one before taking it, and the GPS device follows.
    await rowType('Mast Cradlepoint', { label: 'Router address' }, '192.168.8.4');
    await rowClick('Mast Cradlepoint', 'Save', 'Router address');
    assert.equal(await rowSays('Mast Cradlepoint', /Address saved|at that address/), '✓ Address saved — the hub signed in at the new address.');
    assert.equal((await listed()).host, '192.168.8.4');
    assert.equal((await cradlepoint()).netHost, '192.168.8.4');
    assert.equal((await linkedGps())[0]?.gpsHost, '192.168.8.4');
  });

  it('a Quaybright OS router whose agent has stopped is set up over SSH: its password, its cloud key, its serial ports, its drivers and the automatic receiver', async () => {
    const qbOs = () => fakes.ask({ qbOs: true });
    await until('the Quaybright OS router’s SSH', async () => {
      const s = await qbOs();
      if (s.failure) throw new Error(s.failure);
      return s.up;
    }, 180_000);
    // The router was added on another of the crew’s devices, where it chose a USB receiver;
    // the vessel’s configuration brings it here.
    const ID = 'mgt_net_9483c4bb0002';
    const cloudDoc = async () => (await (await fetch(`${CLOUD}/__fake/doc?path=vehicles/${VID}`)).json()).doc;
    // Once the vessel's configuration holds what this window changed, as the other device sees it.
    const mine = JSON.stringify((await storedDevices()).map((d) => [d.id, d.netHost ?? null]).sort());
    const doc = await until('this window’s devices in the vessel’s configuration', async () => {
      const d = await cloudDoc();
      return JSON.stringify(JSON.parse(d.lt_devices).map((x) => [x.id, x.netHost ?? null]).sort()) === mine ? d : null;
    });
    const record = {
      id: ID, name: 'Saloon router', type: 'network_device', role: 'Connectivity', netVendor: 'quaybright', netHost: '192.168.8.2',
      netModel: 'GL-MT300N-V2', netFirmware: 'Quaybright OS 1.4.2', netPollSec: 300, netGpsPollSec: 120,
      netProvidesGps: true, netGpsKind: 'nmea', netGpsDevice: '/dev/ttyACM0',
    };
    const put = await fetch(`${CLOUD}/__fake/doc`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: `vehicles/${VID}`, data: { ...doc, lt_devices: JSON.stringify([...JSON.parse(doc.lt_devices), record]), configRev: (doc.configRev ?? 1) + 1 } }),
    });
    assert.equal(put.status, 200);
    await devicesSub('Configuration');
    await until('the Quaybright OS router’s row', async () => (await rowText('Saloon router')) !== '');
    await openRow('Saloon router');
    const said = () => rowPanelMessage('Saloon router');
    await until('its panel', async () => (await rowText('Saloon router')).includes('☁️ Cloud reporting'));

    // Its password, kept here: with the agent's door down nothing answers a sign-in over HTTP.
    await rowClick('Saloon router', '🔑 Update router password');
    await rowType('Saloon router', { selector: 'input[aria-label="Router admin password"]' }, 'Harbour-Qb-2');
    await rowClick('Saloon router', 'Verify & save');
    await until('the password kept', async () => (await said()) === 'Password saved.');

    await rowClick('Saloon router', 'Connect to cloud');
    await until('the outcome of putting the key on the router', async () => !['Password saved.', 'Putting the new key on the router…'].includes(await said()), 180_000);
    assert.equal(await said(), 'Connected — the router now reports on its own.');
    const token = /^DEVICE_TOKEN="([A-Za-z0-9_-]+)"$/m.exec((await qbOs()).conf)?.[1];
    assert.ok(token, 'the router holds its key');
    assert.ok((await rowText('Saloon router')).includes('☁️ Cloud reporting · connected'));
    assert.equal((await storedDevices()).find((d) => d.id === ID)?.netAgentEnrolled, true);

    // Opening the position section scans the router's serial ports over SSH.
    await rowClick('Saloon router', '📍 Position (GPS)');
    const choices = () =>
      session.exec(`${ROW} return [...(row?.querySelectorAll('select option') ?? [])].map((o) => o.value)`, ['Saloon router']);
    await until('the serial ports', async () => (await choices()).includes('/dev/ttyACM0'), 120_000);
    await until('the section free again', () =>
      session.exec(`${ROW} return [...(row?.querySelectorAll('button') ?? [])].some((b) => b.textContent.startsWith('🛰 Install USB GPS Drivers') && !b.disabled)`, ['Saloon router']), 120_000);
    assert.ok((await qbOs()).exec.includes('for d in /dev/ttyACM* /dev/ttyUSB*'));
    await rowClick('Saloon router', '🛰 Install USB GPS Drivers');
    await until('the drivers’ outcome', async () => !/^Installing|^Connected/.test(await said()), 180_000);
    assert.ok((await qbOs()).init.includes('mgtl-setup-usb-gps'), 'the tool ran on the router');
    assert.doesNotMatch(await said(), /failed|needs|could not/);

    // Automatic reaches the router as automatic, with no receiver of its own: chosen once the
    // drivers' own port scan has ended.
    await until('the section free again', () =>
      session.exec(`${ROW} return [...row.querySelectorAll('button')].some((b) => b.textContent === '🔍 Scan' && !b.disabled)`, ['Saloon router']), 120_000);
    await session.exec(
      `${ROW} const select = row.querySelector('select');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, '');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      ['Saloon router'],
    );
    await until('Apply', () =>
      session.exec(`${ROW} return [...row.querySelectorAll('button')].some((b) => b.textContent === 'Apply' && !b.disabled)`, ['Saloon router']), 120_000);
    await rowClick('Saloon router', 'Apply', 'GPS receiver:');
    await until('the receiver applied', async () => (await rowText('Saloon router')).includes('✓ Applied') || /could not|refused/.test(await said()), 180_000);
    assert.equal(await said(), 'GPS receiver setting applied — the agent restarts and uses it on its next fix.');
    assert.deepEqual((await qbOs()).conf.match(/^GPS_(SOURCE|DEVICE)=.*$/gm), ['GPS_SOURCE=auto']);
    assert.equal((await storedDevices()).find((d) => d.id === ID)?.netGpsKind, undefined);
  });

  it('the router’s Security with nobody approved: the confirmation says every device loses the internet, and nothing is written without that choice', async () => {
    const ssh = () => fakes.ask({ ssh: true });
    await until('the router’s SSH stand-in', async () => {
      const s = await ssh();
      if (s.failure) throw new Error(s.failure);
      return s.up;
    }, 180_000);
    await devicesSub('Configuration');
    const router = (await storedDevices()).find((d) => d.type === 'network_device');
    await openRow(router.name);
    await until('the Security section', () =>
      session.exec(
        `const b = [...document.querySelectorAll('.router-panel .router-section-head')].find((e) => e.textContent.startsWith('🔒 Security'));
         if (b && b.getAttribute('aria-expanded') !== 'true') b.click();
         return !!b;`,
      ));
    const summary = () => session.exec(`return document.querySelector('[data-testid="lockdown-summary"]')?.textContent ?? ''`);
    await until('the firewall read over SSH', async () => (await summary()).startsWith('Lockdown off'), 120_000);
    await session.exec(`document.querySelector('input[name="aclScope"][value="both"]').click()`);
    await untilText('No devices match this setting yet');
    await click('Apply security settings…', '.router-panel');
    await untilText('🛑 Nothing is on the list of devices allowed through, so applying this cuts every device on this network off the internet — this computer included.');
    const apply = `[...document.querySelectorAll('.router-confirm button')].find((b) => b.textContent.trim() === 'Apply')`;
    assert.equal(await session.exec(`return ${apply}.disabled`), true);
    // Pressed anyway, it sends nothing to the router.
    await session.exec(`${apply}.click()`);
    assert.deepEqual((await ssh()).lockdown, []);
    assert.ok(!(await ssh()).exec.includes('sh -s'), 'no lockdown script ran');
    await session.exec(`document.querySelector('[data-testid="lockdown-everyone-off"] input[type="checkbox"]').click()`);
    await until('Apply after the choice', () => session.exec(`return ${apply}.disabled === false`));
    await session.exec(`${apply}.click()`);
    await untilText('Security settings applied — the router confirmed them.', 120_000);
    assert.deepEqual((await ssh()).lockdown, ['mgtl_lk_deny']);
  });

  it('removes the Shelly sensor with a factory reset that reaches the device', async () => {
    await devicesSub('Configuration');
    await until('the sensor’s row', async () => (await rowText('Bilge')) !== '');
    await openRow('Bilge');
    await untilClick('🗑️ Remove device', '.device-row');
    await until('the reset choice', () => session.exec(`return !!document.querySelector('.modal-backdrop input[type="checkbox"]')`));
    await session.exec(`document.querySelector('.modal-backdrop input[type="checkbox"]').click()`);
    await untilClick('Reset & Remove', '.modal-backdrop');
    await until('the reset at the device', async () => (await fakes.ask({ shelly: true })).calls.some((c) => c.method === 'Shelly.FactoryReset' && c.authenticated));
    await until('the record gone', async () => !(await storedDevices()).some((d) => d.type === 'shelly_sensor'));
    assert.equal(await rowText('Bilge'), '');
  });
});
