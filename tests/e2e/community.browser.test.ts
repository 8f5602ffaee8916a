// The community hub in headless Chromium against the fake cloud and the identity emulator:
// a 5000 × 3000 vessel photo goes up as a 1200 × 720 JPEG within 2 MiB; a friend request
// from a vessel whose name is markup shows the markup as text; a pairing code typed on the
// People page sends the request; a friend's watch is asked from the card.
// tests/run.d/50-browser.sh builds the page and runs this in a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady,
  Browsers,
  createAccount,
  jpegSize,
  seedVessel,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

describe.skipIf(!browserReady)('the community hub in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let olga: string;
  let nia: string;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    olga = await createAccount('olga@example.com');
    nia = await createAccount('nia@example.com');
    seedVessel(cloud, { vid: 'v_tern', uid: olga, email: 'olga@example.com', name: 'Tern' });
  });

  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  async function signedIn(path: string): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    await signIn(page, 'olga@example.com');
    return page;
  }

  it('a 5000 × 3000 vessel photo arrives as a 1200 × 720 JPEG within 2 MiB', async () => {
    const page = await signedIn('?view=friends&social=you');
    await page.getByRole('heading', { name: 'Vessel photo' }).waitFor({ timeout: WAIT_LIMIT_MS });
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 5000;
      canvas.height = 3000;
      const ctx = canvas.getContext('2d')!;
      const gradient = ctx.createLinearGradient(0, 0, 5000, 3000);
      gradient.addColorStop(0, '#2c6e8f');
      gradient.addColorStop(1, '#f4d35e');
      ctx.fillStyle = gradient;
      ctx.fillRect(0, 0, 5000, 3000);
      const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
      const section = document.querySelector('section[aria-label="Vessel photo"]')!;
      const input = section.querySelector('input[type="file"]') as HTMLInputElement;
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'boat.png', { type: 'image/png' }));
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.getByText('Photo updated.').waitFor({ timeout: WAIT_LIMIT_MS });
    const photo = cloud.community.photos.get('vessel:v_tern')!;
    expect(photo.contentType).toBe('image/jpeg');
    expect(photo.bytes.length).toBeLessThanOrEqual(2 * 1024 * 1024);
    expect(jpegSize(photo.bytes)).toEqual({ width: 1200, height: 720 });
    await page.getByText('A photo is set.').waitFor();
  });

  it('markup in another vessel’s name stays text; a typed code sends the request; a friend is asked to watch', async () => {
    cloud.setDoc('friendInvites/fi_markup', {
      vehicleId: 'v_other',
      vehicleName: '<img src=x onerror="window.__pwned=1">',
      friendUid: olga,
      friendEmail: 'olga@example.com',
      invitedBy: 'u_someone',
      status: 'pending',
      expiresAt: Date.now() + 3_600_000,
    });
    cloud.community.pairingCodes.set(`person:${nia}`, {
      kind: 'person',
      vid: null,
      uid: nia,
      code: 'SE4G',
      token: 'AbCdEfGhIjKlMnOpQrSt_-',
      expiresAt: Date.now() + 3_600_000,
    });
    cloud.state.emails.set(nia, 'nia@example.com');

    const page = await signedIn('?view=friends&social=people');
    await page.getByText('<img src=x onerror="window.__pwned=1"> wants to be friends.').waitFor({ timeout: WAIT_LIMIT_MS });
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await page.locator('section[aria-label="Friends"] img').count()).toBe(0);

    await page.getByLabel('Pairing code').fill('se4g');
    await page.getByRole('button', { name: 'Send request' }).click();
    await page.getByText('Request sent.').waitFor();
    const invite = [...cloud.state.docs.entries()].find(([p, d]) => p.startsWith('friendInvites/') && d.friendUid === nia);
    expect(invite?.[1]).toMatchObject({ vehicleId: 'v_tern', invitedBy: olga, status: 'pending' });

    // Nia accepts (at the cloud), and appears as a friend to ask for a watch.
    cloud.setDoc(`vehicles/v_tern/friends/${nia}`, { email: 'nia@example.com', categories: [], categoriesExpireAt: 0, addedAt: Date.now() });
    await page.getByRole('button', { name: 'People', exact: true }).click();
    await page.reload();
    await page.getByText('nia@example.com').first().waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByLabel('nia@example.com').check();
    await page.getByLabel('Anchor watch').check();
    await page.getByRole('button', { name: 'Ask for a watch' }).click();
    await page.getByText('Watch requested.').waitFor();
    const ask = [...cloud.state.docs.entries()].find(([p]) => p.startsWith('friendWatchAsks/'));
    expect(ask?.[1]).toMatchObject({ vehicleId: 'v_tern', askedBy: olga, friendUid: nia, categories: ['anchor'], status: 'pending' });
  });
});
