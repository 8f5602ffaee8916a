// Settings → Devices in the real window, as a new user of an empty vessel: the local-mode
// window (QB_BINARY, quaybright-local) beside local mode's stand-ins (--no-hub), and the
// vessel's devices (tests/e2e/deviceFakes.ts) on 192.168.8.0/24 of the namespace's loopback:
// a LinkTap gateway, a Shelly flood sensor and a GL.iNet router. From the Dashboard's empty
// text to "+ Add a device": the valve found on the network, the sensor by its address and
// the router each added and then listed and on the Dashboard; the sensor's row and its Health
// Check agree about its alerts; a report the sensor sends this computer makes the page read
// it again and its card show the new reading; the router's panel reads its status; the
// sensor removed with a factory reset that reaches the device. Run by
// tests/run.d/57-devices-window.sh (private network namespace, under xvfb-run).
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
  ({ driver, session } = await openWindow({ binary, home, scriptMs: 15000, pageMs: 60_000 }));
  await waitFor(() => session.exec(`return !!document.querySelector('form input[name="password"]')`), 30000, 'the sign-in form');
  await type('form input[name="email"]', EMAIL);
  await type('form input[name="password"]', PASSWORD);
  await waitFor(
    () => session.exec(`const b = document.querySelector('form button[type="submit"]'); return !!b && !b.disabled && b.textContent === 'Sign In'`),
    5000,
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
    await untilText(NO_DEVICES, 60_000);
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
    await until('the type confirmation', async () => (await bodyText()).includes('Confirm Device Type'), 90_000);
    await type('#shelly-role', 'Flood Sensor');
    await type('#shelly-name', 'Bilge');
    await click('Add Device');
    await untilClick('Done', 'body', 60_000);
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
      session.exec(`return [...document.querySelectorAll('.device-row .health-finding')].length > 0 && !document.querySelector('.device-row .health-check button')?.disabled`), 60_000);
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
    await until('the sensor’s card with its first reading', async () => (await card()).includes('✅ DRY (SAFE)'), 60_000);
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
    await until('the card showing the reading the page read after the report', async () => (await card()).includes('🔋 42%'), 60_000);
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
    await until('the valve list', () => session.exec(`return !!document.querySelector('input[name="lt-valve"]')`), 90_000);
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
    await until('the stop at the gateway', async () => (await fakes.ask({ gateway: true })).commands.filter((c) => c.cmd === 7).length > before, 30_000);
    await new Promise((r) => setTimeout(r, 2000));
    const stops = (await fakes.ask({ gateway: true })).commands.filter((c) => c.cmd === 7);
    assert.equal(stops.length, before + 1, JSON.stringify(stops));
    assert.equal(stops.at(-1).dev_id, 'LT-DECK-01');
    await acknowledgeWithOneClick(session);
  });

  it('adds the GL.iNet router the wizard finds on the network, with its password', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await untilText('✓ Found your GL.iNet router at 192.168.8.1.', 60_000);
    // Found or not, the user may add another kind of router instead.
    assert.ok((await bodyText()).includes('← Add a different router instead'));
    await click('⚡ Quick setup (recommended)');
    await untilText('This router has already been set up, so it has a password of its own.');
    await type('#router-password', 'Harbour-Admin-1');
    await click('Next →');
    await untilText('Nothing has been applied yet.', 60_000);
    await click('Add Router');
    await untilText('Router Added!', 60_000);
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
    await untilText('🔒 Security', 60_000);
    // Asked to read the router now, the panel heads its Cellular section with the modem's carrier.
    await click('🔄 Refresh status', '.router-panel');
    await until('the router’s modem status in its panel', () =>
      session.exec(`return document.querySelector('.router-panel')?.textContent.includes('Harbour Mobile · LTE') ?? false`), 60_000);
    if (SHOT) {
      const png = await session.screenshot();
      (await import('node:fs')).writeFileSync(SHOT, Buffer.from(png, 'base64'));
    }
    await navigate('systems');
    await until('the Dashboard’s tiles', async () => {
      const text = await bodyText();
      return !text.includes(NO_DEVICES) && names.every((n) => text.includes(n));
    }, 60_000);
  });

  it('opened again with the GL.iNet already added, the wizard does not find it again and offers every kind of router', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await untilText('Add the router or cellular gateway that keeps this vessel online.');
    await until('the network search to end', async () => !(await bodyText()).includes('Looking for a router on this network…'), 60_000);
    assert.ok(!(await bodyText()).includes('✓ Found your GL.iNet router'));
    const tiles = await session.exec(`return [...document.querySelectorAll('.router-wizard .tile-btn')].map((t) => t.textContent.split(' — ')[0])`);
    assert.deepEqual(tiles, ['📶 GL.iNet router', '🛰️ Peplink / Pepwave router', '📡 Cradlepoint router', '🛰️ Starlink', '⚓ Quaybright OS']);
    await click('Close', '.router-wizard');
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
      ), 60_000);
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
    await until('the reset at the device', async () => (await fakes.ask({ shelly: true })).calls.some((c) => c.method === 'Shelly.FactoryReset' && c.authenticated), 30_000);
    await until('the record gone', async () => !(await storedDevices()).some((d) => d.type === 'shelly_sensor'));
    assert.equal(await rowText('Bilge'), '');
  });
});
