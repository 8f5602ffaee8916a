// Three people in headless Chromium against the fake cloud and the identity emulator, each in
// a browser of their own: Olga (Tern), Nia (Wren) and Sam (Skua), a stranger to both. The
// pairing code on Nia's "You" page sends Olga's request, Nia accepts it and then the watch
// Olga asks of her; the position Olga shares with Nia shows on Nia's People page, Sam's read
// of it is refused and his page shows nothing, and it is gone once the share stops; Wren's
// message to Tern shows Olga's unread badge, and once Olga blocks Wren from the conversation
// Nia's next send is refused with the reason and Wren's messages are hidden from Olga; Sam's
// comment on Tern's alarm is reported and Sam blocked from the comment, after which the
// comment is gone from Olga's screen and Sam's friend request to her is refused with the
// reason.
// tests/run.d/50-browser.sh builds the page and runs this in a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, type FakeCloud } from '../fakes/cloud';
import {
  browserReady,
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

const EPISODE = 'e_' + '3'.repeat(32);
const EPISODE_ID = 'a1'.repeat(8);
// Each story signs in more than one browser on a busy machine.
const STORY_MS = 300_000;

describe.skipIf(!browserReady)('three people in the community hub', () => {
  let cloud: FakeCloud;
  let site: Site;
  const uid: Record<'olga' | 'nia' | 'sam', string> = { olga: '', nia: '', sam: '' };
  const browsers = new Browsers();

  function crewVessel(vid: string, who: keyof typeof uid, name: string) {
    const email = `${who}@example.com`;
    seedVessel(cloud, { vid, uid: uid[who], email, name, vessel: { name }, user: { messagingName: who[0].toUpperCase() + who.slice(1) } });
    cloud.state.emails.set(uid[who], email);
  }

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    for (const who of ['olga', 'nia', 'sam'] as const) uid[who] = await createAccount(`${who}@example.com`);
    crewVessel('v_tern', 'olga', 'Tern');
    crewVessel('v_wren', 'nia', 'Wren');
    crewVessel('v_skua', 'sam', 'Skua');
  });

  afterAll(async () => {
    await browsers.closeAll();
    await stopPeers(cloud, site);
  });

  /** A browser of its own for `who`, signed in on the page at `path`. */
  async function signedIn(who: keyof typeof uid, path: string): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    await signIn(page, `${who}@example.com`);
    return page;
  }

  /** Shows the private pairing code of the vessel on `page`'s "You" page and reads it off the screen. */
  async function pairingCode(page: Page): Promise<string> {
    const card = page.locator('section[aria-label="Private pairing code"]');
    await card.getByRole('button', { name: 'Show my pairing code' }).click({ timeout: WAIT_LIMIT_MS });
    const code = (await card.locator('.pairing-code').textContent({ timeout: WAIT_LIMIT_MS })) ?? '';
    expect(code).toMatch(/^\S{4,}$/);
    return code;
  }

  let olga: Page;
  let nia: Page;

  it('a pairing code sends a request, its owner accepts, and accepts the watch asked of her', async () => {
    nia = await signedIn('nia', '?view=friends&social=you');
    const code = await pairingCode(nia);

    olga = await signedIn('olga', '?view=friends&social=people');
    await olga.getByLabel('Pairing code').fill(code.toLowerCase(), { timeout: WAIT_LIMIT_MS });
    await olga.getByRole('button', { name: 'Send request' }).click();
    await olga.getByText('Request sent.').waitFor();

    await nia.goto(site.url + '?view=friends&social=people');
    const request = nia.locator('section[aria-label="Friends"] .community-row', { hasText: 'Tern wants to be friends.' });
    await request.getByRole('button', { name: 'Accept' }).click({ timeout: WAIT_LIMIT_MS });
    await nia.getByText('You’re friends.').waitFor();
    expect(cloud.getDoc(`vehicles/v_tern/friends/${uid.nia}`)).toMatchObject({ email: 'nia@example.com' });

    await olga.reload();
    await olga.getByLabel('nia@example.com').check({ timeout: WAIT_LIMIT_MS });
    await olga.getByLabel('Anchor watch').check();
    await olga.getByRole('button', { name: 'Ask for a watch' }).click();
    await olga.getByText('Watch requested.').waitFor();

    await nia.reload();
    await nia.getByText(/^Tern asks you to watch/).waitFor({ timeout: WAIT_LIMIT_MS });
    await nia.getByRole('button', { name: 'Accept once' }).click();
    await nia.getByText('Watching until the window closes.').waitFor();
    const asks = [...cloud.state.docs.entries()].filter(([p]) => p.startsWith('friendWatchAsks/')).map(([, d]) => d);
    expect(asks).toMatchObject([{ vehicleId: 'v_tern', askedBy: uid.olga, friendUid: uid.nia, status: 'accepted' }]);
    expect(cloud.getDoc(`vehicles/v_tern/friends/${uid.nia}`)?.categories).toEqual(['anchor']);
  }, STORY_MS);

  it('a position shared with a friend is seen by her, refused to a stranger and gone once the share stops', async () => {
    await olga.goto(site.url + '?view=friends&social=people');
    const card = olga.locator('section[aria-label="Share location"]');
    await card.locator('.shared-row', { hasText: 'nia@example.com' }).getByRole('button', { name: 'Share' }).click({ timeout: WAIT_LIMIT_MS });
    await card.getByText('1 active').waitFor();
    expect(cloud.getDoc(`vehicles/v_tern/locationShares/${uid.nia}`)).toBeDefined();
    cloud.setDoc('vehicles/v_tern/livePosition/current', { lat: 48.4284, lon: -123.3656, ts: Date.now() });

    await nia.goto(site.url + '?view=friends&social=people');
    const shared = nia.locator('section[aria-label="Shared with you"]');
    await shared.getByText('Tern', { exact: true }).waitFor({ timeout: WAIT_LIMIT_MS });
    await shared.getByText(/^48\.4284° N, 123\.3656° W · /).waitFor();

    // A stranger's read is refused at the cloud, and his page shows nobody's position.
    const read = await fetch(`http://127.0.0.1:${cloudPort}/api/read`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${makeEmulatorStyleToken(uid.sam, { email: 'sam@example.com' })}` },
      body: JSON.stringify({ get: 'vehicles/v_tern/livePosition/current' }),
    });
    expect(read.status).toBe(403);
    const stranger = await signedIn('sam', '?view=friends&social=people');
    await stranger.locator('section[aria-label="Share location"]').waitFor({ timeout: WAIT_LIMIT_MS });
    await expect.poll(() => cloud.state.requests.some((r) => r.uid === uid.sam && r.path === '/api/read')).toBe(true);
    expect(await stranger.locator('section[aria-label="Shared with you"]').count()).toBe(0);
    expect(await stranger.getByText('48.4284° N').count()).toBe(0);

    await card.locator('.shared-row', { hasText: 'nia@example.com' }).getByRole('button', { name: 'Stop' }).click();
    await card.getByText('not sharing').waitFor();
    await nia.reload();
    await nia.locator('section[aria-label="Share location"]').waitFor({ timeout: WAIT_LIMIT_MS });
    await expect.poll(() => shared.count()).toBe(0);
    expect(await nia.getByText('48.4284° N').count()).toBe(0);
  }, STORY_MS);

  it('a conversation from a friend vessel shows its badge; blocked, that vessel’s send is refused with the reason and its messages are hidden', async () => {
    // Nia writes for Wren to Tern (from another device of hers).
    const sent = await fetch(`http://127.0.0.1:${cloudPort}/api/messaging/send`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${makeEmulatorStyleToken(uid.nia, { email: 'nia@example.com' })}` },
      body: JSON.stringify({ vid: 'v_wren', text: 'Fancy a raft-up?', kind: 'vessel', targetVehicleId: 'v_tern' }),
    });
    expect(sent.status).toBe(200);

    await olga.goto(site.url + '?view=friends&social=people');
    // The badge on the Community tab and on the hub's Chats button.
    const badges = olga.getByLabel('1 conversation with something new');
    await badges.first().waitFor({ timeout: WAIT_LIMIT_MS });
    await expect.poll(() => badges.count()).toBe(2);
    await olga.getByRole('button', { name: /^Chats/ }).click();
    await olga.locator('.chat-row-unread', { hasText: 'Wren' }).click();
    await olga.getByText('Fancy a raft-up?').waitFor();
    await expect.poll(() => badges.count()).toBe(0);

    await olga.getByRole('button', { name: 'Block…' }).click();
    await olga.getByText('Block Wren?').waitFor();
    await olga.getByRole('button', { name: 'Block', exact: true }).click();
    await olga.locator('.chat-row-open', { hasText: 'Wren' }).waitFor();
    expect(cloud.getDoc('vehicles/v_tern/messagingBlocks/v_wren')).toMatchObject({ blockedBy: uid.olga, reported: false });

    await nia.goto(site.url + '?view=friends&social=chats');
    await nia.locator('.chat-row-open', { hasText: 'Tern' }).click({ timeout: WAIT_LIMIT_MS });
    await nia.getByText('Fancy a raft-up?').waitFor();
    await nia.getByLabel('Message', { exact: true }).fill('Still on for Saturday?');
    await nia.getByRole('button', { name: 'Send', exact: true }).click();
    await nia.getByRole('alert').filter({ hasText: 'This vessel is not taking messages from yours.' }).waitFor();
    await expect.poll(() => nia.getByLabel('Message', { exact: true }).inputValue()).toBe('Still on for Saturday?');

    await olga.locator('.chat-row-open', { hasText: 'Wren' }).click();
    await olga.getByText('No messages yet.').waitFor();
    expect(await olga.getByText('Fancy a raft-up?').count()).toBe(0);
  }, STORY_MS);

  it('a stranger’s alarm comment reported and blocked leaves the screen, and his friend request is refused with the reason', async () => {
    const now = Date.now();
    cloud.setDoc(`vehicles/v_tern/alarmEpisodes/${EPISODE}`, {
      vid: 'v_tern',
      episodeId: EPISODE_ID,
      state: 'active',
      dismissible: true,
      headline: 'High water in the bilge',
      startedAt: now - 60_000,
      comments: [
        { by: uid.sam, name: 'Sam', text: 'Nice boat. Shame if it sank.', at: now - 30_000 },
        { by: uid.nia, name: 'Nia', text: 'On my way', at: now - 20_000 },
      ],
    });
    await olga.goto(site.url + '?view=alerts');
    const card = olga.getByTestId(`alarm-episode-${EPISODE}`);
    const samsComment = card.locator('li', { hasText: 'Sam: Nice boat. Shame if it sank.' });
    await samsComment.getByRole('button', { name: 'Report' }).click({ timeout: WAIT_LIMIT_MS });
    const sheet = olga.getByRole('dialog', { name: 'Report comment' });
    await sheet.getByText('Blocking stops direct messages and friend requests between you, and hides what they say to you.').waitFor();
    await sheet.getByLabel('Harassment').check();
    await sheet.getByRole('button', { name: 'Report and block Sam' }).click();
    await sheet.getByText('Thanks — your report was sent to the Quaybright team. Sam is blocked.').waitFor();
    expect(cloud.safety.reports).toEqual([
      { by: uid.olga, target: { type: 'alarmComment', vid: 'v_tern', episode: EPISODE, at: now - 30_000 }, reason: 'harassment', vid: 'v_tern' },
    ]);
    expect(cloud.safety.accountBlocks.get(uid.olga)).toMatchObject([{ kind: 'person', uid: uid.sam }]);
    await sheet.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => card.locator('li').allTextContents()).toEqual([expect.stringMatching(/^Nia: On my way · \d\d:\d\d/)]);

    const olgasCode = await (async () => {
      await olga.goto(site.url + '?view=friends&social=you');
      return pairingCode(olga);
    })();
    const sam = await signedIn('sam', '?view=friends&social=people');
    await sam.getByLabel('Pairing code').fill(olgasCode, { timeout: WAIT_LIMIT_MS });
    await sam.getByRole('button', { name: 'Send request' }).click();
    await sam.getByText('You can’t send a friend request to this account.').waitFor();
    expect([...cloud.state.docs.entries()].filter(([p, d]) => p.startsWith('friendInvites/') && d.invitedBy === uid.sam)).toEqual([]);
  }, STORY_MS);
});
