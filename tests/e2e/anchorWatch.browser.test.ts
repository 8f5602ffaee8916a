// The Anchor Watch screen in headless Chromium over the whole page: the vessel's GPS source is
// read through the hub, so its fixes arrive as the fake cloud's source document over the
// realtime feed; the page's live position stores them, the root frame's anchor runner
// judges them against the ring, and the screen draws the real map (WebGL on SwiftShader).
// The armed watch is a vessel key, so it reaches the cloud document through config sync.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady as ready,
  Browsers,
  createAccount,
  seedVessel,
  signIn,
  SOFTWARE_WEBGL_ARGS,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const VID = 'v_kestrel';
const SOURCE = 'gps_hub_nmea';
const ANCHOR = { lat: 43.2525, lon: -76.165 };
const M_PER_DEG = 111_320;

describe.skipIf(!ready)('the Anchor Watch screen in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  const browsers = new Browsers();

  /** The hub reports a fix `north` metres north of the anchor point, taken now. */
  const hubFix = (north: number) =>
    cloud.setDoc(`vehicles/${VID}/sensorState/${SOURCE}`, { at: Date.now(), extra: { lat: ANCHOR.lat + north / M_PER_DEG, lon: ANCHOR.lon, acc: 4 } });

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    const uid = await createAccount('kit@example.com');
    seedVessel(cloud, {
      vid: VID,
      uid,
      email: 'kit@example.com',
      name: 'Kestrel',
      vessel: {
        lt_devices: JSON.stringify([
          { id: SOURCE, type: 'gps_source', role: 'GPS', name: 'Chartplotter', enabled: true, gpsSource: 'nmea', gpsMode: 'listen', gpsViaHub: true },
        ]),
      },
    });
  });

  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  const chip = (page: Page) => page.locator('.watch-chip').textContent();

  it('arms from the hub’s fix, drags, is silenced, disarms on the second tap and leaves to the Vessel view', async () => {
    hubFix(0);
    const { page } = await browsers.launch(SOFTWARE_WEBGL_ARGS);
    await page.goto(site.url + '?view=anchor');
    await signIn(page, 'kit@example.com');

    await page.getByRole('button', { name: '⚓ Drop anchor & arm' }).waitFor({ timeout: WAIT_LIMIT_MS });
    expect(await page.getByText('Arms from NMEA (±4 m)', { exact: false }).count()).toBe(1);
    await page.locator('.watch-map canvas').first().waitFor({ timeout: WAIT_LIMIT_MS });
    expect(await page.getByText('This device can’t display the map.', { exact: false }).count()).toBe(0);
    expect(await chip(page)).toBe('Off');

    await page.getByRole('button', { name: '⚓ Drop anchor & arm' }).click();
    await expect.poll(() => chip(page)).toBe('Holding');
    await expect
      .poll(() => JSON.parse(String(cloud.getDoc(`vehicles/${VID}`)?.lt_anchor_watch ?? '{}')) as Record<string, unknown>, { timeout: WAIT_LIMIT_MS })
      .toMatchObject({ radiusM: 30, src: 'nmea' });

    // The hub reports the vessel far out, a fresh fix every two seconds. The screen reads
    // "Dragging" from the first of them; the alarm, which the silence is for, comes up once
    // the fixes after it confirm the jump.
    const reporting = setInterval(() => hubFix(60), 2_000);
    hubFix(60);
    try {
      await expect.poll(() => chip(page), { timeout: WAIT_LIMIT_MS }).toBe('Dragging');
      expect(await page.locator('.watch-big').textContent()).toBe('60 m');
      await page.getByRole('button', { name: 'Silence the anchor alarm' }).click();
      await expect.poll(() => chip(page), { timeout: WAIT_LIMIT_MS }).toBe('Dragging · silenced');
    } finally {
      clearInterval(reporting);
    }
    expect(await page.getByRole('button', { name: 'Silence the anchor alarm' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Disarm' }).click();
    await page.getByRole('button', { name: 'Tap again to disarm' }).click();
    await expect.poll(() => chip(page)).toBe('Off');

    await page.getByRole('button', { name: 'Exit Anchor Watch' }).click();
    await page.locator('nav.tabbar').waitFor();
    // The tab bar is drawn at once; the watch screen goes once the next view's code has
    // loaded (until then the frame shows its loading line and keeps the old screen hidden).
    await expect.poll(() => page.locator('.watch-screen').count()).toBe(0);
  });
});
