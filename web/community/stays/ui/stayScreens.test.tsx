// @vitest-environment jsdom
// The slip request form, the away windows and "My stays" over the fake cloud on loopback
// with the page's real feed: what is sent, the sentences of each refusal, and a stay the
// marina moves along showing its new state without a reload.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { formatIsoDate } from '../../../core/store/vesselTime';
import { attachFeed, createFeed } from '../../../core/feed/feed';
import { feedOptionsAs } from '../../../../tests/fakes/cloud/configTestKit';
import { UNKNOWN_ROUTE_FAULT } from '../../../../tests/fakes/cloud/index';
import { seedMarina, seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { addDays, stayRangeText } from '../dates';
import { AwayWindows } from './AwayWindows';
import { MyStaysScreen } from './MyStaysScreen';
import { SlipRequestForm } from './SlipRequestForm';
import { button as findButton, cleanup, click as clickOn, mountRoot, text, type, until } from '../../../core/base/testing/dom';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let signedIn: () => void = () => {};
let stopFeed: () => void = () => {};

const TODAY = formatIsoDate(Date.now(), 'UTC');
const ARRIVE = addDays(TODAY, 2);
const DEPART = addDays(TODAY, 5);

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.stays.reset();
  t.cloud.marinas.reset();
  const storage = new MemoryStorage();
  storage.setItem('lt_tz', 'UTC');
  setWebStorage(storage);
  seedVessel(t.cloud, 'v_a', 'u_a');
  seedVessel(t.cloud, 'v_b', 'u_b');
  seedMarina(t.cloud, 'harbor', { name: 'Harbor', vehicleIds: ['v_b'], facilityUids: ['u_staff'], transientWelcome: true });
  ({ host, root } = mountRoot());
  as('u_a');
});
afterEach(() => {
  cleanup();
  stopFeed();
  signedIn();
  setWebStorage(null);
});

function as(uid: string) {
  signedIn();
  signedIn = t.signIn(uid);
  stopFeed();
  const feed = createFeed(feedOptionsAs(t.cloud, uid));
  const detach = attachFeed(feed);
  feed.start();
  stopFeed = () => {
    detach();
    feed.stop();
  };
}

const button = (name: string) => findButton(name, { aria: true });
const click = (name: string) => clickOn(button(name), name);
function field(label: string): HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement {
  const l = [...host.querySelectorAll('label')].find((x) => x.firstChild?.textContent === label);
  expect(l, label).toBeTruthy();
  return l!.querySelector('input, textarea, select')!;
}
const set = (label: string, value: string) => type(field(label), value);
const sent = (path: string) => t.requests('POST', `/api/docks/${path}`);

describe('the slip request form', () => {
  const user = { displayName: `Ann ${'N'.repeat(90)}`, email: 'ann@boat.test' };

  it('prefills the contact, clears a departure before the new arrival, and sends only the filled parts', async () => {
    let opened = 0;
    act(() => root.render(<SlipRequestForm vid="v_a" marinaId="harbor" marinaName="Harbor" user={user} onOpenStays={() => opened++} />));
    await click('Request a slip');
    expect((field('Name') as HTMLInputElement).value).toBe(user.displayName.slice(0, 80));
    expect(text()).toContain('Harbor sees your vessel’s name, length, beam and draft from its profile, and the contact below.');
    await set('Arrive', ARRIVE);
    await set('Depart', DEPART);
    expect(text()).toContain('3 nights');
    await set('Arrive', DEPART);
    expect(field('Depart').value).toBe('');
    await set('Arrive', ARRIVE);
    await set('Depart', DEPART);
    await set('Name', '  Ann  ');
    await set('Shore power', '50A');
    await click('Send request');
    await until(() => text().includes('Request sent'), 'the success line');
    expect(text()).toContain(`Request sent to Harbor for ${stayRangeText(ARRIVE, DEPART, TODAY)}. You will be notified when the marina answers.`);
    expect(sent('stays/request')[0].body).toEqual({ vid: 'v_a', marinaId: 'harbor', arrive: ARRIVE, depart: DEPART, power: '50A', contact: { name: 'Ann', email: 'ann@boat.test' } });
    await click('My stays ›');
    expect(opened).toBe(1);
    expect(button('Send request')).toBeUndefined();
  });

  it.each([
    { name: 'an e-mail without a name', fill: { Name: '', 'E-mail': 'ann@boat.test' }, want: 'Add a contact name.' },
    { name: 'a bad address', fill: { Name: 'Ann', 'E-mail': 'ann@boat' }, want: 'That e-mail address does not look right.' },
    { name: 'no departure', fill: { Depart: '' }, want: 'Pick a departure date.' },
  ])('refuses $name before sending', async ({ fill, want }) => {
    act(() => root.render(<SlipRequestForm vid="v_a" marinaId="harbor" marinaName="Harbor" startOpen />));
    await set('Arrive', ARRIVE);
    await set('Depart', DEPART);
    for (const [label, value] of Object.entries(fill)) await set(label, value);
    await click('Send request');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(want);
    expect(sent('stays/request')).toEqual([]);
  });

  it.each([
    { name: 'an unknown route', seed: () => t.cloud.fail({ path: '/api/docks/stays/request', ...UNKNOWN_ROUTE_FAULT }), want: 'Available with the next server update.' },
    // The page offers no slip form where the marina takes no visiting boats; sent anyway, the cloud refuses.
    { name: 'a marina without visiting boats', seed: () => t.cloud.marinas.updatePlace('marina', 'harbor', { transientWelcome: false }), want: 'Could not send the request.' },
    { name: 'the daily count', seed: () => (t.cloud.stays.dailyLimits.slipRequests = 0), want: 'Could not send the request.' },
  ])('shows one sentence for $name and keeps the form', async ({ seed, want }) => {
    seed();
    act(() => root.render(<SlipRequestForm vid="v_a" marinaId="harbor" marinaName="Harbor" startOpen />));
    await set('Arrive', ARRIVE);
    await set('Depart', DEPART);
    await click('Send request');
    await until(() => host.querySelector('[role="alert"]') !== null, 'the failure');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(want);
    expect(field('Arrive').value).toBe(ARRIVE);
  });

  it('Cancel clears and closes the form and tells the caller', async () => {
    let closed = 0;
    act(() => root.render(<SlipRequestForm vid="v_a" marinaId="harbor" startOpen onClose={() => closed++} />));
    await set('Arrive', ARRIVE);
    await click('Cancel');
    expect(closed).toBe(1);
    await click('Request a slip');
    expect(field('Arrive').value).toBe('');
  });
});

describe('away windows', () => {
  it('tells a vessel without a seasonal slip who may mark it away, in place of the form', async () => {
    act(() => root.render(<AwayWindows vid="v_a" marinaId="harbor" marinaName="Harbor" />));
    await set('Away from', ARRIVE);
    await set('Back on', DEPART);
    await click('Mark away');
    await until(() => text().includes('Only the seasonal holder'), 'the refusal');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Only the seasonal holder of a slip at Harbor can mark it away.');
    expect(button('Mark away')).toBeUndefined();
  });

  it('marks a holder’s slip away, lists the window live and takes it away at once when withdrawn', async () => {
    t.cloud.stays.addSeasonalHolder('harbor', 'v_a');
    act(() => root.render(<AwayWindows vid="v_a" marinaId="harbor" marinaName="Harbor" />));
    await set('Away from', addDays(TODAY, -1));
    await set('Back on', DEPART);
    await click('Mark away');
    expect(text()).toContain('The away date has already passed.');
    await set('Away from', ARRIVE);
    await set('Back on', DEPART);
    await click('Mark away');
    const range = stayRangeText(ARRIVE, DEPART, TODAY);
    await until(() => text().includes(`Harbor can offer your slip for ${range}.`), 'the success line');
    expect(field('Away from').value).toBe('');
    await until(() => button(`Withdraw away ${range}`) !== undefined, 'the listed window');
    await click(`Withdraw away ${range}`);
    await click('Yes, withdraw');
    await until(() => text().includes('Away window withdrawn.'), 'the withdrawal');
    expect(text()).not.toContain(`Away ${range}`);
  });
});

describe('My stays', () => {
  const names = { harbor: 'Harbor' };

  it('shows a confirmation by the marina without a reload, and cancels at once', async () => {
    const first = await (await import('../stayCalls')).requestSlip('v_a', 'harbor', { arrive: ARRIVE, depart: DEPART, contact: {} });
    const stayId = String((first as unknown as { stayId: string }).stayId);
    act(() => root.render(<MyStaysScreen vid="v_a" marinaNames={names} onBack={() => {}} onOpenServices={() => {}} />));
    await until(() => host.querySelector('[data-testid="stay-chip"]')?.textContent === 'Requested', 'the listed stay');
    expect(text()).toContain('⚓ Harbor');
    t.cloud.stays.confirmStay('harbor', stayId, '12');
    await until(() => host.querySelector('[data-testid="stay-chip"]')?.textContent === 'Confirmed · slip 12', 'the confirmation');
    const range = stayRangeText(ARRIVE, DEPART, TODAY);
    await click(`Cancel stay ${range}`);
    expect(text()).toContain('Cancel this request?');
    await click('Yes, cancel');
    await until(() => text().includes('Request cancelled.'), 'the cancel');
    expect(host.querySelector('[data-testid="stay-chip"]')?.textContent).toBe('Cancelled');
  });

  it('offers the marina’s services during a stay and shows the decline reason', async () => {
    let services = '';
    t.cloud.setDoc('marinas/harbor/stays/s_now', { vid: 'v_a', state: 'arrived', arrive: addDays(TODAY, -1), depart: addDays(TODAY, 1), slipLabel: 'B4' });
    t.cloud.setDoc('marinas/harbor/stays/s_no', { vid: 'v_a', state: 'declined', arrive: ARRIVE, depart: DEPART, declineReason: 'Full that week' });
    act(() => root.render(<MyStaysScreen vid="v_a" marinaNames={names} onBack={() => {}} onOpenServices={(m) => (services = m)} />));
    await until(() => text().includes('Arrived · slip B4'), 'the stays');
    expect(text()).toContain('“Full that week”');
    expect([...host.querySelectorAll('button')].filter((b) => b.textContent === 'Marina services ›')).toHaveLength(1);
    await click('Marina services ›');
    expect(services).toBe('harbor');
  });

  it.each([
    { name: 'an unknown route', fault: UNKNOWN_ROUTE_FAULT, want: 'Available with the next server update.' },
    { name: 'a failure without words', fault: { status: 500, json: {} }, want: 'Could not load your stays.' },
  ])('reads $name as one sentence', async ({ fault, want }) => {
    t.cloud.fail({ path: '/api/docks/stays/mine', ...fault });
    act(() => root.render(<MyStaysScreen vid="v_a" marinaNames={names} onBack={() => {}} />));
    await until(() => host.querySelector('[role="alert"]') !== null, 'the failure');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe(want);
  });

  it('never shows another vessel’s stays, and says when there are none', async () => {
    as('u_b');
    const { requestSlip } = await import('../stayCalls');
    await requestSlip('v_b', 'harbor', { arrive: ARRIVE, depart: DEPART, contact: {} });
    as('u_a');
    act(() => root.render(<MyStaysScreen vid="v_a" marinaNames={names} onBack={() => {}} />));
    await until(() => text().includes('No slip requests yet.'), 'the empty list');
    expect(text()).toContain('No slip requests yet. A marina that takes visiting boats offers “Request a slip” on its page.');
  });
});
