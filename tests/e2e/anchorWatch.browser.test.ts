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

  /** Why an element cannot be seen or used where it is drawn, or null: outside the window, or under something else. */
  const hidden = (page: Page, selector: string) =>
    page.evaluate((sel) => {
      const el = document.querySelector(sel);
      if (!el) return `${sel}: not drawn`;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return `${sel}: no size`;
      if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) return `${sel}: outside the window (${JSON.stringify(r)})`;
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return top && (top === el || el.contains(top)) ? null : `${sel}: under ${top?.className || top?.tagName}`;
    }, selector);
  /** The rectangles of the map's band, the bars over it and what the map draws in it. */
  const rects = (page: Page) =>
    page.evaluate(() => {
      const r = (sel: string) => {
        const b = document.querySelector(sel)?.getBoundingClientRect();
        return b ? { top: b.top, bottom: b.bottom, left: b.left, right: b.right } : null;
      };
      return { map: r('.watch-map'), bar: r('.watch-topbar'), panel: r('.watch-panel'), offline: r('.minimap-offline'), vessel: r('.minimap-vessel') };
    });
  type Rect = { top: number; bottom: number; left: number; right: number };
  const within = (inner: Rect | null, outer: Rect | null) =>
    !!inner && !!outer && inner.top >= outer.top - 1 && inner.bottom <= outer.bottom + 1 && inner.left >= outer.left - 1 && inner.right <= outer.right + 1;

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
    // The disarmed watch reaches the vessel's document too, so the crew's other devices stop.
    await expect.poll(() => cloud.getDoc(`vehicles/${VID}`)?.lt_anchor_watch ?? '', { timeout: WAIT_LIMIT_MS }).toBe('');

    await page.getByRole('button', { name: 'Exit Anchor Watch' }).click();
    await page.locator('nav.tabbar').waitFor();
    // The tab bar is drawn at once; the watch screen goes once the next view's code has
    // loaded (until then the frame shows its loading line and keeps the old screen hidden).
    await expect.poll(() => page.locator('.watch-screen').count()).toBe(0);
  });

  it('at 800 × 600 every control is in view and clear, beside a failing sync and offline tiles, and the map keeps a dragging boat in view', async () => {
    hubFix(0);
    const { page } = await browsers.launch(SOFTWARE_WEBGL_ARGS);
    await page.setViewportSize({ width: 800, height: 600 });
    await page.goto(site.url + '?view=anchor');
    await signIn(page, 'kit@example.com');
    await page.getByRole('button', { name: '⚓ Drop anchor & arm' }).click();
    await expect.poll(() => chip(page)).toBe('Holding');
    // From now on every push of the vessel's settings fails, so the sync banner comes back on
    // each change of the position.
    let pushes = 0;
    await page.route('**/api/vehicles/*/config', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      pushes++;
      await route.fulfill({ status: 503, contentType: 'application/json', body: JSON.stringify({ error: 'The cloud is resting.' }) });
    });
    hubFix(1);

    await page.locator('.sync-banner').waitFor({ timeout: WAIT_LIMIT_MS });
    // The map's tiles cannot be fetched here, so the map says it is offline.
    await page.locator('.minimap-offline').waitFor({ timeout: WAIT_LIMIT_MS });
    const controls = ['.watch-exit', '.watch-chip', '.minimap-layers-btn', '.sync-banner button'];
    const armed = ['⟲ Adjust rings', '⚓ Re-drop here', 'Disarm'];
    const check = async (extra: string[]) => {
      for (const sel of controls) expect(await hidden(page, sel)).toBeNull();
      for (const name of extra) {
        const clear = await page.getByRole('button', { name, exact: true }).evaluate((el) => {
          const r = el.getBoundingClientRect();
          const inWindow = r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
          return inWindow && el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        });
        expect([name, clear]).toEqual([name, true]);
      }
      await expect.poll(async () => {
        const r = await rects(page);
        return within(r.offline, r.map) && r.map!.top >= r.bar!.bottom - 1 && r.map!.bottom <= r.panel!.top + 1;
      }).toBe(true);
    };
    await check(armed);

    // Dismissed, the banner stays away while the pushes go on failing.
    await page.locator('.sync-banner button', { hasText: 'Dismiss' }).click();
    const after = pushes;
    for (let i = 1; i <= 3; i++) hubFix(i);
    await expect.poll(() => pushes, { timeout: WAIT_LIMIT_MS }).toBeGreaterThan(after + 1);
    expect(await page.locator('.sync-banner').count()).toBe(0);
    controls.pop();

    // The ring editor makes the panel taller; the map's band gives way, and what it draws stays clear.
    await page.getByRole('button', { name: '⟲ Adjust rings' }).click();
    await check(['Done', '⚓ Re-drop here', 'Disarm']);
    // A ring slider's track shows its whole length on the dark panel (3:1 at least, as a
    // control's edge needs), not only the part left of the thumb. The engine's own slider
    // ignores the element's background and draws its track as its theme likes (the window's
    // draws it in the panel's own colour), so the track is the page's: no native appearance.
    await page.getByRole('checkbox', { name: /Warning ring/ }).check();
    const tracks = await page.locator('.watch-panel input[type="range"]').evaluateAll((els) => {
      const rgba = (s: string) => { const p = s.match(/[\d.]+/g)!.map(Number); return [p[0], p[1], p[2], p[3] ?? 1]; };
      const over = (t: number[], u: number[]) => [0, 1, 2].map((i) => t[i] * t[3] + u[i] * (1 - t[3])).concat(1);
      const lum = (c: number[]) => {
        const l = (x: number) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * l(c[0]) + 0.7152 * l(c[1]) + 0.0722 * l(c[2]);
      };
      const drawn = (el: Element | null) => {
        const layers: number[][] = [];
        for (let n = el; n; n = n.parentElement) {
          layers.push(rgba(getComputedStyle(n).backgroundColor));
          if (n.classList.contains('watch-screen')) break;
        }
        return layers.reverse().reduce<number[] | null>((under, layer) => (under ? over(layer, under) : layer), null)!;
      };
      return els.map((el) => {
        const [hi, lo] = [lum(drawn(el)), lum(drawn(el.parentElement))].sort((x, y) => y - x);
        const own = getComputedStyle(el).appearance === 'none';
        return [el.getAttribute('aria-label'), own ? Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100 : 0] as const;
      });
    });
    expect(tracks.map(([label]) => label)).toEqual(['Alarm ring radius (meters)', 'Warning ring radius (meters)']);
    for (const [label, ratio] of tracks) expect([label, ratio >= 3]).toEqual([label, true]);
    await page.getByRole('checkbox', { name: /Warning ring/ }).uncheck();
    await page.getByRole('button', { name: 'Done', exact: true }).click();

    // The boat drags 150 m out of a 30 m ring: once the alarm is up, the map has followed it.
    const reporting = setInterval(() => hubFix(150), 2_000);
    hubFix(150);
    try {
      await expect.poll(() => chip(page), { timeout: WAIT_LIMIT_MS }).toBe('Dragging');
      await check(['Silence the anchor alarm', '⟲ Adjust rings', '⚓ Re-drop here', 'Disarm']);
      await expect.poll(async () => {
        const r = await rects(page);
        return within(r.vessel, r.map);
      }, { timeout: WAIT_LIMIT_MS }).toBe(true);
    } finally {
      clearInterval(reporting);
    }
  });
});
