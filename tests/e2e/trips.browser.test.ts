// The Trips tab in headless Chromium, the whole path a person takes: the notice, the boat's
// draft, a route from two place searches, the build over the chart services fake, the depth
// check, the route table, the link copied, the float plan published and a withdrawal the
// cloud refuses. The page asks its default geocoder and ENC Direct hosts and the API host's
// tiles; the browser context hands those requests to the Photon and chart fakes on loopback
// (inside the suite's network namespace nothing else answers).

import { type BrowserContext, type Page, type Route } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { lakeWorld, startFakeCharts, type FakeCharts } from '../fakes/charts';
import { type FakeCloud } from '../fakes/cloud';
import { startFakePhoton, type FakePhoton } from '../fakes/photon';
import {
  browserReady as ready,
  Browsers,
  cloudPort,
  createAccount,
  seedVessel,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

/** Hands a request the page sent to `host` to the fake at `target` (same path and query). */
function forward(context: BrowserContext, pattern: string, from: string, target: string) {
  return context.route(pattern, async (route: Route) => {
    const req = route.request();
    const url = target + req.url().slice(from.length);
    try {
      const res = await fetch(url, { method: req.method(), headers: { 'content-type': req.headers()['content-type'] ?? 'text/plain' }, body: req.postData() ?? undefined });
      await route.fulfill({
        status: res.status,
        headers: { 'content-type': res.headers.get('content-type') ?? 'application/json', 'access-control-allow-origin': '*' },
        body: Buffer.from(await res.arrayBuffer()),
      });
    } catch {
      await route.abort();
    }
  });
}

describe.skipIf(!ready)('the Trips tab in a browser', () => {
  let cloud: FakeCloud;
  let charts: FakeCharts;
  let photon: FakePhoton;
  let site: Site;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    charts = await startFakeCharts({ world: lakeWorld() });
    photon = await startFakePhoton({
      places: [
        { name: 'West Dock Marina', city: 'Lakeside', lat: 43.2525, lon: -76.165 },
        { name: 'East Dock', city: 'Lakeside', lat: 43.2525, lon: -76.14 },
      ],
    });
    const uid = await createAccount('tess@example.com');
    seedVessel(cloud, { vid: 'v_tern', uid, email: 'tess@example.com', name: 'Tern' });
  });

  afterEach(() => browsers.closeAll());

  afterAll(async () => {
    await charts?.close();
    await photon?.close();
    await stopPeers(cloud, site);
  });

  const pick = async (page: Page, label: string, query: string, option: string) => {
    await page.getByRole('combobox', { name: label }).fill(query);
    await page.getByRole('option', { name: new RegExp(option) }).click();
  };

  it('plans, builds, checks, shares and files a float plan', async () => {
    const { page, context } = await browsers.launch();
    const apiBase = `http://127.0.0.1:${cloudPort}`;
    await forward(context, 'https://photon.komoot.io/**', 'https://photon.komoot.io/api', photon.url);
    await forward(context, 'https://encdirect.noaa.gov/**', 'https://encdirect.noaa.gov', charts.url);
    await forward(context, `${apiBase}/tiles/**`, apiBase, charts.url);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.url });

    await page.goto(site.url);
    await signIn(page, 'tess@example.com');
    await expect.poll(() => page.getByRole('button', { name: 'Vessel and account menu' }).getAttribute('title')).toBe('⛵ Tern');

    await page.getByRole('button', { name: 'Trips' }).click();
    await page.getByRole('heading', { name: 'Do not use this for navigation' }).waitFor();
    await page.getByRole('button', { name: 'I understand — this is not for navigation' }).click();
    await page.getByText('Nothing planned yet.', { exact: false }).waitFor();

    await page.getByRole('button', { name: '⚙️ Trip Settings' }).click();
    await page.getByRole('button', { name: 'Set draft' }).click();
    await page.getByLabel('Boat draft in feet').fill('5');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('5.0 ft').waitFor();
    await page.getByRole('button', { name: '← Trips' }).click();

    await page.getByRole('button', { name: '+ New route' }).click();
    await pick(page, 'Where are you leaving from?', 'West Dock', 'West Dock Marina');
    await pick(page, 'Destination', 'East Dock', 'East Dock');
    await page.getByRole('button', { name: 'Create route' }).click();

    await page.getByText(/ in \d+ waypoints, against /).waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByText(/^Checked about every \d+ m along the route/).waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByText(/points had chart data/).waitFor();
    expect(photon.requests.map((r) => r.query.q)).toEqual(['West Dock', 'East Dock']);
    // The depth check read the depth tiles and asked for the dangers along the route.
    expect(charts.requests.some((r) => r.path.startsWith('/tiles/depth/'))).toBe(true);
    expect(charts.requests.some((r) => r.path.endsWith('/36/query') && r.form.distance === '250')).toBe(true);

    // The planner map: editing shows its hint and numbered waypoints; full screen leaves on Escape.
    await page.getByRole('button', { name: 'Edit route' }).click();
    await page.getByText('Tap the map to add a waypoint, drag a waypoint to move it. Dragging the map still pans.').waitFor();
    await page.getByRole('button', { name: 'Waypoint 1', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Remove waypoint', exact: true }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Edit route' }).click();
    await page.getByRole('button', { name: '⤢ Full screen' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '⤢ Full screen' }).waitFor();

    await page.getByRole('button', { name: /^Show \d+ waypoints — positions, bearings and the charted depth on every leg$/ }).click();
    await page.getByRole('columnheader', { name: 'Bearing (true)' }).waitFor();

    await page.getByRole('button', { name: 'Share route' }).click();
    await page.getByText('Link copied').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toMatch(/\/#r=1\.[A-Za-z0-9_-]+$/);

    await page.getByRole('button', { name: 'Publish this route' }).click();
    await page.getByText('Float plan published. Anyone you share it with sees this version.').waitFor();
    expect(cloud.getDoc('vehicles/v_tern/floatPlan/current')).toMatchObject({ waypoints: expect.any(Array) });

    cloud.fail({ path: '/api/floatplan', method: 'DELETE', status: 503, json: { code: 'unavailable', error: 'Try later.' } });
    await page.getByRole('button', { name: 'Withdraw' }).click();
    await page.getByText('Couldn’t withdraw the float plan.').waitFor();
    expect(cloud.getDoc('vehicles/v_tern/floatPlan/current')).toBeTruthy();
  });
});
