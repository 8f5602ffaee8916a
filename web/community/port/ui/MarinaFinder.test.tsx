// @vitest-environment jsdom
// The marina finder inside Home Port, over the fake cloud and the page's real feed: search
// and join, join by code, a marina not listed, marina requests, the demo vessel, and the
// Home Station for its owner and for a monitor.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { ACTIVE_VEHICLE_ID_KEY, DEMO_VEHICLE_ID, IS_OWNER_KEY, MY_ROLE_KEY, VEHICLES_KEY } from '../../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { attachFeed, createFeed, type Feed } from '../../../core/feed/feed';
import { feedOptionsAs } from '../../../../tests/fakes/cloud/configTestKit';
import { UNKNOWN_ROUTE_FAULT } from '../../../../tests/fakes/cloud/index';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { HomePortScreen } from '../../social/ui/HomePortScreen';
import { buttons, cleanup, mountRoot, text, typeNow, until as waitUntil } from '../../../core/base/testing/dom';

const PIER = 'st_' + 'P'.repeat(20);

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let feed: Feed | null = null;
const undo: (() => void)[] = [];

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.marinas.reset();
  seedVessel(t.cloud, 'v_aurora', 'olga', { mona: 'monitor' });
  t.cloud.marinas.addMarina({ id: 'north', name: 'North Quay', code: 'NQ12', vehicleIds: [] });
  t.cloud.marinas.addMarina({ id: 'wild', name: 'Northern Wild Bay', listed: false });
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  while (undo.length) undo.pop()!();
  feed?.stop();
  feed = null;
  setWebStorage(null);
});

function start(uid: string, vid = 'v_aurora', role: { owner: boolean; role: string } = { owner: true, role: 'coowner' }) {
  const storage = new MemoryStorage();
  storage.setItem(VEHICLES_KEY, JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Aurora' } } }));
  storage.setItem(ACTIVE_VEHICLE_ID_KEY, vid);
  storage.setItem(IS_OWNER_KEY, role.owner ? '1' : '0');
  storage.setItem(MY_ROLE_KEY, role.role);
  setWebStorage(storage);
  undo.push(t.signIn(uid));
  feed = createFeed(feedOptionsAs(t.cloud, uid));
  undo.push(attachFeed(feed));
  feed.start();
  act(() => root.render(<HomePortScreen route={{ at: 'port' }} go={() => {}} user={{ uid, email: null, displayName: null }} />));
}

const until = (check: () => boolean, what: string) => waitUntil(check, what, { every: 20 });
const button = (name: string) => {
  const found = buttons(name)[0];
  if (!found) throw new Error(`no button "${name}" in: ${text()}`);
  return found;
};
const press = (name: string) => act(() => button(name).click());
const field = (label: string) => {
  const span = [...host.querySelectorAll('label > span')].find((s) => s.textContent === label);
  const input = span?.parentElement?.querySelector('input, textarea') ?? host.querySelector(`[aria-label="${label}"]`);
  if (!input) throw new Error(`no field "${label}"`);
  return input as HTMLInputElement;
};
const type = (label: string, value: string) => typeNow(field(label), value);

describe('the marina finder', () => {
  it('searches by name and joins a hit; the marina then opens live', async () => {
    t.cloud.marinas.attribution = 'Data © the directory';
    start('olga');
    await until(() => text().includes('Find your marina'), 'the finder');
    type('Your home marina', 'No');
    await act(() => new Promise<void>((r) => setTimeout(r, 400)));
    expect(t.requests('GET', '/api/marinas/search')).toHaveLength(0);
    type('Your home marina', 'North');
    await until(() => text().includes('⚓ North Quay · 0 vessels'), 'the hits');
    expect(host.querySelector('[data-testid="marina-search-credit"]')?.textContent).toBe('Data © the directory');
    act(() => buttons('Join')[0].click());
    await until(() => text().includes('Joined North Quay.'), 'the join');
    await until(() => text().includes('⚓ North Quay') && text().includes('Nothing on the board yet.'), 'the marina opening');
    expect(t.cloud.getDoc('marinas/north')?.vehicleIds).toEqual(['v_aurora']);
  });

  it('a marina welcoming visitors offers "Request a slip" under its hit, opened and closed by the button', async () => {
    t.cloud.marinas.addMarina({ id: 'visitors', name: 'North Visitors Pier', transientWelcome: true });
    start('olga');
    await until(() => text().includes('Find your marina'), 'the finder');
    type('Your home marina', 'North');
    await until(() => text().includes('⚓ North Visitors Pier'), 'the hits');
    expect(buttons('Request a slip')).toHaveLength(1);
    press('Request a slip');
    expect(text()).toContain('North Visitors Pier sees your vessel’s name, length, beam and draft from its profile');
    expect(host.querySelector('section[aria-label="Request a slip at North Visitors Pier"] form')).not.toBeNull();
    press('Request a slip');
    expect(text()).not.toContain('North Visitors Pier sees your vessel’s name');
  });

  it('a search with no hit says so and puts the request button first', async () => {
    start('olga');
    await until(() => text().includes('Find your marina'), 'the finder');
    type('Your home marina', 'Southport');
    await until(() => text().includes('No marina by that name on Quaybright yet.'), 'no hit');
    expect(button('My marina isn’t listed — request it').className).toBe('btn-primary');
  });

  it('joining a marina not listed opens the request form with its name', async () => {
    start('olga');
    await until(() => text().includes('Find your marina'), 'the finder');
    type('Your home marina', 'Northern');
    await until(() => text().includes('⚓ Northern Wild Bay'), 'the hit');
    act(() => buttons('Join')[0].click());
    await until(() => text().includes('Request a marina'), 'the form');
    expect(field('Marina name').value).toBe('Northern Wild Bay');
  });

  it('a code needs 4 characters and is sent upper-cased', async () => {
    start('olga');
    await until(() => text().includes('Or join with a code'), 'the code field');
    type('Marina code', 'nq1');
    expect(field('Marina code').value).toBe('NQ1');
    expect(buttons('Join').at(-1)!.disabled).toBe(true);
    type('Marina code', 'nq12');
    act(() => buttons('Join').at(-1)!.click());
    await until(() => text().includes('Joined the marina.'), 'the join');
    expect(t.requests('POST', '/api/docks/marinas/join').at(-1)?.body).toEqual({ vid: 'v_aurora', code: 'NQ12' });
  });

  it('a server without the join call: "Available with the next server update."', async () => {
    t.cloud.fail({ path: '/api/docks/marinas/join', ...UNKNOWN_ROUTE_FAULT });
    start('olga');
    await until(() => text().includes('Or join with a code'), 'the code field');
    type('Marina code', 'NQ12');
    act(() => buttons('Join').at(-1)!.click());
    await until(() => text().includes('Available with the next server update.'), 'the sentence');
  });

  it('a request is checked, sent, closes the form and joins the list', async () => {
    start('olga');
    await until(() => text().includes('Find your marina'), 'the finder');
    press('My marina isn’t listed — request it');
    type('Marina name', 'South Pier');
    press('Send request');
    expect(text()).toContain('Enter the city or the state / region, so we can find it.');
    expect(t.requests('POST', '/api/docks/marinas/request')).toHaveLength(0);
    type('City', 'Bergen');
    press('Send request');
    await until(() => text().includes('Request sent for South Pier. We’ll let you know when it’s on Quaybright.'), 'the outcome');
    await until(() => text().includes('South Pier · Bergen · Waiting for review'), 'the list');
    expect(text()).not.toContain('Request a marina');
    expect(t.requests('POST', '/api/docks/marinas/request')[0].body).toEqual({ vid: 'v_aurora', name: 'South Pier', city: 'Bergen' });
  });

  it('an added request offers its marina to join', async () => {
    t.cloud.marinas.fileRequest('v_aurora', { name: 'N Quay', city: 'Bergen' });
    t.cloud.marinas.decideRequest('mr_1', 'added', { marinaId: 'north' });
    start('olga');
    await until(() => text().includes('North Quay · Bergen · Added'), 'the request');
    press('Join North Quay');
    await until(() => text().includes('Joined North Quay.'), 'the join');
  });

  it('on the demo vessel: the demo note, nothing to join or request', async () => {
    start('olga', DEMO_VEHICLE_ID);
    await until(() => text().includes('Find your marina'), 'the finder');
    type('Your home marina', 'North');
    await until(() => text().includes('⚓ North Quay'), 'the hits');
    expect(host.querySelector('[data-testid="demo-social-note"]')).not.toBeNull();
    expect(buttons('Join')).toHaveLength(0);
    expect(text()).not.toContain('Or join with a code');
    expect(text()).not.toContain('My stays ›');
    expect(text()).not.toContain('Home Station');
  });
});

describe('the Home Station section', () => {
  beforeEach(() => {
    t.cloud.marinas.addStation({ stationId: PIER, name: 'Pier 3', marinaId: 'north', marinaName: 'North Quay' });
  });

  it('the owner picks a marina, then a station, and saves', async () => {
    start('olga');
    await until(() => text().includes('Not set'), 'the section');
    press('Choose');
    type('Marina', 'North Q');
    await until(() => buttons('⚓ North Quay').length > 0, 'the marina hit');
    press('⚓ North Quay');
    await until(() => text().includes('Pier 3'), 'the stations');
    expect(button('Save').disabled).toBe(true);
    act(() => (host.querySelector('input[type="radio"]') as HTMLInputElement).click());
    press('Save');
    await until(() => text().includes('Home Station set.'), 'the save');
    await until(() => host.querySelector('[data-testid="home-station-current"]')?.textContent === 'Pier 3 · North Quay', 'the current station');
    press('Clear');
    await until(() => text().includes('Home Station cleared.'), 'the clearing');
    await until(() => host.querySelector('[data-testid="home-station-current"]')?.textContent === 'Not set', 'no station');
  });

  it('a station gone from the network reads "No longer available"', async () => {
    t.cloud.marinas.homeStations.set('v_aurora', 'st_' + 'G'.repeat(20));
    start('olga');
    await until(() => host.querySelector('[data-testid="home-station-current"]')?.textContent === 'No longer available', 'the section');
    expect(buttons('Change')).toHaveLength(1);
  });

  it('a monitor reads the sentence and gets no way to change it', async () => {
    start('mona', 'v_aurora', { owner: false, role: 'monitor' });
    await until(() => text().includes('Not set'), 'the section');
    expect(text()).toContain('Only the vessel’s owner or a co-owner can change this.');
    expect(buttons('Choose')).toHaveLength(0);
  });

  it('a failed read hides the section', async () => {
    t.cloud.fail({ path: '/api/network/vessel', status: 500, json: { error: 'down' } });
    start('olga');
    await until(() => text().includes('Or join with a code'), 'the finder');
    await act(() => new Promise<void>((r) => setTimeout(r, 100)));
    expect(text()).not.toContain('Home Station');
  });
});
