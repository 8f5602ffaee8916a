// A flood on a vessel whose only device is a Shelly flood sensor, in the built page in
// headless Chromium against the fake cloud: the page is given a stand-in for the desktop
// shell's bridge before any of its scripts run (the shell's event delivery, its notification
// plug-in and its page-end record), so the test hands the page the receiver's "flood-alarm"
// event as the shell would. A report with the vessel's web-hook secret raises the overlay, the
// banner, the siren and the notification over the Dashboard, repeats of it are the same
// flood, one click acknowledges; a flood still open when the page is loaded again after its
// web process "crashed" comes back with the view and a line that says so.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { WAIT_LIMIT_MS } from '../limits';
import { browserReady as ready, Browsers, createAccount, seedVessel, signIn, startPeers, stopPeers, type Site } from './browserKit';

const VID = 'v_petrel01';
const SECRET = 'wh_petrel_bilge';
const SENSOR = { id: 'sh_bilge', type: 'shelly_sensor', role: 'Flood Sensor', name: 'Bilge', shellyDeviceId: 'shellyflood-b1', batteryPowered: true, enabled: true };

// The shell's bridge as the page sees it: commands answered here, events handed in by
// `__qbEmit`, every audio oscillator of the siren's square wave counted.
const SHELL_STAND_IN = `
  (() => {
    const listeners = new Map();
    let next = 1;
    window.__qbNotes = [];
    window.__qbSquares = 0;
    window.__qbPageEnd = JSON.parse(sessionStorage.getItem('qb-test-page-end') || 'null');
    window.__QB_IPC__ = {
      os: { arch: 'x86_64' },
      async invoke(cmd, args) {
        if (cmd === 'plugin:process|last_page_end') return window.__qbPageEnd;
        if (cmd === 'plugin:notification|is_permission_granted') return true;
        if (cmd === 'plugin:notification|notify') { window.__qbNotes.push(args); return null; }
        throw 'Unknown command ' + cmd;
      },
      listen(event, handler) { const id = next++; listeners.set(id, { event, handler }); return Promise.resolve(id); },
      async unlisten(event, id) { listeners.delete(id); },
    };
    window.__QB_SHELL__ = true;
    window.__qbEmit = (event, payload) => { for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload }); };
    window.__qbListeners = (event) => [...listeners.values()].filter((l) => l.event === event).length;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...a) { if (this.type === 'square') window.__qbSquares += 1; return start.apply(this, a); };
  })();`;

describe.skipIf(!ready)('a flood sensor alone raises the flood alarm in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    const uid = await createAccount('wren@example.com');
    seedVessel(cloud, { vid: VID, uid, email: 'wren@example.com', name: 'Petrel', vessel: { lt_devices: JSON.stringify([SENSOR]) } });
    cloud.hub.webhookSecrets.set(VID, SECRET);
  });
  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  const emitFlood = (page: Page, k: string) => page.evaluate(([vid, key]) => (window as unknown as { __qbEmit(e: string, p: unknown): void }).__qbEmit('flood-alarm', { vid, k: key }), [VID, k]);
  const notes = (page: Page) => page.evaluate(() => (window as unknown as { __qbNotes: { title: string }[] }).__qbNotes.filter((n) => n.title === 'CRITICAL').length);
  const squares = (page: Page) => page.evaluate(() => (window as unknown as { __qbSquares: number }).__qbSquares);
  const overlay = (page: Page) => page.getByTestId('flood-overlay');
  const banner = (page: Page) => page.getByTestId('alarm-active-banner');

  async function openSignedIn(): Promise<Page> {
    const { page, context } = await browsers.launch(['--autoplay-policy=no-user-gesture-required']);
    await context.addInitScript(SHELL_STAND_IN);
    await page.goto(site.url);
    await signIn(page, 'wren@example.com');
    await page.getByText('Live systems dashboard').waitFor();
    // The page holds the vessel's secret once it knows the member may see it, and listens.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('sh_webhook_secret')), { timeout: WAIT_LIMIT_MS }).toBe(SECRET);
    await expect.poll(() => page.evaluate(() => (window as unknown as { __qbListeners(e: string): number }).__qbListeners('flood-alarm'))).toBe(1);
    return page;
  }

  it('over the Dashboard: overlay, banner, siren and notification once, however often it reports; one click anywhere acknowledges', async () => {
    const page = await openSignedIn();
    await emitFlood(page, 'not-the-secret');
    await page.waitForTimeout(300);
    expect(await overlay(page).count()).toBe(0);

    for (let i = 0; i < 50; i++) await emitFlood(page, SECRET);
    await overlay(page).waitFor();
    expect(await overlay(page).getByTestId('flood-text').textContent()).toBe('A high water level was detected by the local flood sensor.');
    expect(await banner(page).textContent()).toBe('🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    await expect.poll(() => squares(page)).toBeGreaterThan(0);
    await expect.poll(() => notes(page)).toBe(1);
    // The Dashboard stays under it, its chip counting the flood.
    expect(await page.locator('.status-chip').textContent()).toMatch(/needs? attention$/);
    // The button reads white on the red card, not dark on dark.
    const colours = await overlay(page).getByRole('button', { name: 'Acknowledge & Silence Alarm' }).evaluate((b) => [getComputedStyle(b).color, getComputedStyle(b).backgroundColor]);
    expect(colours).toEqual(['rgb(122, 20, 11)', 'rgb(255, 255, 255)']);

    // A thousand more reports of the same flood keep nothing more: no element, no
    // notification, no siren start of their own. The heap is printed for the record.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
    };
    const elements = () => page.evaluate(() => document.getElementsByTagName('*').length);
    const [heapBefore, elementsBefore, sirenBefore] = [await heap(), await elements(), await squares(page)];
    await page.evaluate(([vid, key]) => {
      const w = window as unknown as { __qbEmit(e: string, p: unknown): void };
      for (let i = 0; i < 1000; i++) w.__qbEmit('flood-alarm', { vid, k: key });
    }, [VID, SECRET]);
    await page.waitForTimeout(500);
    const heapAfter = await heap();
    console.log(`flood watch: JS heap ${(heapBefore / 1e6).toFixed(2)} MB before 1,000 repeated reports, ${(heapAfter / 1e6).toFixed(2)} MB after`);
    expect(await elements()).toBe(elementsBefore);
    expect(await notes(page)).toBe(1);
    expect(await squares(page)).toBe(sirenBefore);

    // One real click beside the card acknowledges.
    await page.mouse.click(20, 300);
    await expect.poll(() => overlay(page).count()).toBe(0);
    expect(await banner(page).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('lt_flood_alarm'))).toBeNull();
    // A flood after the acknowledgement is a new one.
    await emitFlood(page, SECRET);
    await overlay(page).waitFor();
    await expect.poll(() => notes(page)).toBe(2);
  });

  it('loaded again after its web process crashed: the flood still unacknowledged, the open view back, one line saying why', async () => {
    const page = await openSignedIn();
    await page.getByRole('button', { name: 'Trips' }).click();
    await page.getByRole('heading', { name: 'Do not use this for navigation' }).waitFor();
    await emitFlood(page, SECRET);
    await overlay(page).waitFor();
    // The shell remembers why it loaded the page again.
    await page.evaluate(() => sessionStorage.setItem('qb-test-page-end', JSON.stringify({ reason: 'crashed', at: Date.now() })));
    await page.reload();
    await overlay(page).waitFor();
    await banner(page).waitFor();
    await page.getByRole('heading', { name: 'Do not use this for navigation' }).waitFor();
    expect(await page.getByTestId('page-reloaded').locator('span').textContent()).toMatch(
      /^Quaybright reloaded this page at .+ because its web process crashed; the view you had open is back\. The flood alarm is still active and has not been acknowledged\.$/,
    );
    await expect.poll(() => squares(page)).toBeGreaterThan(0);
    await overlay(page).getByRole('button', { name: 'Acknowledge & Silence Alarm' }).click();
    await expect.poll(() => overlay(page).count()).toBe(0);
  });
});
