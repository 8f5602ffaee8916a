// The event simulator on the demo boat, in headless Chromium over the whole page: a new
// account loads the demo boat from the first-run chooser with the simulator switched on
// (`lt_event_sim`), fires "Flood alarm", and sees what a real flood shows: the overlay and
// the alarm banner over the Dashboard, the flood in the valve card's log and on the flood
// sensor's Dashboard tile, the line in the recent activity. The page's clock is Playwright's, so the
// 25 s the stand-in lasts are moved on at once, counted from the click; then everything reads
// normal again.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady as ready,
  Browsers,
  createAccount,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const FLOOD_LINE = '🚨 Flood detected in the bilge — fresh-water valve auto-closed (safety shutoff).';
const FLOOD_STOP_LINE = '🌊 Valve turned off because the flood sensor detected water.';

describe.skipIf(!ready)('the event simulator on the demo boat', () => {
  let cloud: FakeCloud;
  let site: Site;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    await createAccount('sim@example.com');
  });
  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  const shown = (page: Page, testId: string) => page.locator(`[data-testid="${testId}"]`).count();
  const valveCard = (page: Page) => page.locator('[data-valve="demo-valve"]');
  const floodSensor = (page: Page) => page.locator('article[aria-label="Bilge flood sensor"] .sensor-main');
  const floodTile = (page: Page) => page.locator('.metric-card', { hasText: 'Bilge flood sensor' }).locator('.metric-primary');
  const section = (page: Page, name: RegExp) => page.getByRole('navigation', { name: 'Vessel sections' }).getByRole('button', { name }).click();

  it('“Flood alarm” floods the demo boat for 25 s: overlay, banner, the valve’s log and the sensor, then all clear', async () => {
    const { page } = await browsers.launch();
    await page.clock.install();
    await page.addInitScript(() => localStorage.setItem('lt_event_sim', '1'));
    await page.goto(site.url);
    await signIn(page, 'sim@example.com');
    await page.getByRole('button', { name: /Load the demo boat/ }).click();

    const fire = page.getByRole('button', { name: '🚨 Flood alarm' });
    await fire.waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByText('Live systems dashboard').waitFor();
    await expect.poll(() => valveCard(page).locator('[data-testid="valve-status"]').textContent()).toBe('CLOSED (SECURE)');
    await section(page, /Flood/);
    await expect.poll(() => floodSensor(page).textContent()).toBe('✅ DRY (SAFE)');
    await section(page, /Dashboard/);
    await expect.poll(() => floodTile(page).textContent()).toBe('Dry');
    expect(await shown(page, 'flood-overlay')).toBe(0);

    // The stand-in's 25 s run on the page's clock from the click.
    const firedAt = await page.evaluate(() => Date.now());
    await fire.click();
    await page.locator('[data-testid="flood-overlay"]').waitFor();
    expect(await page.locator('[data-testid="flood-text"]').textContent()).toBe(
      'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.',
    );
    expect(await page.locator('[data-testid="alarm-active-banner"]').textContent()).toBe('🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    await expect.poll(() => floodTile(page).textContent()).toBe('Wet');
    expect(await valveCard(page).locator('[data-testid="event-log"]').textContent()).toContain(FLOOD_STOP_LINE);
    expect(await page.evaluate(() => localStorage.getItem('lt_event_log_demo-flood'))).toContain(FLOOD_LINE);

    // Nothing was sent anywhere for the made-up valve.
    expect(cloud.state.requests.filter((r) => /valve|relay|held/i.test(r.path))).toEqual([]);

    // The clock stops 24 s after the click, however long the checks above took on a busy
    // machine, and then moves past the end; after that it runs again.
    await page.clock.pauseAt(firedAt + 24_000);
    expect(await shown(page, 'flood-overlay')).toBe(1);
    await page.clock.fastForward(1_500);
    await page.clock.resume();
    await expect.poll(() => shown(page, 'flood-overlay')).toBe(0);
    expect(await shown(page, 'alarm-active-banner')).toBe(0);
    expect(await shown(page, 'alarm-mute-layer')).toBe(0);
    await expect.poll(() => floodTile(page).textContent()).toBe('Dry');
    expect(await valveCard(page).locator('[data-testid="valve-status"]').textContent()).toBe('CLOSED (SECURE)');
    // The log line stays, and the Dashboard's recent activity shows it.
    await expect.poll(() => page.getByText(FLOOD_LINE).count()).toBeGreaterThan(0);
    await section(page, /Flood/);
    await expect.poll(() => floodSensor(page).textContent()).toBe('✅ DRY (SAFE)');
  });
});
