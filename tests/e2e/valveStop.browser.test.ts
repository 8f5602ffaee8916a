// Stopping a valve from its card on the Water screen, in headless Chromium over the whole page,
// against the fake cloud, whose relay carries the page's calls to the fake hub over the hub's
// own connection. Stop is pressed while a start is still on its way to a slow hub; and with
// the relay cut (the page reaches neither the cloud nor the hub, and knows no gateway) the
// stop is held on the card and delivered once the relay answers again.

import { type Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { startFakeHub, type FakeHub } from '../fakes/hub';
import { browserReady as ready, Browsers, createAccount, seedVessel, signIn, startPeers, stopPeers, type Site } from './browserKit';

const VID = 'v_stopcard1';
const VALVE = 'LT-VALVE-01';
const STOP = '🛑 Stop Water (Close Valve)';

describe.skipIf(!ready)('the valve card’s Stop in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let hub: FakeHub;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    hub = await startFakeHub({ vid: VID });
    const uid = await createAccount('wren@example.com');
    seedVessel(cloud, {
      vid: VID,
      uid,
      email: 'wren@example.com',
      name: 'Wren',
      vessel: {
        lt_devices: JSON.stringify([
          { id: 'hub_wren01', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true },
          { id: 'mgt_lt_wren', name: 'Fresh water', type: 'linktap_valve', role: 'Valve', linktapDeviceId: VALVE },
        ]),
      },
    });
  });
  beforeEach(async () => {
    hub.state.capabilities = ['linktap', 'sensors'];
    hub.state.valveCommands.length = 0;
    hub.state.valves.set(VALVE, { devId: VALVE, watering: '0', rf: '1', battery: '90', signal: '75' });
    await cloud.hub.connect(VID, hub.link());
  });
  afterAll(async () => {
    await browsers.closeAll();
    await hub?.close();
    await stopPeers(cloud, site);
  });

  const card = (page: Page) => page.locator(`[data-valve="${VALVE}"]`);
  const closes = () => hub.state.valveCommands.filter((c) => c.body.action === 'close');

  // One signed-in page for the file's tests: the second goes on where the first left the card.
  let opened: Page | null = null;
  async function openCard(): Promise<Page> {
    if (opened) return opened;
    const { page } = await browsers.launch();
    await page.goto(site.url);
    await signIn(page, 'wren@example.com');
    await page.getByRole('navigation', { name: 'Vessel sections' }).getByRole('button', { name: /Water/ }).click();
    await card(page).getByRole('button', { name: STOP }).waitFor();
    opened = page;
    return page;
  }

  it('with a start still on its way, Stop is enabled and its stop reaches the hub', async () => {
    const page = await openCard();
    // The hub takes its time over the open.
    hub.fail({ path: '/api/hub/linktap/valve', method: 'POST', delayMs: 3000 });
    await card(page).getByRole('button', { name: '▶ START NORMAL RUN' }).click();
    await card(page).getByRole('button', { name: '⏳ STARTING...' }).first().waitFor();
    const stop = card(page).getByRole('button', { name: STOP });
    expect(await stop.isEnabled()).toBe(true);
    await stop.click();
    await expect.poll(() => closes().length).toBeGreaterThanOrEqual(1);
    expect(closes()[0]).toMatchObject({ door: 'relay', body: { devId: VALVE, action: 'close' } });
    // However late the open lands, the valve ends closed.
    await expect.poll(() => hub.state.valveCommands.map((c) => c.body.action).at(-1)).toBe('close');
    await expect.poll(() => hub.state.valveCommands.filter((c) => c.body.action === 'open').length).toBe(1);
    await expect.poll(() => hub.state.valves.get(VALVE)?.watering).toBe('0');
  });

  it('with the cloud and the hub out of reach, “Stop Water” is held on the card and delivered when the relay answers again', async () => {
    const page = await openCard();
    await page.route('**/api/hub/relay', (route) => route.abort('connectionrefused'));
    // The first test's stop is confirmed (or timed out) before Stop is pressed again.
    await card(page).getByRole('button', { name: STOP }).click();
    const held = card(page).locator('[data-testid="held-stop"]');
    await held.waitFor();
    expect(await held.textContent()).toMatch(/^⏳ Waiting for the hub, the cloud or the gateway to answer… next try in 0:0\d/);
    expect(await card(page).locator('[data-testid="event-log"]').textContent()).toContain('API Stop command failed: ');
    expect(closes()).toEqual([]);

    await page.unroute('**/api/hub/relay');
    await expect.poll(() => closes().length).toBe(1);
    expect(closes()[0]).toMatchObject({ door: 'relay', body: { devId: VALVE, action: 'close' } });
    await held.waitFor({ state: 'detached' });
    await expect.poll(() => card(page).locator('[data-testid="event-log"]').textContent()).toContain('Close command sent through the hub, which owns this valve.');
  });
});
