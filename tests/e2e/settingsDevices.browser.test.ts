// Settings → Devices in headless Chromium against the fake cloud and the identity emulator:
// a LoRaWAN sensor added by its DevEUI from "+ Add a device" is registered with the cloud
// and listed once it joins, a GPS source's "Test GPS" reads a fix (the browser's own
// location, granted and set by the test), and the page as the online app ships it offers no
// device that only the vessel network can set up. tests/run.d/50-browser.sh builds the page and
// runs this in a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { startFakeHub, type FakeHub } from '../fakes/hub';
import {
  browserReady,
  Browsers,
  servePage,
  webBuildPageDir,
  createAccount,
  seedVessel,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const VID = 'v_petrel';
const DEV_EUI = 'A84041000181C0DE';

describe.skipIf(!browserReady)('Settings → Devices in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let hub: FakeHub;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    const uid = await createAccount('ines@example.com');
    seedVessel(cloud, {
      vid: VID,
      uid,
      email: 'ines@example.com',
      name: 'Petrel',
      vessel: {
        lt_devices: JSON.stringify([
          { id: 'mgt_gps_phone1', type: 'gps_source', role: 'GPS', name: 'This phone', enabled: true, gpsSource: 'phone', gpsMode: 'poll' },
          { id: 'hub_petrel01', type: 'network_device', role: 'Hub', name: 'Saloon hub', hubRole: true },
        ]),
      },
    });
    // The vessel's hub runs on the boat and answers through the cloud's relay only.
    hub = await startFakeHub({ vid: VID, hubId: 'hub_petrel01', name: 'Saloon hub' });
    await cloud.hub.connect(VID, hub.link());
    cloud.lora.products.set(DEV_EUI, 'qb-flood-1');
    cloud.lora.joinAfterReads = 1;
  });

  afterEach(() => browsers.closeAll());
  afterAll(async () => {
    await hub?.close();
    await stopPeers(cloud, site);
  });

  async function devicesTab(url = site.url): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(url + '?view=devices');
    await signIn(page, 'ines@example.com');
    await page.getByRole('button', { name: '+ Add a device' }).waitFor({ timeout: WAIT_LIMIT_MS });
    return page;
  }

  it('a LoRaWAN sensor added by its DevEUI reaches the cloud and is listed once it joins', async () => {
    const page = await devicesTab();
    await page.getByRole('button', { name: '+ Add a device' }).click();
    await page.locator('.add-device-tile', { hasText: 'LoRa Sensor' }).click();
    await page.getByLabel('DevEUI').fill('a8-40-41-00-01-81-c0-de');
    await page.getByLabel('Name (optional)').fill('Bilge float');
    await page.getByRole('button', { name: 'Add sensor', exact: true }).click();
    await page.getByText('Sensor added.').waitFor();
    expect(cloud.lora.vessels.get(VID)?.get(DEV_EUI)).toMatchObject({ name: 'Bilge float', catalogId: 'qb-flood-1' });
    // The dialog polls the list until the sensor has joined.
    await page.getByText('Joined.').waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByRole('button', { name: 'Cancel' }).click();

    await page.getByRole('button', { name: 'Configuration' }).click();
    const list = page.locator('section', { has: page.getByRole('heading', { name: 'LoRa sensors' }) });
    await expect.poll(() => list.textContent(), { timeout: WAIT_LIMIT_MS }).toContain('Bilge float');
    // The list read when the sensor was added is read again once the dialog saw it join.
    const status = page.locator(`li[data-deveui="${DEV_EUI}"] div`, { has: page.locator('dt', { hasText: 'Status' }) }).locator('dd');
    await expect.poll(() => status.textContent(), { timeout: WAIT_LIMIT_MS }).toBe('Joined');
    expect(await page.getByText('not available yet', { exact: false }).count()).toBe(0);
  });

  it('a GPS source’s “Test GPS” shows the fix it read', async () => {
    const page = await devicesTab();
    await page.context().grantPermissions(['geolocation'], { origin: site.url.replace(/\/$/, '') });
    await page.context().setGeolocation({ latitude: 43.2525, longitude: -76.165, accuracy: 12 });
    const row = page.locator('.device-row', { hasText: 'This phone' });
    await row.getByRole('button', { name: 'Device Settings' }).click();
    await row.getByRole('button', { name: '🧪 Test GPS' }).click();
    await row.getByText('✓ Fix: 43.25250, -76.16500 (±12 m)').waitFor();
  });

  it.skipIf(webBuildPageDir === '')('the online app’s Hub Service page names the vessel’s hub apart from this computer', async () => {
    const web = await servePage(webBuildPageDir);
    try {
      const page = await devicesTab(web.url);
      await page.goto(web.url + '?view=hub');
      const steps = page.locator('.hub-service-status');
      await steps.getByText('The vessel’s hub, Saloon hub (hub_petrel01), answers through the cloud.').waitFor({ timeout: WAIT_LIMIT_MS });
      const said = await steps.textContent();
      expect(said).toContain('A browser cannot see what runs on this computer');
      expect(said).not.toContain('No hub is answering on this computer');
      expect(hub.requestsTo('/api/hub/status', 'relay').length).toBeGreaterThan(0);
    } finally {
      await new Promise((r) => web.server.close(r));
    }
  });

  it.skipIf(webBuildPageDir === '')('the online app offers no device that only the vessel network can set up', async () => {
    const web = await servePage(webBuildPageDir);
    try {
      const page = await devicesTab(web.url);
      await page.getByRole('button', { name: '+ Add a device' }).click();
      const menu = page.locator('.add-device-menu');
      await menu.getByText('Add a New Device').waitFor();
      const tiles = await menu.locator('.add-device-tile').evaluateAll((all) =>
        all.map((t) => [t.querySelector('strong')?.textContent, (t as HTMLButtonElement).disabled, t.querySelector('.form-hint')?.textContent]),
      );
      expect(tiles).toEqual([
        ['Hub', true, 'Setting up a hub needs the desktop or mobile app'],
        ['Shelly Sensor', true, 'Adding a Shelly sensor needs the desktop or mobile app'],
        ['LinkTap Valve', true, 'Adding a LinkTap valve needs the desktop or mobile app'],
        ['GPS / Location', false, 'Router GPS, NMEA, or this phone'],
        ['Router / Connectivity', false, 'Signal, data use, and its GPS'],
        ['LoRa Sensor', false, expect.any(String)],
      ]);
      expect(await menu.textContent()).toContain(
        'Shelly sensors and LinkTap valves are set up over your local network — a Shelly through its own Wi-Fi hotspot, its LAN address or Bluetooth, a valve through its LinkTap gateway — which a browser can\'t reach. Add them from the desktop or mobile app — they will appear here afterwards, and a valve added there can be run from this browser through the vessel\'s hub.',
      );
      // A disabled tile opens nothing, even when clicked.
      await menu.locator('.add-device-tile', { hasText: 'Shelly Sensor' }).click({ force: true });
      expect(await page.getByText('How would you like to set up your device?').count()).toBe(0);
      await menu.locator('.add-device-tile', { hasText: 'LinkTap Valve' }).click({ force: true });
      expect(await page.getByText('First, set up LinkTap').count()).toBe(0);
    } finally {
      await new Promise((r) => web.server.close(r));
    }
  });
});
