// The community's screens in headless Chromium against the fake cloud and the identity
// emulator, as Olga (Tern) sees them. With the block list slow to answer, a conversation, a
// marina board and an alarm card opened straight from the address never put the words of
// Sam, whom she blocked, in the page: a MutationObserver watches every load from its first
// script. On the people map, with every map tile unreachable, Nia's Wren 0.4 km from Tern can
// still be tapped through the offline notice, and its card lies wholly above the tab bar.
// tests/run.d/50-browser.sh builds the page and runs this in a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady,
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

const BLOCKED_WORDS = 'Nice boat. Shame if it sank.';
const EPISODE = 'e_' + '4'.repeat(32);
const TERN = { lat: 48.4284, lon: -123.3656 };
// 0.4 km east of Tern.
const WREN = { lat: TERN.lat, lon: TERN.lon + 0.4 / (111.32 * Math.cos((TERN.lat * Math.PI) / 180)) };
const STORY_MS = 240_000;

describe.skipIf(!browserReady)('the community’s screens in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  const uid: Record<'olga' | 'nia' | 'sam', string> = { olga: '', nia: '', sam: '' };
  const browsers = new Browsers();

  function crewVessel(vid: string, who: keyof typeof uid, name: string, extra: Record<string, unknown> = {}) {
    const email = `${who}@example.com`;
    seedVessel(cloud, { vid, uid: uid[who], email, name, vessel: { name, ...extra }, user: { messagingName: who[0].toUpperCase() + who.slice(1) } });
    cloud.state.emails.set(uid[who], email);
  }

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    for (const who of ['olga', 'nia', 'sam'] as const) uid[who] = await createAccount(`${who}@example.com`);
    crewVessel('v_tern', 'olga', 'Tern', { lt_vehicle_location: JSON.stringify({ ...TERN, ts: Date.now(), src: 'device' }) });
    crewVessel('v_wren', 'nia', 'Wren');
    crewVessel('v_skua', 'sam', 'Skua');
    cloud.safety.accountBlocks.set(uid.olga, [{ key: 'b_sam', kind: 'person', uid: uid.sam, name: 'Sam' }]);
  });

  afterAll(async () => {
    await browsers.closeAll();
    await stopPeers(cloud, site);
  });

  /** A browser of its own for Olga, signed in on the page at `path`; `init` runs before each page's scripts. */
  async function olgaAt(path: string, init?: () => void, args: readonly string[] = []): Promise<Page> {
    const { page } = await browsers.launch(args);
    if (init) await page.addInitScript(init);
    await page.goto(site.url + path);
    await signIn(page, 'olga@example.com');
    return page;
  }

  it('a conversation, a board and an alarm card opened at once never show a blocked person’s words', async () => {
    const now = Date.now();
    const thread = 'vessel_v_skua__v_tern';
    cloud.setDoc(`messageThreads/${thread}`, {
      kind: 'vessel',
      vehicleIds: ['v_skua', 'v_tern'],
      participants: [uid.sam, uid.olga],
      names: { v_skua: 'Skua', v_tern: 'Tern' },
      lastMessageAt: now - 10_000,
    });
    cloud.setDoc(`messageThreads/${thread}/messages/m_sam`, { authorUid: uid.sam, authorVehicleId: 'v_skua', vesselName: 'Skua', userName: 'Sam', text: BLOCKED_WORDS, sentAt: now - 20_000, deletedFor: [] });
    cloud.setDoc(`messageThreads/${thread}/messages/m_olga`, { authorUid: uid.olga, authorVehicleId: 'v_tern', vesselName: 'Tern', userName: 'Olga', text: 'Conversation is open', sentAt: now - 10_000, deletedFor: [] });
    cloud.marinas.addMarina({ id: 'm_h', name: 'Harbour', vehicleIds: ['v_tern', 'v_skua'] });
    cloud.setDoc('marinas/m_h/posts/p_sam', { kind: 'post', body: BLOCKED_WORDS, authorUid: uid.sam, authorVehicleId: 'v_skua', createdAt: now - 60_000 });
    cloud.setDoc('marinas/m_h/posts/p_olga', { kind: 'post', body: 'Board is open', authorUid: uid.olga, authorVehicleId: 'v_tern', createdAt: now - 30_000 });
    cloud.setDoc(`vehicles/v_tern/alarmEpisodes/${EPISODE}`, {
      vid: 'v_tern',
      episodeId: 'b2'.repeat(8),
      state: 'active',
      dismissible: true,
      headline: 'High water in the bilge',
      startedAt: now - 60_000,
      comments: [
        { by: uid.sam, name: 'Sam', text: BLOCKED_WORDS, at: now - 30_000 },
        { by: uid.nia, name: 'Nia', text: 'Alarm card is open', at: now - 20_000 },
      ],
    });
    // The block list takes its time, as over a boat's cellular link.
    cloud.fail({ path: '/api/blocks', delayMs: 1_500, times: Infinity });

    const page = await olgaAt(`?view=friends&social=chats/${thread}`, () => {
      const words = 'Nice boat. Shame if it sank.';
      const w = window as unknown as { __sawBlocked: boolean };
      w.__sawBlocked = false;
      new MutationObserver((records) => {
        for (const r of records) {
          const nodes = [r.target, ...r.addedNodes];
          if (nodes.some((n) => n.textContent?.includes(words))) w.__sawBlocked = true;
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    const sawBlocked = () => page.evaluate(() => (window as unknown as { __sawBlocked: boolean }).__sawBlocked);

    for (const [path, shown] of [
      [`?view=friends&social=chats/${thread}`, 'Conversation is open'],
      ['?view=friends&social=port/marina/m_h/board', 'Board is open'],
      ['?view=alerts', 'Alarm card is open'],
    ] as const) {
      if (page.url() !== site.url + path) await page.goto(site.url + path);
      await page.getByText(shown).first().waitFor({ timeout: WAIT_LIMIT_MS });
      expect(await sawBlocked(), path).toBe(false);
      expect(await page.getByText(BLOCKED_WORDS).count(), path).toBe(0);
    }
    expect(cloud.state.requests.filter((r) => r.path === '/api/blocks' && r.uid === uid.olga).length).toBeGreaterThanOrEqual(3);
    cloud.state.faults.length = 0;
  }, STORY_MS);

  it('on the people map, a friend next to the vessel is tapped through the offline notice, and its card clears the tab bar', async () => {
    cloud.setDoc('friendInvites/fi_wren', { vehicleId: 'v_wren', vehicleName: 'Wren', friendUid: uid.olga, invitedBy: uid.nia, status: 'accepted', expiresAt: 1 });
    cloud.setDoc(`vehicles/v_wren/friends/${uid.olga}`, { addedAt: 1, email: 'olga@example.com' });
    cloud.setDoc(`vehicles/v_wren/locationShares/${uid.olga}`, { kind: 'friend', startedAt: Date.now(), expiresAt: null, email: 'olga@example.com' });
    cloud.setDoc('vehicles/v_wren/livePosition/current', { ...WREN, ts: Date.now() });

    // The page's tile hosts are outside the private network: every tile fails.
    const page = await olgaAt('?view=friends&social=map', undefined, SOFTWARE_WEBGL_ARGS);
    const marker = page.locator('button.minimap-marker[aria-label="Wren"]');
    await marker.waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByText('Map tiles unavailable offline').waitFor({ timeout: WAIT_LIMIT_MS });

    const box = (await marker.boundingBox())!;
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    const onTop = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.minimap-marker')?.getAttribute('aria-label') ?? null, centre);
    expect(onTop).toBe('Wren');
    await page.mouse.click(centre.x, centre.y);

    const card = page.getByRole('dialog', { name: 'Wren' });
    await card.waitFor();
    const seen = await page.evaluate(() => {
      const el = document.querySelector('.people-map-card')!;
      const r = el.getBoundingClientRect();
      const bar = document.querySelector('nav.tabbar')?.getBoundingClientRect() ?? null;
      // Inside the rounded corners, which a tap does not hit.
      const inset = parseFloat(getComputedStyle(el).borderTopLeftRadius) + 2;
      const corners = [
        [r.left + inset, r.top + inset],
        [r.right - inset, r.top + inset],
        [r.left + inset, r.bottom - inset],
        [r.right - inset, r.bottom - inset],
      ];
      return {
        cornersOnCard: corners.map(([x, y]) => el.contains(document.elementFromPoint(x, y))),
        withinWindow: r.top >= 0 && r.bottom <= window.innerHeight,
        aboveBar: bar === null ? null : r.bottom <= bar.top,
      };
    });
    expect(seen).toEqual({ cornersOnCard: [true, true, true, true], withinWindow: true, aboveBar: true });
  }, STORY_MS);
});
