// @vitest-environment jsdom
// A station link: taken out of the address at start-up, kept until the Home Station prompt
// can use it, and forgotten when it is needless or cannot be read.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { ACTIVE_VEHICLE_ID_KEY, IS_OWNER_KEY, MY_ROLE_KEY, VEHICLES_KEY } from '../../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { setCommunityEnvironment } from '../../communityEnvironment';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { PENDING_STATION_KEY, takeStationParam } from '../stationLink';
import { HomeStationPrompt } from './HomeStationPrompt';
import { button, cleanup, flush, mountRoot, text, until as waitUntil } from '../../../core/base/testing/dom';

const PIER = 'st_' + 'P'.repeat(20);
const OTHER = 'st_' + 'O'.repeat(20);

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let session: MemoryStorage;
const undo: (() => void)[] = [];

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.marinas.reset();
  seedVessel(t.cloud, 'v_aurora', 'olga', { mona: 'monitor' });
  t.cloud.marinas.addMarina({ id: 'north', name: 'North Quay' });
  t.cloud.marinas.addStation({ stationId: PIER, name: 'Pier 3', marinaId: 'north', marinaName: 'North Quay' });
  storage = new MemoryStorage();
  storage.setItem(VEHICLES_KEY, JSON.stringify({ v_aurora: { id: 'v_aurora', config: { lt_vessel_name: 'Aurora' } } }));
  storage.setItem(ACTIVE_VEHICLE_ID_KEY, 'v_aurora');
  setWebStorage(storage);
  session = new MemoryStorage();
  undo.push(setCommunityEnvironment({ session: () => session }));
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  while (undo.length) undo.pop()!();
  setWebStorage(null);
  window.history.replaceState(null, '', '/');
});

function as(uid: string, owner: boolean, role: string) {
  storage.setItem(IS_OWNER_KEY, owner ? '1' : '0');
  storage.setItem(MY_ROLE_KEY, role);
  undo.push(t.signIn(uid));
}

const dialog = () => host.querySelector('[role="dialog"]');
const until = (check: () => boolean, what: string) => waitUntil(check, what, { every: 20 });
const settle = () => flush(150);
const press = (name: string) => act(() => button(name)!.click());

describe('takeStationParam', () => {
  it.each([
    { what: 'a station id', station: PIER, kept: PIER },
    { what: 'something else', station: 'st_short', kept: null },
  ])('takes $what out of the address', ({ station, kept }) => {
    window.history.replaceState(null, '', `/?view=friends&station=${station}#top`);
    takeStationParam();
    expect(window.location.search).toBe('?view=friends');
    expect(window.location.hash).toBe('#top');
    expect(session.getItem(PENDING_STATION_KEY)).toBe(kept);
  });
});

describe('the Home Station prompt', () => {
  it('offers the linked station to the owner, saves it, and forgets the link', async () => {
    session.setItem(PENDING_STATION_KEY, PIER);
    as('olga', true, 'coowner');
    act(() => root.render(<HomeStationPrompt signedIn />));
    await until(() => dialog() !== null && text().includes('Pier 3'), 'the dialog');
    expect(text()).toContain(
      'Choose the Home Station for Aurora: the Quaybright Network station this boat calls home. The station’s owner can see this boat’s name.',
    );
    expect(text()).toContain('Stations at North Quay');
    press('Save');
    await until(() => text().includes('Home Station set for Aurora.'), 'the save');
    expect(t.cloud.marinas.homeStations.get('v_aurora')).toBe(PIER);
    expect(session.getItem(PENDING_STATION_KEY)).toBeNull();
    press('Done');
    expect(dialog()).toBeNull();
  });

  it('"Not now" forgets the link', async () => {
    session.setItem(PENDING_STATION_KEY, PIER);
    as('olga', true, 'coowner');
    act(() => root.render(<HomeStationPrompt signedIn />));
    await until(() => text().includes('Pier 3'), 'the dialog');
    press('Not now');
    expect(dialog()).toBeNull();
    expect(session.getItem(PENDING_STATION_KEY)).toBeNull();
  });

  it.each([
    { what: 'the station already is the Home Station', setUp: () => t.cloud.marinas.homeStations.set('v_aurora', PIER) },
    {
      what: 'the answer names another station',
      setUp: () => t.cloud.fail({ path: `/api/network/stations/${PIER}`, status: 200, json: { station: { stationId: OTHER, name: 'Other' } } }),
    },
    { what: 'the station cannot be read', setUp: () => t.cloud.marinas.stations.delete(PIER) },
    { what: 'the vessel’s record cannot be read', setUp: () => t.cloud.fail({ path: '/api/network/vessel', status: 500, json: {} }) },
  ])('$what: no dialog, and the link is forgotten', async ({ setUp }) => {
    setUp();
    session.setItem(PENDING_STATION_KEY, PIER);
    as('olga', true, 'coowner');
    act(() => root.render(<HomeStationPrompt signedIn />));
    await until(() => session.getItem(PENDING_STATION_KEY) === null, 'the link forgotten');
    await settle();
    expect(dialog()).toBeNull();
  });

  it('a monitor’s link waits, and opens once role_updated makes the user co-owner', async () => {
    session.setItem(PENDING_STATION_KEY, PIER);
    as('mona', false, 'monitor');
    act(() => root.render(<HomeStationPrompt signedIn />));
    await settle();
    expect(dialog()).toBeNull();
    expect(session.getItem(PENDING_STATION_KEY)).toBe(PIER);
    expect(t.requests('GET', '/api/network/vessel')).toHaveLength(0);

    storage.setItem(MY_ROLE_KEY, 'coowner');
    act(() => raiseWindowEvent(WINDOW_EVENTS.roleUpdated));
    await until(() => dialog() !== null && text().includes('Pier 3'), 'the dialog');
  });

  it('signed out: the link waits', async () => {
    session.setItem(PENDING_STATION_KEY, PIER);
    as('olga', true, 'coowner');
    act(() => root.render(<HomeStationPrompt signedIn={false} />));
    await settle();
    expect(dialog()).toBeNull();
    expect(session.getItem(PENDING_STATION_KEY)).toBe(PIER);
  });
});
