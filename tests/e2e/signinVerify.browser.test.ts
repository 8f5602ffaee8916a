// The built page in headless Chromium, against the fake cloud (with its account-mail
// routes) and the identity emulator: a new e-mail account is held on the confirmation
// panel until its six-digit code is entered, then starts again as verified; and a
// password-reset mail's link is completed on the e-mail action screen. The codes are read
// where a person would read their mail: the fake cloud's outbox and the emulator's
// out-of-band codes. tests/run.d/50-browser.sh builds the page and runs this inside a
// private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { emulatorOobCodes, type VerifyOutbox } from '../fakes/cloud/verifyRoutes';
import {
  browserReady,
  Browsers,
  createAccount,
  emulator,
  emulatorAccount,
  PASSWORD,
  PROJECT,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';

const FIRST_RUN = "You're signed in. How do you want to start?";

describe.skipIf(!browserReady)('sign-up and e-mail links in a browser', () => {
  let cloud: FakeCloud;
  let outbox: VerifyOutbox;
  let site: Site;
  const browsers = new Browsers();

  async function openBrowser(path = ''): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    // The sign-in form is loaded lazily, after the column around it.
    await page.getByRole('heading', { name: 'Quaybright Login' }).waitFor();
    return page;
  }

  beforeAll(async () => {
    const peers = await startPeers({ accountMail: true });
    ({ cloud, site } = peers);
    outbox = peers.outbox!;
  });

  afterEach(() => browsers.closeAll());

  afterAll(() => stopPeers(cloud, site));

  it('sign-up holds the account on the confirmation panel until its code is entered, then lands in the app', async () => {
    const email = 'pia@example.com';
    const page = await openBrowser();
    // A distant cloud answers the first code's request later than the page reloads on
    // this profile's first sign-in (its local-data owner changes): the reload cuts the
    // request off, and the panel on the reloaded page must send the code itself. The
    // request is held until that reload has begun (the page's next document), however long
    // the page takes to get there.
    let reloadAfterSignUp: Promise<unknown> | null = null;
    let held: Promise<void> | null = null;
    await page.route('**/api/verify/start', async (route) => {
      if (held) return route.continue();
      held = reloadAfterSignUp!.then(() => route.continue().catch(() => {}));
      await held;
    });
    await page.getByRole('button', { name: 'Need an account? Sign Up' }).click();
    await page.getByRole('heading', { name: 'Create Account' }).waitFor();
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password').fill(PASSWORD);
    const signUp = page.getByRole('button', { name: 'Sign Up', exact: true });
    expect(await signUp.isDisabled()).toBe(true);
    await page.getByRole('checkbox', { name: /I agree to the Terms of Service and Privacy Policy/ }).check();
    reloadAfterSignUp = page.waitForEvent('framenavigated', (frame) => frame === page.mainFrame());
    await signUp.click();

    await page.getByRole('heading', { name: 'Confirm your email' }).waitFor();
    await page.getByText(`We sent a 6-digit code to ${email}. Enter it to finish setting up your account.`).waitFor();
    expect(await page.getByText('Press "Send code" to try again.', { exact: false }).count()).toBe(0);
    await held;
    expect(outbox.codes.filter((c) => c.to === email)).toHaveLength(1);
    expect(await page.getByText(FIRST_RUN).count()).toBe(0);
    const uid = outbox.codes.find((c) => c.to === email)!.uid;
    expect((await emulatorAccount(uid)).emailVerified).not.toBe(true);

    const codeBox = page.getByPlaceholder('123456');
    const confirm = page.getByRole('button', { name: 'Confirm', exact: true });
    const code = outbox.lastCodeFor(email)!;
    const wrong = code.replace(/^./, (d) => String((Number(d) + 1) % 10));
    await codeBox.fill(wrong);
    await confirm.click();
    await page.getByText("That code doesn't match — check it and try again.").waitFor();
    expect((await emulatorAccount(uid)).emailVerified).not.toBe(true);

    // The right code: the cloud marks the address verified and the page starts again.
    const reloaded = page.waitForEvent('load');
    await codeBox.fill(code);
    await confirm.click();
    await reloaded;
    await page.getByText(FIRST_RUN).waitFor();
    expect(await page.getByRole('heading', { name: 'Confirm your email' }).count()).toBe(0);
    expect((await emulatorAccount(uid)).emailVerified).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('lt_data_owner_uid'))).toBe(uid);
  });

  it('a password-reset link is completed on the action screen and the new password signs in', async () => {
    const email = 'rhea@example.com';
    const newPassword = 'spring-tide-42';
    await createAccount(email);

    const page = await openBrowser();
    await page.getByLabel('Email').fill(email);
    await page.getByRole('button', { name: 'Forgot your password?' }).click();
    await page.getByRole('button', { name: 'Send reset link' }).click();
    await page
      .getByText(
        'If that address has a Quaybright account, a reset link is on its way — it expires in an hour, so check your spam folder if you do not see it. If you normally sign in with Google, the link still works: it sets a password for you, and "Continue with Google" keeps working too.',
      )
      .waitFor();
    expect(outbox.resetRequests).toEqual([email]);
    const resets = (await emulatorOobCodes(emulator, PROJECT, email)).filter((c) => c.requestType === 'PASSWORD_RESET');
    expect(resets).toHaveLength(1);
    // The mail's link carries the action in its query; it opens on the application's page.
    const link = new URL(resets[0].oobLink).search;
    expect(new URLSearchParams(link).get('mode')).toBe('resetPassword');

    await page.goto(site.url + link);
    await page.getByRole('heading', { name: 'Choose a new password' }).waitFor();
    expect(await page.getByText(`For ${email}`).isVisible()).toBe(true);
    await page.getByLabel('New password (min 6)').fill(newPassword);
    await page.getByLabel('Confirm password').fill(newPassword + '!');
    await page.getByRole('button', { name: 'Set password' }).click();
    await page.getByText('Passwords do not match.').waitFor();
    await page.getByLabel('Confirm password').fill(newPassword);
    await page.getByRole('button', { name: 'Set password' }).click();
    await page.getByText('Password updated. You can sign in with it now.').waitFor();

    await page.getByRole('link', { name: 'Go to the app' }).click();
    await page.getByRole('heading', { name: 'Quaybright Login' }).waitFor();
    await signIn(page, email, newPassword);
    await page.getByText(FIRST_RUN).waitFor();

    // The link is spent.
    await page.goto(site.url + link);
    await page
      .getByText(
        'This link is no longer valid — it may have already been used. If you still need to change your password, request a new link.',
      )
      .waitFor();
  });
});
