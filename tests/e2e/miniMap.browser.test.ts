// The map in headless Chromium, drawn by the real renderer (WebGL on SwiftShader, no GPU)
// from the fake chart services on 127.0.0.1: what the chart state says about the water
// comes from features the renderer actually drew, the offline notice from tiles that
// actually failed, and the renderer's worker loads under the shell's worker rules.
// tests/run.d/50-browser.sh builds the map test page (QB_BROWSER_MAP_PAGE) against the fake's
// fixed port (QB_BROWSER_CHARTS_PORT) and runs this in a private network namespace.

import { type Server } from 'node:http';

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { rectangle, startFakeCharts, type FakeCharts, type FeatureCollection } from '../fakes/charts';
import { servePage, SOFTWARE_WEBGL_ARGS } from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const mapPage = process.env.QB_BROWSER_MAP_PAGE ?? '';
const chartsPort = Number(process.env.QB_BROWSER_CHARTS_PORT ?? '0');
const ready = mapPage !== '' && chartsPort > 0;

// A charted harbour: one depth area over the whole box, land in its south-west corner.
const HARBOUR = { minLon: -79.5, minLat: 43.6, maxLon: -79.3, maxLat: 43.7 };
const polygon = (rings: number[][][], properties: Record<string, number> = {}): FeatureCollection['features'][number] => ({
  type: 'Feature',
  properties,
  geometry: { type: 'Polygon', coordinates: rings },
});
const layers: Record<string, FeatureCollection> = {
  depare: { type: 'FeatureCollection', features: [polygon(rectangle(HARBOUR.minLon, HARBOUR.minLat, HARBOUR.maxLon, HARBOUR.maxLat), { DRVAL1: 5 })] },
  lndare: { type: 'FeatureCollection', features: [polygon(rectangle(-79.5, 43.6, -79.45, 43.62))] },
};
const tileX = (lon: number, z: number) => Math.floor(((lon + 180) / 360) * 2 ** z);
const tileY = (lat: number, z: number) => {
  const r = (lat * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
};

// Open water with no chart, whose zoom-9 tile the survey covers.
const SURVEYED = { lat: 43.65, lon: -76.5 };
// Open water with neither.
const BLANK = { lat: 43.65, lon: -75.0 };

const SLOW = { timeout: WAIT_LIMIT_MS };

describe.skipIf(!ready)('the map in a browser', () => {
  let charts: FakeCharts;
  let site: { server: Server; url: string };
  // One browser for the file (starting one takes seconds on a busy machine); each test has
  // a context of its own, so nothing stored carries over.
  let browser: Browser;
  let context: BrowserContext | null = null;
  let pageErrors: string[] = [];
  // The console's errors from the page's first moment: a renderer that cannot start says so
  // while the page loads, before a test could listen.
  let consoleErrors: string[] = [];

  beforeAll(async () => {
    charts = await startFakeCharts({
      port: chartsPort,
      world: {
        enc: { depthAreas: [], landAreas: [], unsurveyed: [], coastalLand: [], dangers: [] },
        map: {
          mapChart: { layers, maxZoom: 14, numTiles: 7 },
          survey: {
            minZoom: 6,
            maxZoom: 12,
            bounds: [-77, 43, -76, 44],
            covered: [`9/${tileX(SURVEYED.lon, 9)}/${tileY(SURVEYED.lat, 9)}`],
          },
          streetWater: { type: 'FeatureCollection', features: [polygon(rectangle(-80, 43, -74, 44))] },
        },
      },
    });
    site = await servePage(mapPage);
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', ...SOFTWARE_WEBGL_ARGS],
    });
  });

  afterEach(async () => {
    charts.faults.length = 0;
    await context?.close();
    context = null;
    expect(pageErrors).toEqual([]);
  });

  afterAll(async () => {
    await browser?.close();
    await charts?.close();
    await new Promise((r) => site?.server.close(r));
  });

  /** Opens the test page; every policy violation the page meets is kept on `window`. */
  async function openMap(query: Record<string, string | number>, init?: () => void): Promise<Page> {
    context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_LIMIT_MS);
    pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    consoleErrors = [];
    page.on('console', (m) => m.type() === 'error' && consoleErrors.push(m.text()));
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { qbPolicyViolations: string[] }).qbPolicyViolations = seen;
      document.addEventListener('securitypolicyviolation', (e) => seen.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    if (init) await page.addInitScript(init);
    const search = new URLSearchParams(Object.entries(query).map(([k, v]) => [k, String(v)]));
    await page.goto(`${site.url}?${search}`);
    return page;
  }

  const chartState = (page: Page) => page.locator('.minimap').getAttribute('data-chart-state');
  const violations = (page: Page) => page.evaluate(() => (window as unknown as { qbPolicyViolations: string[] }).qbPolicyViolations);

  it.each([
    { name: 'inside the charted harbour', at: { lat: 43.66, lon: -79.4 }, zoom: 13, want: 'charted', chip: null },
    { name: 'on the harbour’s eastern edge', at: { lat: 43.66, lon: -79.3 }, zoom: 13, want: 'partial', chip: 'Hatched areas: no nautical chart' },
    { name: 'on water no chart covers', at: BLANK, zoom: 13, want: 'none', chip: 'No nautical chart for this area' },
    { name: 'zoomed out to 4', at: { lat: 43.66, lon: -79.4 }, zoom: 4, want: 'zoomed-out', chip: null },
  ])('$name the chart state is $want', async ({ at, zoom, want, chip }) => {
    const page = await openMap({ ...at, zoom, view: 'chart' });
    await expect.poll(() => chartState(page), SLOW).toBe(want);
    if (chip) await expect.poll(() => page.locator('.minimap-chip').textContent(), SLOW).toBe(chip);
    else expect(await page.locator('.minimap-chip').count()).toBe(0);
    // The renderer's worker (which cut the chart tiles) loaded under the page's rules.
    expect(await violations(page)).toEqual([]);
    expect(charts.requests.some((r) => r.path === '/tiles/chart/meta.json')).toBe(true);
  });

  it.each([
    // The chart's metadata answers late, as over a slow link: the street map is drawn (and
    // the renderer falls idle) before the chart's layers exist.
    { name: 'while the chart loads', faults: [{ path: '/tiles/chart/meta.json', delayMs: 1500 }] },
    // The metadata arrives while NOAA's own chart tiles are still loading, so the new style
    // reaches the renderer only at its next idle, when the chart's layers are still hidden.
    {
      name: 'when the chart answers while other tiles load',
      faults: [
        { path: '/tiles/chart/meta.json', delayMs: 1500 },
        { path: /\/MaritimeChartService\/MapServer\/export$/, delayMs: 3000, times: 1000 },
      ],
    },
  ])('over a charted harbour the chip never says "no chart" $name', async ({ faults }) => {
    for (const fault of faults) charts.fail(fault);
    const page = await openMap({ lat: 43.66, lon: -79.4, zoom: 13, view: 'chart' }, () => {
      const seen: string[] = [];
      (window as unknown as { qbChartStates: string[] }).qbChartStates = seen;
      const note = () => {
        const map = document.querySelector('.minimap');
        if (!map) return;
        const entry = `${map.getAttribute('data-chart-state')}|${document.querySelector('.minimap-chip')?.textContent ?? ''}`;
        if (seen.at(-1) !== entry) seen.push(entry);
      };
      new MutationObserver(note).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await expect.poll(() => chartState(page), SLOW).toBe('charted');
    const states = await page.evaluate(() => (window as unknown as { qbChartStates: string[] }).qbChartStates);
    expect(states.at(-1)).toBe('charted|');
    expect(states.filter((s) => !s.startsWith('pending|') && !s.startsWith('raster|') && s !== 'charted|')).toEqual([]);
  });

  it('chart tiles that fail read as failed, not as water without a chart', async () => {
    charts.fail({ path: /^\/tiles\/chart\/\d+\/\d+\/\d+\.mvt$/, status: 500, text: 'broken', times: 1000 });
    const page = await openMap({ ...BLANK, zoom: 13, view: 'chart' });
    await expect.poll(() => chartState(page), SLOW).toBe('failed');
    await expect.poll(() => page.locator('.minimap-chip').textContent(), SLOW).toBe('Chart did not load here');
  });

  it('over survey-covered water the chip says survey depth, not chart', async () => {
    const page = await openMap({ ...SURVEYED, zoom: 12, view: 'chart' });
    await expect.poll(() => page.locator('.minimap').getAttribute('data-survey'), SLOW).toBe('covered');
    await expect.poll(() => page.locator('.minimap-chip').textContent(), SLOW).toBe('Survey depth (NOAA/CHS, 1990s) — not a nautical chart');
    expect(charts.requests.some((r) => r.path.startsWith('/tiles/bathy-shade/') && r.path.endsWith('.png') && r.status === 200)).toBe(true);
  });

  it('more than six failed street tiles show the offline notice; the next loaded tiles clear it', async () => {
    // No street style either: the raster street map stands in, and all of it fails.
    charts.fail({ path: /^\/styles\//, status: 500, text: 'down', times: 1000 });
    charts.fail({ path: /^\/\d+\/\d+\/\d+\.png$/, status: 500, text: 'down', times: 1000 });
    const page = await openMap({ ...BLANK, zoom: 12, view: 'street' });
    const notice = page.getByText('Map tiles unavailable offline');
    await expect.poll(() => notice.count(), SLOW).toBe(1);
    expect(charts.requests.filter((r) => /^\/\d+\/\d+\/\d+\.png$/.test(r.path) && r.status === 500).length).toBeGreaterThan(6);

    charts.faults.length = 0;
    // The map may still be settling from the failed tiles when the first click arrives, and
    // ignore it; a person clicks again, and so does this test, until the zoom moves.
    const zoom = () => page.getByTestId('zoom').textContent();
    for (let tries = 0; tries < 10 && (await zoom()) === '12'; tries++) {
      await page.getByRole('button', { name: 'Zoom in' }).click();
      await page.waitForTimeout(1000);
    }
    await expect.poll(zoom, SLOW).toBe('13');
    await expect.poll(() => notice.count(), SLOW).toBe(0);
  });

  it.each([
    { name: 'a small map', zoom: 12 },
    { name: 'a small map zoomed far out', zoom: 2 },
  ])('$name left alone, every tile of it failing, shows the offline notice', async ({ zoom }) => {
    // One tile in view and nothing moving: the renderer asks for the parent tiles that would
    // stand in only as it draws again after each failure, and zoomed out there are few.
    charts.fail({ path: /^\/styles\//, status: 500, text: 'down', times: 1000 });
    charts.fail({ path: /^\/\d+\/\d+\/\d+\.png$/, status: 500, text: 'down', times: 1000 });
    const page = await openMap({ ...BLANK, zoom, view: 'street', w: 120, h: 90 });
    await expect.poll(() => page.getByText('Map tiles unavailable offline').count(), SLOW).toBe(1);
  });

  it('a device whose renderer cannot start says so, and nothing else breaks', async () => {
    const page = await openMap({ ...BLANK, zoom: 12, view: 'chart' }, () => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        if (kind === 'webgl2' || kind === 'webgl') return null;
        return (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
      } as typeof original;
    });
    await expect(page.getByText('This device can’t display the map. Everything else still works.').waitFor(SLOW)).resolves.toBeUndefined();
    await expect.poll(() => consoleErrors.some((t) => t.startsWith('MiniMap: map unavailable'))).toBe(true);
  });

  it('the layers panel switches the view and says what the view shows here', async () => {
    const page = await openMap({ lat: 43.66, lon: -79.4, zoom: 13, view: 'chart' });
    await expect.poll(() => chartState(page), SLOW).toBe('charted');
    await page.getByRole('button', { name: 'Map layers' }).click();
    const panel = page.getByRole('group', { name: 'Map layers' });
    await expect.poll(() => panel.locator('.minimap-layers-here').textContent(), SLOW).toBe('Chart here: NOAA ENC · charted depths and aids');
    expect(await panel.getByLabel('Seamarks (OpenSeaMap)').isDisabled()).toBe(true);
    await panel.getByLabel('Street').check();
    await expect.poll(() => panel.locator('.minimap-layers-here').textContent()).toBe('Street: OpenStreetMap · worldwide · no depths');
    expect(await panel.getByLabel('Seamarks (OpenSeaMap)').isDisabled()).toBe(false);
    const stored = await page.evaluate(() => localStorage.getItem('lt_map_view'));
    expect(JSON.parse(stored ?? '{}')).toMatchObject({ view: 'street' });
    await expect.poll(() => page.locator('.minimap-attrib').textContent(), SLOW).toBe('© OpenStreetMap · OpenFreeMap');
  });

  it('a map closed and opened again, time after time, is drawn by the same workers', async () => {
    const page = await openMap({ lat: 43.66, lon: -79.4, zoom: 13, view: 'chart' }, () => {
      const counts = { made: 0, ended: 0 };
      (window as unknown as { qbWorkers: typeof counts }).qbWorkers = counts;
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args: ConstructorParameters<typeof Worker>) {
          super(...args);
          counts.made += 1;
        }
        override terminate() {
          counts.ended += 1;
          super.terminate();
        }
      };
    });
    const workers = () => page.evaluate(() => ({ ...(window as unknown as { qbWorkers: { made: number; ended: number } }).qbWorkers }));
    await expect.poll(() => chartState(page), SLOW).toBe('charted');
    const first = await workers();
    expect(first.made).toBeGreaterThan(0);
    for (let i = 0; i < 4; i++) {
      await page.getByRole('button', { name: 'Close map' }).click();
      await expect.poll(() => page.locator('.minimap').count()).toBe(0);
      await page.getByRole('button', { name: 'Open map' }).click();
      await expect.poll(() => chartState(page), SLOW).toBe('charted');
    }
    expect(await workers()).toEqual({ made: first.made, ended: 0 });
  });
});
