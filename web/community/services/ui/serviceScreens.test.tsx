// @vitest-environment jsdom
// The services panel, the request form, "My requests" and a request's thread over the fake
// cloud on loopback with the page's real feed: why a list is missing, the instant a picked
// wall time means in the vessel's zone, a refused request keeping its form, the unread dot
// and the read sent once per unread spell.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { parseZonedInputValue } from '../../../core/store/vesselTime';
import { attachFeed, createFeed } from '../../../core/feed/feed';
import { feedOptionsAs } from '../../../../tests/fakes/cloud/configTestKit';
import { UNKNOWN_ROUTE_FAULT, type FakeServiceEntry } from '../../../../tests/fakes/cloud/index';
import { setCommunityEnvironment } from '../../communityEnvironment';
import { blockAccount } from '../../safety/safetyCalls';
import { createServiceRequest } from '../serviceCalls';
import { refreshBlockedSet, resetBlockedSet } from '../../safety/blockedSet';
import { seedMarina, seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { MarinaServices } from './MarinaServices';
import { MyRequestsScreen } from './MyRequestsScreen';
import { wantedInstant } from './ServiceRequestForm';
import { button as findButton, cleanup, click as clickOn, mountRoot, text, type, until } from '../../../core/base/testing/dom';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let signedIn: () => void = () => {};
let stopFeed: () => void = () => {};
const ZONE = 'America/New_York';

const FUEL: FakeServiceEntry = { kind: 'fuel_delivery', label: 'Fuel to the boat', schedule: 'optional', leadTimeMin: 60, deliverToBoat: true, hours: '8–5', priceNote: '$5/gal' };
const GRILL: FakeServiceEntry = { kind: 'food_to_go', label: 'Grill', menuText: 'Burgers', menuUrl: 'javascript:alert(1)' };
const CAFE: FakeServiceEntry = { kind: 'food_delivery', label: 'Cafe', menuText: 'Soup', menuUrl: 'https://cafe.example/menu' };

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.stays.reset();
  t.cloud.marinas.reset();
  t.cloud.safety.accountBlocks.clear();
  const storage = new MemoryStorage();
  storage.setItem('lt_tz', ZONE);
  setWebStorage(storage);
  resetBlockedSet();
  seedVessel(t.cloud, 'v_a', 'u_a');
  seedVessel(t.cloud, 'v_b', 'u_b');
  seedMarina(t.cloud, 'homeHarbor', { name: 'Home Harbor', vehicleIds: ['v_a'], facilityUids: ['u_staff'] });
  t.cloud.stays.setCatalogue('homeHarbor', [FUEL, GRILL, CAFE]);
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
const tile = (label: string) => [...host.querySelectorAll('button.service-tile')].find((b) => b.querySelector('strong')?.textContent === label) as HTMLButtonElement;
const click = (name: string | HTMLElement) => clickOn(typeof name === 'string' ? button(name) : name, String(name));
function field(label: string): HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement {
  const l = [...host.querySelectorAll('label')].find((x) => x.firstChild?.textContent === label);
  expect(l, label).toBeTruthy();
  return l!.querySelector('input, textarea, select')!;
}
const set = type;
const radio = (label: string) => act(async () => ([...host.querySelectorAll('label')].find((l) => l.textContent?.trim() === label)!.querySelector('input') as HTMLInputElement).click());
const sheetPress = (sheet: Element, name: string) =>
  act(async () => ([...sheet.querySelectorAll('button')].find((b) => b.textContent === name) as HTMLButtonElement).click());
const sheetChoice = (sheet: Element, label: string) =>
  act(async () => ([...sheet.querySelectorAll('label')].find((l) => l.textContent?.trim() === label)!.querySelector('input') as HTMLInputElement).click());
const alertText = () => host.querySelector('[role="alert"]')?.textContent ?? null;

describe('the services panel', () => {
  it.each([
    { name: 'a vessel neither a member nor staying', setup: () => as('u_b'), vid: 'v_b', want: 'Marina services are for boats berthed or staying at this marina.' },
    { name: 'a marina without requests in the app', setup: () => t.cloud.stays.setCatalogue('homeHarbor', [FUEL], false), vid: 'v_a', want: 'This marina doesn’t offer service requests in the app.' },
    { name: 'an empty catalogue', setup: () => t.cloud.stays.setCatalogue('homeHarbor', []), vid: 'v_a', want: 'This marina has not listed any services yet.' },
    { name: 'an unknown route', setup: () => t.cloud.fail({ path: '/api/docks/services', ...UNKNOWN_ROUTE_FAULT }), vid: 'v_a', want: 'Available with the next server update.' },
    { name: 'a failure without words', setup: () => t.cloud.fail({ path: '/api/docks/services', status: 500, json: {} }), vid: 'v_a', want: 'Could not load the marina’s services.' },
  ])('gives the reason for $name; the About section stays hidden', async ({ setup, vid, want }) => {
    setup();
    act(() => root.render(<MarinaServices vid={vid} marinaId="homeHarbor" marinaName="Home Harbor" variant="screen" onOpenRequests={() => {}} />));
    await until(() => !text().includes('Loading…'), 'the catalogue');
    expect(host.querySelector('[role="status"]')?.textContent).toBe(want);
    expect(text()).toContain('My requests ›');
    act(() => root.render(<MarinaServices vid={vid} marinaId="homeHarbor" variant="section" />));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(host.innerHTML).toBe('');
  });

  it('sends a fuel request at a wall time in the vessel’s zone, and the cloud stores that instant', async () => {
    act(() => root.render(<MarinaServices vid="v_a" marinaId="homeHarbor" variant="section" />));
    await until(() => text().includes('Fuel to the boat'), 'the section');
    expect(text()).toContain('8–5 · $5/gal');
    await click(tile('Fuel to the boat'));
    expect(host.querySelector('form[aria-label="Request Fuel to the boat"]')).not.toBeNull();
    await set(field('Fuel type'), 'diesel');
    await set(field('Gallons'), '12.5');
    await click('Send request');
    expect(alertText()).toBe('Choose “As soon as possible” or pick a time.');
    await radio('Pick a time');
    // Tomorrow at 09:30 on the boat's clock, whatever this machine's zone.
    const tomorrow = new Date(Date.now() + 86_400_000).toLocaleDateString('en-CA', { timeZone: ZONE });
    const wall = `${tomorrow}T09:30`;
    await set(host.querySelector('input[type="datetime-local"]') as HTMLInputElement, wall);
    expect(text()).toContain('Home Harbor needs at least 1 hour of notice.');
    await radio('Bring it to my boat');
    await click('Send request');
    await until(() => text().includes('Request sent to'), 'the success line');
    expect(text()).toContain('Request sent to Home Harbor. You’ll be notified as it moves along.');
    const stored = t.cloud.stays.recordsOf('serviceRequests', 'v_a')[0].doc;
    expect(stored).toMatchObject({ kind: 'fuel_delivery', wantedAt: parseZonedInputValue(wall, ZONE), deliverToBoat: true, fields: { fuelType: 'diesel', gallons: 12.5 } });
    expect(new Date(stored.wantedAt as number).toLocaleString('en-US', { timeZone: ZONE, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })).toBe('09:30');
    expect(host.querySelector('form')).toBeNull();
  });

  it('keeps a refused request’s values, and closes the form when the marina stopped taking requests', async () => {
    t.cloud.stays.dailyLimits.serviceRequests = 0;
    act(() => root.render(<MarinaServices vid="v_a" marinaId="homeHarbor" marinaName="Home Harbor" variant="screen" />));
    await until(() => tile('Fuel to the boat') !== undefined, 'the grid');
    await click(tile('Fuel to the boat'));
    await set(field('Fuel type'), 'gasoline');
    await set(field('Gallons'), '30');
    await set(field('Details (optional)'), 'Starboard side');
    await radio('As soon as possible');
    await click('Send request');
    await until(() => alertText() !== null, 'the refusal');
    expect(alertText()).toBe('Too many requests today. Try again tomorrow, or call the marina.');
    expect([field('Fuel type').value, field('Gallons').value, field('Details (optional)').value]).toEqual(['gasoline', '30', 'Starboard side']);

    t.cloud.stays.dailyLimits.serviceRequests = 5;
    t.cloud.stays.setCatalogue('homeHarbor', [FUEL], false);
    await click('Send request');
    await until(() => host.querySelector('form') === null, 'the form to close');
    expect(alertText()).toBe('This marina doesn’t offer service requests in the app.');
  });

  it('shows a menu and opens only a web address outside', async () => {
    const opened: string[] = [];
    const undo = setCommunityEnvironment({ openExternal: (url) => opened.push(url) });
    try {
      act(() => root.render(<MarinaServices vid="v_a" marinaId="homeHarbor" variant="screen" />));
      await until(() => tile('Grill') !== undefined, 'the grid');
      await click(tile('Grill'));
      expect(text()).toContain('Burgers');
      expect(button('See the full menu ↗')).toBeUndefined();
      await click(tile('Grill'));
      expect(host.querySelector('form')).toBeNull();
      await click(tile('Cafe'));
      expect(field('Your order').getAttribute('placeholder')).toBe('What would you like?');
      await click('See the full menu ↗');
      expect(opened).toEqual(['https://cafe.example/menu']);
    } finally {
      undo();
    }
  });
});

describe('wanted times', () => {
  it.each([
    { text: '2025-03-09T02:30', want: null },
    { text: '2025-03-09T03:30', want: Date.UTC(2025, 2, 9, 7, 30) },
    { text: '2025-11-02T01:30', want: Date.UTC(2025, 10, 2, 5, 30) },
    { text: 'soon', want: null },
  ])('$text in New York', ({ text: wall, want }) => expect(wantedInstant(wall)).toBe(want));
});

describe('My requests', () => {
  async function request(): Promise<string> {
    const a = await createServiceRequest('v_a', 'homeHarbor', { kind: 'fuel_delivery', details: 'Port side', fields: { fuelType: 'diesel', gallons: 12.5 } });
    expect(a.ok).toBe(true);
    return a.ok ? a.requestId : '';
  }
  const names = { homeHarbor: 'Home Harbor' };

  it('lights the dot for a staff message and sends one read per unread spell', async () => {
    const id = await request();
    act(() => root.render(<MyRequestsScreen vid="v_a" marinaNames={names} onBack={() => {}} />));
    await until(() => host.querySelector('[data-testid="request-chip"]')?.textContent === 'Requested', 'the request');
    expect(text()).toContain('Fuel to the boat · Home Harbor');
    expect(text()).toContain('Fuel: Diesel · Gallons: 12.5');
    expect(text()).toContain('● Requested○ Acknowledged○ Scheduled○ In progress○ Done');
    t.cloud.stays.scheduleRequest('homeHarbor', id, Date.now() + 86_400_000);
    t.cloud.stays.staffMessage('homeHarbor', id, { uid: 'u_staff', authorName: 'Dock office' }, 'Tomorrow at 9');
    await until(() => host.querySelector('[aria-label="New message"]') !== null, 'the unread dot');
    expect(host.querySelector('[data-testid="request-chip"]')?.textContent).toBe('Scheduled');
    await click('Show messages for Fuel to the boat');
    await until(() => text().includes('Tomorrow at 9'), 'the thread');
    await until(() => host.querySelector('[aria-label="New message"]') === null, 'the dot to go out');
    expect(t.cloud.stays.reads).toHaveLength(1);
    await set(host.querySelector('input[aria-label="Message the marina"]') as HTMLInputElement, '  Thanks  ');
    await click('Send');
    await until(() => text().includes('Thanks'), 'the reply');
    expect(t.requests('POST', '/api/docks/requests/message')[0].body).toMatchObject({ body: 'Thanks' });
    expect(t.cloud.stays.reads).toHaveLength(1);
    t.cloud.stays.staffMessage('homeHarbor', id, { uid: 'u_staff', authorName: 'Dock office' }, 'See you');
    await until(() => t.cloud.stays.reads.length === 2, 'the second read');
    await until(() => text().includes('See you'), 'the second message');
    expect(t.cloud.stays.reads).toHaveLength(2);
  });

  it('hides messages of blocked accounts and checks the composer', async () => {
    const id = await request();
    t.cloud.stays.staffMessage('homeHarbor', id, { uid: 'u_rude', authorName: 'Rude' }, 'Go away');
    t.cloud.stays.staffMessage('homeHarbor', id, { uid: 'u_staff', authorName: '' }, 'On it');
    await blockAccount({ uid: 'u_rude' });
    await refreshBlockedSet();
    act(() => root.render(<MyRequestsScreen vid="v_a" marinaNames={names} focus={{ marinaId: 'homeHarbor', requestId: id }} onBack={() => {}} />));
    await until(() => text().includes('On it'), 'the focused thread');
    expect(text()).not.toContain('Go away');
    expect(text()).toContain('Home Harbor · ');
    await click('Send');
    expect(alertText()).toBe('Write a message first.');

    // The staff message is reported as a service-request message.
    await click('Report message from Home Harbor');
    const sheet = document.querySelector('[role="dialog"]')!;
    await sheetChoice(sheet, 'Spam');
    await sheetPress(sheet, 'Report');
    await until(() => t.requests('POST', '/api/reports').length === 1, 'the report');
    const messageId = [...t.cloud.state.docs.entries()].find(([path, d]) => path.includes('/messages/') && d.body === 'On it')![0].split('/').pop();
    expect(t.requests('POST', '/api/reports')[0].body).toMatchObject({ target: { type: 'serviceRequestMessage', marinaId: 'homeHarbor', requestId: id, messageId }, reason: 'spam' });
    await until(() => sheet.textContent?.includes('Thanks — your report was sent to the Quaybright team.') === true, 'the thanks');
    await sheetPress(sheet, 'Close');
  });

  it('a staff message reported and its author blocked: the sheet keeps its outcome while the message goes', async () => {
    const id = await request();
    t.cloud.stays.staffMessage('homeHarbor', id, { uid: 'u_rude', authorName: 'Rude' }, 'Go away');
    act(() => root.render(<MyRequestsScreen vid="v_a" marinaNames={names} focus={{ marinaId: 'homeHarbor', requestId: id }} onBack={() => {}} />));
    await until(() => text().includes('Go away'), 'the staff message');
    await click('Report message from Rude');
    const sheet = document.querySelector('[role="dialog"]')!;
    await sheetChoice(sheet, 'Harassment');
    await sheetPress(sheet, 'Report and block Rude');
    await until(() => !text().includes('Go away'), 'the blocked author’s message hidden');
    await until(() => sheet.textContent?.includes('Thanks — your report was sent to the Quaybright team. Rude is blocked.') === true, 'the outcome');
    expect(sheet.isConnected).toBe(true);
    expect([...sheet.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Close']);
    expect(t.cloud.safety.accountBlocks.get('u_a')).toMatchObject([{ kind: 'person', uid: 'u_rude' }]);
    await sheetPress(sheet, 'Close');
    await until(() => !document.querySelector('[role="dialog"]'), 'the sheet closed');
  });

  it('cancels at once, and offers no cancel once work started', async () => {
    const id = await request();
    const started = await request();
    t.cloud.stays.startRequest('homeHarbor', started);
    act(() => root.render(<MyRequestsScreen vid="v_a" marinaNames={names} onBack={() => {}} />));
    await until(() => host.querySelectorAll('[data-testid="service-request"]').length === 2, 'both requests');
    expect(host.querySelectorAll('button[aria-label="Cancel Fuel to the boat"]')).toHaveLength(1);
    await click('Cancel Fuel to the boat');
    await click('Yes, cancel');
    await until(() => text().includes('Request cancelled.'), 'the cancel');
    const chips = [...host.querySelectorAll('[data-testid="request-chip"]')].map((c) => c.textContent);
    expect(chips).toEqual(['In progress', 'Cancelled']);
    expect(t.cloud.getDoc(`marinas/homeHarbor/serviceRequests/${id}`)?.status).toBe('cancelled');
  });

  it.each([
    { name: 'an unknown route', fault: UNKNOWN_ROUTE_FAULT, want: 'Available with the next server update.' },
    { name: 'a failure without words', fault: { status: 500, json: {} }, want: 'Could not load your requests.' },
  ])('reads $name as one sentence', async ({ fault, want }) => {
    t.cloud.fail({ path: '/api/docks/requests/mine', ...fault });
    act(() => root.render(<MyRequestsScreen vid="v_a" marinaNames={names} onBack={() => {}} />));
    await until(() => alertText() !== null, 'the failure');
    expect(alertText()).toBe(want);
  });

  it('never shows another vessel’s requests', async () => {
    await request();
    as('u_b');
    act(() => root.render(<MyRequestsScreen vid="v_b" marinaNames={names} focus={{ marinaId: 'homeHarbor', requestId: 'req0001' }} onBack={() => {}} />));
    await until(() => text().includes('No service requests yet.'), 'the empty list');
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(host.querySelectorAll('[data-testid="service-request"]')).toHaveLength(0);
  });
});
