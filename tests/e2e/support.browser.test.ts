// Support in headless Chromium against the fake cloud and the identity emulator: a bug
// report with a large screenshot files a ticket with structured diagnostics and attaches
// the report and a scaled screenshot; a support request from the fake opens the access
// dialog, and approving it for 45 minutes sends 45. tests/run.d/50-browser.sh builds the
// page and runs this in a private network namespace.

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

describe.skipIf(!browserReady)('support in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let olga: string;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    olga = await createAccount('olga@example.com');
    seedVessel(cloud, { vid: 'v_tern', uid: olga, email: 'olga@example.com', name: 'Tern' });
  });

  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  async function signedIn(path = ''): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    await signIn(page, 'olga@example.com');
    return page;
  }

  it('a bug report files a ticket with diagnostics and attaches the report and a 2000 × 1333 screenshot', async () => {
    const page = await signedIn('?view=help');
    await page.getByRole('heading', { name: 'Help & Support' }).waitFor();
    await page.getByRole('button', { name: '🐞 Report a bug' }).click();
    await page.getByLabel('What went wrong? What were you doing?').fill('The valve did not close\nwhen I pressed Close');

    // A 6000 × 4000 picture made in the page, handed to the file field.
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 6000;
      canvas.height = 4000;
      const ctx = canvas.getContext('2d')!;
      ctx.fillStyle = '#2c6e8f';
      ctx.fillRect(0, 0, 6000, 4000);
      const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
      const input = document.querySelector('input[type="file"]') as HTMLInputElement;
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'screen.png', { type: 'image/png' }));
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.getByRole('img', { name: 'Screenshot to attach' }).waitFor({ timeout: WAIT_LIMIT_MS });
    await page.getByRole('button', { name: 'Send report' }).click();

    await expect.poll(() => cloud.support.bugReports.length, { timeout: WAIT_LIMIT_MS }).toBe(1);
    const [attached] = cloud.support.bugReports;
    expect((attached.report as { schema: string }).schema).toBe('qb.bugreport.v1');
    const shot = String(attached.screenshot);
    expect(shot.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(jpegSize(Buffer.from(shot.slice(shot.indexOf(',') + 1), 'base64'))).toEqual({ width: 2000, height: 1333 });
    expect(cloud.support.diagnostics.get(attached.ticketId)).toMatchObject({ source: 'app', vehicleId: 'v_tern' });
    expect(cloud.getDoc(`tickets/${attached.ticketId}`)).toMatchObject({ subject: 'Bug report: The valve did not close', reporterUid: olga });
  });

  it('the bundle a new ticket carries reads the cloud vessel list, the feed and the vessel’s cloud state', async () => {
    const page = await signedIn('?view=help');
    await page.getByRole('heading', { name: 'Help & Support' }).waitFor();
    await page.getByRole('button', { name: '✉️ New ticket' }).click();
    const see = page.getByRole('button', { name: "See what's attached" });
    const attached = page.locator('textarea.support-attached');
    // The text is drawn when it is shown: show it, read it, hide it again for the next look.
    const syncLines = async () => {
      await see.click();
      const text = await attached.inputValue();
      await see.click();
      const lines = text.split('\n');
      const from = lines.indexOf('— Cloud sync —') + 1;
      return lines.slice(from, lines.indexOf('', from));
    };
    await expect
      .poll(syncLines, { timeout: WAIT_LIMIT_MS })
      .toEqual([
        'local vessels: 1',
        'pending creates: 0',
        'tombstones: 0',
        'active vessel tombstoned: no',
        'cloud vessel list: loaded (1)',
        'feed: ready',
        'user topic: live',
        'active vessel cloud doc seen: yes',
        'active vessel config base: yes',
      ]);
  });

  it('a support request opens the dialog, and approving for 45 minutes sends 45', async () => {
    cloud.support.requests.push({
      uid: olga,
      sid: 'AbCdEfGhIjKlMnOpQrSt_-',
      deviceKind: 'station',
      deviceId: 'st-1',
      state: 'requested',
      minutes: 45,
      reason: 'Looking at the valve schedule',
      stationName: 'Nav PC',
    });
    const page = await signedIn();
    const dialog = page.getByRole('dialog', { name: 'Support access' });
    await dialog.getByText('Quaybright support asks to connect to Nav PC.').waitFor();
    // The start screen draws the dialog until the vessel list has loaded, then the app's
    // frame draws it anew, empty until it has read the requests again.
    await expect.poll(() => dialog.getByRole('option').allTextContents()).toEqual(['30 minutes', '45 minutes']);
    await dialog.getByRole('button', { name: 'Approve' }).click();
    await expect.poll(() => cloud.support.approvals).toEqual([{ sid: 'AbCdEfGhIjKlMnOpQrSt_-', minutes: 45 }]);
  });
});
