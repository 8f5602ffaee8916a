// A visiting boat's slip and its service requests in headless Chromium against the fake
// cloud and the identity emulator: A asks a welcoming marina for a slip with the contact
// prefilled, the staff confirm it with slip 12 and mark A arrived, A asks for 12.5 gallons
// of diesel at a time picked on the boat's clock (the cloud stores that instant), the staff
// schedule it and write, A follows it and replies; B, a member of the same marina, sees
// none of it. tests/run.d/50-browser.sh builds the page and runs this in a private network
// namespace.

import { type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { parseZonedInputValue } from '../../web/core/store/vesselTime';
import {
  browserReady,
  Browsers,
  createAccount,
  seedVessel,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const MARINA = 'm_visit';

describe.skipIf(!browserReady)('marina stays and services in a browser', () => {
  let cloud: FakeCloud;
  let site: Site;
  let ann: string;
  let ben: string;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    ann = await createAccount('ann@example.com');
    ben = await createAccount('ben@example.com');
    seedVessel(cloud, { vid: 'v_tern', uid: ann, email: 'ann@example.com', name: 'Tern' });
    seedVessel(cloud, { vid: 'v_gull', uid: ben, email: 'ben@example.com', name: 'Gull' });
    cloud.marinas.addMarina({ id: MARINA, name: 'Visitors Pier', transientWelcome: true, vehicleIds: ['v_gull'], facilityUids: ['u_staff'] });
    cloud.stays.setCatalogue(MARINA, [{ kind: 'fuel_delivery', label: 'Fuel to the boat', schedule: 'optional', leadTimeMin: 60, deliverToBoat: true }]);
  });

  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  async function signedIn(email: string, path: string): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    await signIn(page, email);
    return page;
  }

  async function until(check: () => boolean, what: string): Promise<void> {
    for (let i = 0; i < 600 && !check(); i++) await new Promise((r) => setTimeout(r, 50));
    if (!check()) throw new Error(`never: ${what}`);
  }

  it('A asks for a slip and a fuel delivery and talks with the staff; B sees none of it', async () => {
    const page = await signedIn('ann@example.com', '?view=friends&social=port');
    await page.getByLabel('Your home marina').fill('Visitors', { timeout: WAIT_LIMIT_MS });
    await page.getByRole('button', { name: 'Request a slip' }).click();
    const form = page.locator('section[aria-label="Request a slip at Visitors Pier"]');
    await expect.poll(() => form.getByLabel('E-mail').inputValue()).toBe('ann@example.com');
    const today = await page.evaluate(() => new Date().toLocaleDateString('en-CA'));
    const addDays = (date: string, n: number) => new Date(Date.parse(`${date}T00:00:00Z`) + n * 86_400_000).toISOString().slice(0, 10);
    await form.getByLabel('Arrive').fill(today);
    await form.getByLabel('Depart').fill(addDays(today, 2));
    await form.getByLabel('Name').fill('Ann');
    await form.getByRole('button', { name: 'Send request' }).click();
    await page.getByText(/^Request sent to Visitors Pier for .* · 2 nights\. You will be notified when the marina answers\.$/).waitFor();
    const stay = cloud.stays.recordsOf('stays', 'v_tern')[0];
    expect(stay.doc).toMatchObject({ vid: 'v_tern', state: 'requested', contact: { name: 'Ann', email: 'ann@example.com' } });

    await form.getByRole('button', { name: 'My stays ›' }).click();
    await page.getByTestId('stay-chip').getByText('Requested').waitFor();
    cloud.stays.confirmStay(MARINA, stay.id, '12');
    await page.getByTestId('stay-chip').getByText('Confirmed · slip 12').waitFor();
    cloud.stays.markArrived(MARINA, stay.id);
    await page.getByTestId('stay-chip').getByText('Arrived · slip 12').waitFor();

    await page.getByRole('button', { name: 'Marina services ›' }).click();
    await page.getByRole('heading', { name: 'Marina services · Visitors Pier' }).waitFor();
    await page.getByRole('button', { name: /Fuel to the boat/ }).click();
    const request = page.locator('form[aria-label="Request Fuel to the boat"]');
    await request.getByLabel('Fuel type').selectOption('diesel');
    await request.getByLabel('Gallons').fill('12.5');
    await request.getByLabel('Pick a time').check();
    const wall = `${addDays(today, 1)}T09:30`;
    await request.locator('input[type="datetime-local"]').fill(wall);
    await request.getByRole('button', { name: 'Send request' }).click();
    await page.getByText('Request sent to Visitors Pier. You’ll be notified as it moves along.').waitFor();
    const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    const asked = cloud.stays.recordsOf('serviceRequests', 'v_tern')[0];
    expect(asked.doc).toMatchObject({ kind: 'fuel_delivery', fields: { fuelType: 'diesel', gallons: 12.5 }, wantedAt: parseZonedInputValue(wall, zone) });

    cloud.stays.scheduleRequest(MARINA, asked.id, parseZonedInputValue(wall, zone)!);
    cloud.stays.staffMessage(MARINA, asked.id, { uid: 'u_staff', authorName: 'Dock office' }, 'See you at 9:30');
    await page.getByRole('button', { name: 'My requests ›' }).click();
    const item = page.getByTestId('service-request');
    await item.getByTestId('request-chip').getByText('Scheduled').waitFor();
    await item.getByRole('img', { name: 'New message' }).waitFor();
    await item.getByRole('button', { name: 'Show messages for Fuel to the boat' }).click();
    await item.getByText('See you at 9:30').waitFor();
    await until(() => cloud.stays.reads.length === 1, 'the read');
    await item.getByRole('img', { name: 'New message' }).waitFor({ state: 'detached' });
    await item.getByLabel('Message the marina').fill('Thanks, we are at slip 12');
    await item.getByRole('button', { name: 'Send', exact: true }).click();
    await item.getByText('Thanks, we are at slip 12').waitFor();
    await browsers.closeAll();

    const other = await signedIn('ben@example.com', '?view=friends&social=port%2Fstays');
    await other.getByText('No slip requests yet. A marina that takes visiting boats offers “Request a slip” on its page.').waitFor({ timeout: WAIT_LIMIT_MS });
    await other.goto(site.url + '?view=friends&social=port%2Frequests');
    await other.getByText('No service requests yet. A marina that offers services lists them under “Marina services”.').waitFor({ timeout: WAIT_LIMIT_MS });
    expect(await other.getByTestId('service-request').count()).toBe(0);
  });
});
