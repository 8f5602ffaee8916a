// A long crew conversation in the built page in headless Chromium against the fake cloud: it
// opens at the newest message with one page drawn, not the whole thread; scrolled to the top
// it takes in the page before and keeps the message being read where it was; a message from
// a crewmate while the user reads older ones does not move the list, and one the user sends
// from there is kept and shown; the messages stand in the order they were sent.

import { type Locator, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { browserReady as ready, Browsers, createAccount, seedVessel, signIn, startPeers, stopPeers, type Site } from './browserKit';

const VID = 'v_kittiwake';
const THREAD = `crew_${VID}`;
const MESSAGES = 120;
// The page the conversation opens with (messagingClient's MESSAGE_PAGE).
const PAGE = 50;
const MATE = 'u_mate_kittiwake';
const text = (k: number) => `Log ${String(k).padStart(3, '0')}: all well on deck`;

describe.skipIf(!ready)('a long crew conversation in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let uid = '';
  const browsers = new Browsers();
  const start = Date.now() - MESSAGES * 60_000;

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
    uid = await createAccount('kit@example.com');
    seedVessel(cloud, { vid: VID, uid, email: 'kit@example.com', name: 'Kittiwake', vessel: { name: 'Kittiwake' }, user: { messagingName: 'Kit' } });
    cloud.state.emails.set(uid, 'kit@example.com');
    cloud.setDoc(`messageThreads/${THREAD}`, { kind: 'crew', vehicleIds: [VID], participants: [uid], names: { [VID]: 'Kittiwake' }, lastMessageAt: start + (MESSAGES - 1) * 60_000 });
    // Sent a minute apart, written to the cloud in a shuffled order.
    const order = Array.from({ length: MESSAGES }, (_, k) => (k * 37) % MESSAGES);
    for (const k of order) {
      cloud.setDoc(`messageThreads/${THREAD}/messages/m${String((k * 53) % 1000).padStart(3, '0')}`, {
        authorUid: MATE,
        authorVehicleId: VID,
        vesselName: 'Kittiwake',
        userName: 'Mate',
        text: text(k),
        sentAt: start + k * 60_000,
        deletedFor: [],
      });
    }
  });
  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  const shownTexts = (page: Page) => page.getByTestId('chat-message').locator('.chat-message-text').allTextContents();
  const list = (page: Page) => page.getByTestId('chat-messages');
  const inList = async (page: Page, item: Locator) => {
    const [box, row] = [await list(page).boundingBox(), await item.boundingBox()];
    return !!box && !!row && row.y + row.height > box.y && row.y < box.y + box.height;
  };
  const atBottom = (page: Page) => list(page).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight <= 48);

  it('opens at the newest page, takes in older pages at the top, and holds its place while messages arrive', async () => {
    const { page } = await browsers.launch();
    await page.goto(site.url);
    await signIn(page, 'kit@example.com');
    await page.getByText('Live systems dashboard').waitFor();
    await page.goto(`${site.url}?view=friends&social=chats/${THREAD}`);

    // The newest page, in the order sent, the newest in view at the bottom.
    const newest = page.getByText(text(MESSAGES - 1), { exact: true });
    await newest.waitFor();
    expect(await shownTexts(page)).toEqual(Array.from({ length: PAGE }, (_, i) => text(MESSAGES - PAGE + i)));
    const metrics = () => list(page).evaluate((el) => `top ${el.scrollTop}, height ${el.scrollHeight}, in view ${el.clientHeight}`);
    await expect.poll(() => atBottom(page), { message: 'the list at its newest message' }).toBe(true).catch(async (e) => {
      throw new Error(`${String(e)}; the list: ${await metrics()}`);
    });
    expect(await inList(page, newest)).toBe(true);

    // Scrolled to the top: the page before comes in above the message being read, which stays put.
    const reading = page.getByText(text(MESSAGES - PAGE), { exact: true });
    await list(page).evaluate((el) => (el.scrollTop = 0));
    await page.getByText(text(MESSAGES - 2 * PAGE), { exact: true }).waitFor({ state: 'attached' });
    await expect.poll(() => inList(page, reading)).toBe(true);
    expect(await shownTexts(page)).toEqual(Array.from({ length: 2 * PAGE }, (_, i) => text(MESSAGES - 2 * PAGE + i)));

    // Again to the top: the rest of the thread, down to its first message.
    await list(page).evaluate((el) => (el.scrollTop = 0));
    await page.getByText(text(0), { exact: true }).waitFor({ state: 'attached' });
    expect(await shownTexts(page)).toEqual(Array.from({ length: MESSAGES }, (_, i) => text(i)));

    // Reading old messages: a crewmate's new one joins the end without moving the list.
    await list(page).evaluate((el) => (el.scrollTop = el.scrollHeight / 3));
    const top = await list(page).evaluate((el) => el.scrollTop);
    cloud.setDoc(`messageThreads/${THREAD}/messages/z_mate`, { authorUid: MATE, authorVehicleId: VID, vesselName: 'Kittiwake', userName: 'Mate', text: 'Anchor light on', sentAt: Date.now(), deletedFor: [] });
    await list(page).getByText('Anchor light on', { exact: true }).waitFor({ state: 'attached' });
    expect(await list(page).evaluate((el) => el.scrollTop)).toBe(top);
    expect(await atBottom(page)).toBe(false);

    // Sent from there: kept, last in the thread, and shown.
    await page.getByLabel('Message').fill('Coming up to check it');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    const sent = list(page).getByText('Coming up to check it', { exact: true });
    await sent.waitFor();
    await expect.poll(() => inList(page, sent)).toBe(true);
    const all = await shownTexts(page);
    expect(all.slice(-3)).toEqual([text(MESSAGES - 1), 'Anchor light on', 'Coming up to check it']);
    expect(all).toHaveLength(MESSAGES + 2);
  });
});
