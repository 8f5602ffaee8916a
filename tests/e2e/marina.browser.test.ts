// A marina in headless Chromium with two accounts on two vessels and the staff hand, against
// the fake cloud and the identity emulator: Olga (Tern) joins by code, Xeno (Xebec) by search;
// Xeno's post reaches Olga live; an event of two places that Olga fills is full for Xeno;
// Xeno announces and is moved out, and Olga sees the departure while her own boat, not
// announcing, leaves no trace; Olga shares flood alarms, the staff acknowledge one with
// "on it" and her Alerts screen shows it; Tern's monitor cannot change the Home Station.
// tests/run.d/50-browser.sh builds the page and runs this in a private network namespace.

import { type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import {
  browserReady,
  Browsers,
  createAccount,
  signIn,
  startPeers,
  stopPeers,
  type Site,
} from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

const LONG = { timeout: WAIT_LIMIT_MS };

describe.skipIf(!browserReady)('a marina in a browser, two vessels and the staff', () => {
  let cloud: FakeCloud;
  let site: Site;
  let olga: string;
  let xeno: string;
  let mona: string;
  const browsers = new Browsers();

  function vessel(vid: string, name: string, owner: string, members: Record<string, string>) {
    const entries: Record<string, { role: string; email: string }> = {};
    for (const [uid, role] of Object.entries(members)) entries[uid] = { role, email: `${uid}@example.com` };
    cloud.setDoc(`vehicles/${vid}`, {
      owner,
      name,
      allowedUsers: [owner, ...Object.keys(members)],
      members: entries,
      lt_vessel_name: name,
      lt_vehicle_type: 'boat',
      configRev: 1,
    });
  }

  beforeAll(async () => {
    ({ cloud, site } = await startPeers({ accountMail: true }));
    olga = await createAccount('olga@example.com');
    xeno = await createAccount('xeno@example.com');
    mona = await createAccount('mona@example.com');
    vessel('v_tern', 'Tern', olga, { [olga]: 'coowner', [mona]: 'monitor' });
    vessel('v_xebec', 'Xebec', xeno, { [xeno]: 'coowner' });
    cloud.setDoc(`users/${olga}`, { activeVehicleId: 'v_tern', messagingName: 'Olga' });
    cloud.setDoc(`users/${xeno}`, { activeVehicleId: 'v_xebec', messagingName: 'Xeno' });
    cloud.setDoc(`users/${mona}`, { activeVehicleId: 'v_tern' });
    cloud.marinas.addMarina({ id: 'm_harbour', name: 'Harbour Light', code: 'HB12', facilityUids: ['u_staff'], lat: 41.49, lon: -71.31 });
  });

  afterAll(async () => {
    await browsers.closeAll();
    await stopPeers(cloud, site);
  });

  async function signedIn(email: string, path: string): Promise<Page> {
    const { page } = await browsers.launch();
    await page.goto(site.url + path);
    await signIn(page, email);
    return page;
  }

  const about = '?view=friends&social=port/marina/m_harbour/about';
  let a: Page;
  let b: Page;

  it('Olga joins with the code, Xeno by search; Xeno’s post reaches Olga live', async () => {
    a = await signedIn('olga@example.com', '?view=friends&social=port');
    await a.getByText('Find your marina').waitFor(LONG);
    await a.getByPlaceholder('AB12').fill('hb12');
    await a.getByRole('button', { name: 'Join', exact: true }).last().click();
    await a.getByText('Joined the marina.').waitFor(LONG);
    await a.getByRole('heading', { name: '⚓ Harbour Light' }).waitFor(LONG);

    b = await signedIn('xeno@example.com', '?view=friends&social=port');
    await b.getByText('Find your marina').waitFor(LONG);
    await b.getByPlaceholder('Search by name…').fill('Harbour');
    await b.getByText('⚓ Harbour Light · 1 vessel').waitFor(LONG);
    await b.getByRole('button', { name: 'Join', exact: true }).first().click();
    await b.getByText('Joined Harbour Light.').waitFor(LONG);
    expect(cloud.getDoc('marinas/m_harbour')?.vehicleIds).toEqual(['v_tern', 'v_xebec']);

    await b.getByLabel('Post to Harbour Light').fill('Ahoy from Xebec');
    await b.getByRole('button', { name: 'Post', exact: true }).click();
    await a.getByText('Ahoy from Xebec').waitFor(LONG);
    await a.getByText('Xebec (Xeno) · ', { exact: false }).waitFor();
  });

  it('an event of two places filled by Olga is full for Xeno', async () => {
    const eventId = cloud.place.postEvent('m_harbour', { title: 'Raft-up at the wall', startAt: Date.now() + 2 * 86_400_000, rsvp: true, capacity: 2 });
    const cardA = a.getByTestId(`event-${eventId}`).first();
    await cardA.getByText('No RSVPs yet · 2 places').waitFor(LONG);
    await cardA.getByRole('button', { name: 'One more' }).click();
    await cardA.getByRole('button', { name: 'Going', exact: true }).click();
    await cardA.getByText('✅ You’re going · 2').waitFor(LONG);
    const cardB = b.getByTestId(`event-${eventId}`).first();
    await cardB.getByText('1 boat · 2 people going · 2 of 2 places taken').waitFor(LONG);
    await cardB.getByText('This event is full.').waitFor(LONG);
  });

  it('Xeno announces and is moved out: Olga sees the departure; Olga, not announcing, leaves no trace', async () => {
    await b.goto(site.url + about);
    const announce = b.getByRole('switch', { name: 'Tell Harbour Light when my vessel arrives and when it leaves' });
    await announce.waitFor(LONG);
    await expect.poll(() => announce.isDisabled()).toBe(false);
    // The switch turns on once the cloud took the choice, which a loaded machine answers
    // after a plain check() has already looked.
    await announce.click();
    await expect.poll(() => announce.isChecked(), { timeout: LONG.timeout }).toBe(true);
    await expect.poll(() => cloud.getDoc('marinas/m_harbour/presence/v_xebec')?.announce).toBe(true);

    expect(cloud.place.postMovement('marina', 'm_harbour', 'v_xebec', 'departure')).not.toBeNull();
    expect(cloud.place.postMovement('marina', 'm_harbour', 'v_tern', 'departure')).toBeNull();
    await a.getByText('↗ Xebec left · ', { exact: false }).waitFor(LONG);
    const posts = [...cloud.state.docs.entries()].filter(([p]) => p.startsWith('marinas/m_harbour/posts/'));
    expect(posts.filter(([, d]) => d.authorVehicleId === 'v_tern' && d.kind !== 'post')).toEqual([]);
    expect(cloud.getDoc('marinas/m_harbour/presence/v_tern')).toBeUndefined();
  });

  it('Olga shares flood alarms; the staff acknowledge with “on it”, and her Alerts screen shows it', async () => {
    await a.goto(site.url + about);
    const region = a.getByRole('region', { name: 'Let Harbour Light staff see my alarms' });
    const share = region.getByRole('switch', { name: 'Share alarms with Harbour Light staff' });
    await share.waitFor(LONG);
    await expect.poll(() => share.isDisabled()).toBe(false);
    await share.check();
    await region.getByRole('checkbox', { name: /^Flood & water intrusion/ }).check();
    await region.getByRole('button', { name: 'Save', exact: true }).click();
    await region.getByText('Saved.').waitFor(LONG);
    expect(cloud.getDoc('vehicles/v_tern/marinaWatch/m_harbour')?.categories).toEqual(['flood']);

    expect(cloud.place.raiseAlarm('m_harbour', 'v_tern', 'battery', 'House bank low')).toBeNull();
    const alarmId = cloud.place.raiseAlarm('m_harbour', 'v_tern', 'flood', 'Bilge water high')!;
    cloud.place.acknowledgeAlarm('m_harbour', alarmId, 'on it', 'Dock office');

    await a.goto(site.url + '?view=alerts');
    const marina = a.locator('section[aria-label="Your marina"]');
    await marina.getByText('Bilge water high · ', { exact: false }).waitFor(LONG);
    await marina.getByText(/^✅ Acknowledged by Harbour Light staff · \d\d:\d\d — 'on it'$/).waitFor();
  });

  it('Tern’s monitor reads the Home Station but cannot change it', async () => {
    const m = await signedIn('mona@example.com', about);
    await m.getByText('Home Station', { exact: true }).waitFor(LONG);
    await m.getByTestId('home-station-current').waitFor(LONG);
    await m.getByText('Only the vessel’s owner or a co-owner can change this.').first().waitFor();
    expect(await m.getByRole('button', { name: 'Choose', exact: true }).count()).toBe(0);
    expect(await m.getByRole('button', { name: 'Change', exact: true }).count()).toBe(0);
  });
});
