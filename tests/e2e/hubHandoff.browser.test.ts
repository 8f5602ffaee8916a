// A hub's copy of the page signed in through the online app, in headless Chromium against
// the fake cloud and the identity emulator. One build is served twice on loopback: at the
// online app's address the page was built with (VITE_QB_WEB_APP_URL), and on another port
// as the hub's copy, which an init script marks hub-served the way the hub's own server
// does. tests/run.d/50-browser.sh builds the page and runs this in a private network
// namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady,
  Browsers,
  createAccount,
  pageDir,
  seedVessel,
  servePage,
  signIn,
  startPeers,
  stopPeers,
  webAppPort,
  type Site,
} from './browserKit';

describe.skipIf(!browserReady || webAppPort === 0)('the hub sign-in hand-off in a browser', () => {
  let cloud: FakeCloud;
  let onlineApp: Site;
  let hubCopy: Site;
  let hubOrigin: string;
  let olga: string;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site: onlineApp } = await startPeers({ accountMail: true, sitePort: webAppPort }));
    hubCopy = await servePage(pageDir);
    hubOrigin = new URL(hubCopy.url).origin;

    olga = await createAccount('olga@example.com');
    seedVessel(cloud, { vid: 'v_osprey', uid: olga, email: 'olga@example.com', name: 'Osprey' });
    cloud.hubHandoff.registerHub(hubOrigin, 'v_osprey', 'Nav station');
    cloud.hubHandoff.sameNetwork = true;
  });

  afterEach(() => browsers.closeAll());

  afterAll(async () => {
    await stopPeers(cloud, hubCopy);
    await new Promise((r) => onlineApp?.server.close(r));
  });

  /** Opens the hub's copy; answers the page and the confirm code it shows. */
  async function openHubCopy(): Promise<{ page: Page; code: string }> {
    const { context, page } = await browsers.launch();
    await context.addInitScript((origin: string) => {
      if (location.origin === origin) (window as { __QB_HUB_SERVED__?: boolean }).__QB_HUB_SERVED__ = true;
    }, hubOrigin);
    await page.goto(hubCopy.url);
    const line = page.getByText(/^Your confirm code is /);
    await line.waitFor();
    const code = /([0-9A-F]{3}-[0-9A-F]{3})\./.exec((await line.textContent()) ?? '')?.[1];
    if (!code) throw new Error('no confirm code shown');
    expect(await page.getByText(`You’ll sign in on 127.0.0.1:${webAppPort}, then come straight back here.`).isVisible()).toBe(true);
    return { page, code };
  }

  /** From the hub's copy to the online app, signed in there as Olga, up to the code field. */
  async function approveAtOnlineApp(page: Page) {
    await page.getByRole('button', { name: 'Sign in with Quaybright' }).click();
    await page.waitForURL((u) => u.origin === `http://127.0.0.1:${webAppPort}`);
    await page.getByText('Sign in to continue signing in to your boat’s hub.').waitFor();
    // The request has left the address and waits in this tab's session storage.
    expect(new URL(page.url()).search).toBe('');

    await signIn(page, 'olga@example.com');
    const dialog = page.getByRole('dialog', { name: 'Sign in to your hub' });
    await dialog.getByText('Hub: Nav station on Osprey (names set by the boat’s crew)').waitFor();
    // The heading names the hub's address once the cloud's answer to the create has arrived.
    await expect.poll(() => dialog.getByRole('heading').textContent()).toBe(`Sign in to Quaybright on your boat’s hub at ${new URL(hubOrigin).host}?`);
    return dialog;
  }

  const hubSessionUids = (page: Page) =>
    page.evaluate(() =>
      Object.keys(sessionStorage)
        .filter((k) => k.startsWith('firebase:authUser:'))
        .map((k) => (JSON.parse(sessionStorage.getItem(k) ?? '{}') as { uid?: string }).uid),
    );

  it('the member allows the hub at the online app; the copy signs in as them and signs out again', async () => {
    const { page, code } = await openHubCopy();
    const dialog = await approveAtOnlineApp(page);
    await dialog.getByLabel('Type the code shown on your hub’s screen:').fill(code.toLowerCase().replace('-', ' '));
    await dialog.getByRole('button', { name: 'Allow' }).click();

    await page.waitForURL((u) => u.origin === hubOrigin);
    const strip = page.getByRole('region', { name: 'Hub session' });
    await strip.waitFor();
    expect(await strip.textContent()).toContain('You’re signed in on this boat’s hub. Sign out when you leave.');
    expect(await hubSessionUids(page)).toEqual([olga]);
    expect(cloud.hubHandoff.issued.map((t) => t.uid)).toEqual([olga]);
    // The one-time code has left the address.
    expect(new URL(page.url()).hash).toBe('');

    await strip.getByRole('button', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Sign in with Quaybright' }).waitFor();
    expect(await hubSessionUids(page)).toEqual([]);
  });

  it('a wrong code shows the mismatch and leaves the copy signed out', async () => {
    const issuedBefore = cloud.hubHandoff.issued.length;
    const { page, code } = await openHubCopy();
    const dialog = await approveAtOnlineApp(page);
    const wrong = code === 'AAA-AAA' ? 'BBB-BBB' : 'AAA-AAA';
    await dialog.getByLabel('Type the code shown on your hub’s screen:').fill(wrong);
    await dialog.getByRole('button', { name: 'Allow' }).click();
    await dialog.getByText('That code doesn’t match the one on your hub. Start again from the hub.').waitFor();
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(new URL(page.url()).origin).toBe(`http://127.0.0.1:${webAppPort}`);
    expect(cloud.hubHandoff.issued.length).toBe(issuedBefore);
    // Nothing was allowed (the dialog may have asked more than once while the frame settled).
    expect([...cloud.hubHandoff.handoffs.values()].filter((h) => h.approvedUid !== null)).toEqual([]);

    await page.goto(hubCopy.url);
    await page.getByRole('button', { name: 'Sign in with Quaybright' }).waitFor();
    expect(await hubSessionUids(page)).toEqual([]);
  });
});
