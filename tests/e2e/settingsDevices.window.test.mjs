// Settings → Devices in the real window, as a new user of an empty vessel: the local-mode
// window (QB_BINARY, quaybright-local) beside local mode's stand-ins (--no-hub), and the
// vessel's devices (tests/e2e/deviceFakes.ts) on 192.168.8.0/24 of the namespace's loopback:
// a LinkTap gateway, a Shelly flood sensor and a GL.iNet router. From the Dashboard's empty
// text to "+ Add a device": the valve found on the network, the sensor by its address and
// the router each added and then listed and on the Dashboard; the router's panel reads its
// status; the sensor removed with a factory reset that reaches the device. Run by
// tests/run.d/57-devices-window.sh (private network namespace, under xvfb-run).
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';
import { startStandIn } from './floodWindowKit.mjs';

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

let driver;
let session;
let home;
let fakes;

/** The device fakes as a child process: one JSON line per question. */
const startFakes = () => startStandIn('the device fakes', ['tests/e2e/deviceFakes.ts']);

const bodyText = () => session.exec('return document.body.innerText');

async function until(what, probe, ms = 120_000) {
  await waitFor(probe, ms, what).catch(async (e) => {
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
  ({ driver, session } = await openWindow({ binary, home, scriptMs: 15000 }));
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

  it('adds the LinkTap valve the network search finds at its gateway', async () => {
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

  it('adds the GL.iNet router the wizard finds on the network, with its password', async () => {
    await devicesSub('+ Add a device');
    await click('📶', '.add-device-menu');
    await untilText('✓ Found your GL.iNet router at 192.168.8.1.', 60_000);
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
