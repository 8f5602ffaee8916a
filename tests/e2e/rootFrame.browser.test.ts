// The built page in headless Chromium, against the fake cloud and the identity emulator:
// the first-run path of a new account, a member landing on their vessel and moving
// between views, losing the session (the previous account's data goes), and the demo link.
// tests/run.d/50-browser.sh builds the page (QB_BROWSER_PAGE) for the fake cloud's fixed
// port and runs this inside a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady as ready,
  Browsers,
  createAccount,
  seedVessel,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';

const demoEmail = process.env.QB_BROWSER_DEMO_EMAIL ?? '';
const demoPassword = process.env.QB_BROWSER_DEMO_PASSWORD ?? '';

describe.skipIf(!ready)('the page in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  const uids: Record<string, string> = {};
  const browsers = new Browsers();

  async function openBrowser(path = ''): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    return page;
  }

  const menuButton = (page: Page) => page.getByRole('button', { name: 'Vessel and account menu' });
  const signedOutOffer = (page: Page) => page.getByRole('button', { name: '🎬 Try the live demo — no sign-up' });
  const requestsOf = (method: string, path: string) =>
    cloud.state.requests.filter((r) => r.method === method && r.path === path);

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));

    uids.nia = await createAccount('nia@example.com');
    uids.olga = await createAccount('olga@example.com');
    uids.demo = await createAccount(demoEmail, demoPassword);
    seedVessel(cloud, { vid: 'v_seabreeze', uid: uids.olga, email: 'olga@example.com', name: 'Sea Breeze' });
    cloud.setDoc(`users/${uids.demo}`, { showDemoVessel: true });
  });

  afterEach(() => browsers.closeAll());

  afterAll(() => stopPeers(cloud, site));

  it('a new account: signed-out screen, sign-in, the first-run chooser, sign-out back to the demo offer', async () => {
    const page = await openBrowser();
    await expect.poll(() => page.getByText('Sign in to access your vessels.').isVisible()).toBe(true);
    expect(await signedOutOffer(page).isVisible()).toBe(true);
    // The sign-in form is loaded lazily, after the column around it.
    await page.getByRole('heading', { name: 'Quaybright Login' }).waitFor();
    // In a window of 800 × 600 the demo is on the first screen, not below the sign-in form.
    await page.setViewportSize({ width: 800, height: 600 });
    const demo = await signedOutOffer(page).boundingBox();
    expect(demo).not.toBeNull();
    expect(demo!.y + demo!.height).toBeLessThanOrEqual(600);

    await signIn(page, 'nia@example.com');
    await page.getByText("You're signed in. How do you want to start?").waitFor();
    await expect.poll(() => requestsOf('PATCH', '/api/me').length).toBeGreaterThan(0);
    const login = requestsOf('PATCH', '/api/me')[0].body as Record<string, unknown>;
    expect(login.email).toBe('nia@example.com');
    expect(typeof login.lastLoginAt).toBe('number');
    expect(await page.evaluate(() => localStorage.getItem('lt_data_owner_uid'))).toBe(uids.nia);

    await page.getByRole('button', { name: 'Sign out' }).click();
    await signedOutOffer(page).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('lt_data_owner_uid'))).toBeNull();
  });

  it('a member lands on their vessel, moves between views, and losing the session wipes the vessel data', async () => {
    const page = await openBrowser();
    await signIn(page, 'olga@example.com');
    await expect.poll(() => menuButton(page).getAttribute('title')).toBe('⛵ Sea Breeze');
    expect(await page.getByRole('heading', { name: /quaybright/i }).first().isVisible()).toBe(true);
    await page.getByText('Live systems dashboard').waitFor();

    await page.getByRole('button', { name: 'Community' }).click();
    // The social hub opens Home Port (the marina finder: the vessel has no marina) and draws
    // the vessel menu itself.
    await page.getByRole('heading', { name: 'Find your marina' }).waitFor();
    expect(await page.getByRole('navigation', { name: 'Community' }).getByRole('button', { name: 'Home Port' }).getAttribute('aria-current')).toBe('page');
    expect(await menuButton(page).count()).toBe(1);
    await page.getByRole('button', { name: 'Trips' }).click();
    await page.getByRole('heading', { name: 'Do not use this for navigation' }).waitFor();
    await page.getByRole('button', { name: 'Vessel' }).click();

    await menuButton(page).click();
    await page.getByRole('menuitem', { name: /Anchor Watch Mode/ }).click();
    await page.getByText('This vessel has no GPS source').waitFor();
    expect(await page.locator('nav.tabbar').count()).toBe(0);
    await page.getByRole('button', { name: 'Exit Anchor Watch' }).click();
    await page.locator('nav.tabbar').waitFor();

    expect(await page.evaluate(() => localStorage.getItem('lt_vehicles'))).toContain('Sea Breeze');
    // The identity client's stored session goes (as when it ends elsewhere): the next
    // start is signed out, so Olga's vessel data is removed before anyone sees the page.
    await page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const req = indexedDB.deleteDatabase('firebaseLocalStorageDb');
          req.onsuccess = req.onerror = req.onblocked = () => resolve();
        }),
    );
    await page.reload();
    await signedOutOffer(page).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('lt_vehicles'))).toBeNull();
    expect(await page.evaluate(() => localStorage.getItem('lt_data_owner_uid'))).toBeNull();
  });

  it('the hub view in a browser: the service needs the desktop app, and the way back is Settings', async () => {
    const page = await openBrowser('?view=hub&demo=1');
    await page.getByRole('heading', { name: 'Hub Service' }).waitFor();
    await page.getByText('The background service needs the desktop app.').first().waitFor();
    expect(await page.getByText('— Step 1 — Install the background service').isVisible()).toBe(true);
    expect(await page.getByText('🔒 Step 2').isVisible()).toBe(true);
    await page.getByRole('button', { name: '← Back' }).click();
    await page.getByRole('navigation', { name: 'Settings' }).waitFor();
    expect(await page.getByRole('button', { name: 'Crew Sharing' }).isVisible()).toBe(true);
  });

  it('the demo link signs in with the demo account, opens the demo vessel and leaves the address clean', async () => {
    const page = await openBrowser('?view=alerts&demo=1#top');
    await expect.poll(() => menuButton(page).getAttribute('title')).toBe('📍 Demo Vehicle');
    await page.getByRole('button', { name: '🔔 Notification preferences' }).waitFor();
    expect(await page.getByRole('heading', { name: 'Alerts' }).isVisible()).toBe(true);
    expect(new URL(page.url()).search).toBe('?view=alerts');
    expect(new URL(page.url()).hash).toBe('#top');
  });
});
