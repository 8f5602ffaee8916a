// @vitest-environment jsdom
// Home Port over the fake cloud and the page's real feed on loopback: which place it opens,
// the finder when the vessel has none, and a place leaving the screen live.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { ACTIVE_VEHICLE_ID_KEY, DEMO_VEHICLE_ID, VEHICLES_KEY } from '../../../core/base/constants';
import { attachFeed, createFeed, type Feed } from '../../../core/feed/feed';
import { feedOptionsAs } from '../../../../tests/fakes/cloud/configTestKit';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import type { SocialRoute } from '../../../core/alerts/index';
import { HomePortScreen } from './HomePortScreen';
import { cleanup, mountRoot, text, until as waitUntil } from '../../../core/base/testing/dom';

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
  setWebStorage(new MemoryStorage());
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  while (undo.length) undo.pop()!();
  feed?.stop();
  feed = null;
  setWebStorage(null);
});

function activeVessel(vid: string, records: Record<string, unknown> = { [vid]: { id: vid, config: { lt_vessel_name: 'Aurora' } } }) {
  const storage = new MemoryStorage();
  storage.setItem(VEHICLES_KEY, JSON.stringify(records));
  storage.setItem(ACTIVE_VEHICLE_ID_KEY, vid);
  setWebStorage(storage);
}

function signedIn(uid: string) {
  undo.push(t.signIn(uid));
  feed = createFeed(feedOptionsAs(t.cloud, uid));
  undo.push(attachFeed(feed));
  feed.start();
}
const until = (check: () => boolean, what: string) => waitUntil(check, what, { every: 20 });

function show(route: SocialRoute, go: (r: SocialRoute) => void = () => {}) {
  act(() => root.render(<HomePortScreen route={route} go={go} user={{ uid: 'olga', email: null, displayName: null }} />));
}

describe('Home Port', () => {
  it('opens the first marina the place query lists; a dock of the vessel is not its home marina', async () => {
    seedVessel(t.cloud, 'v_aurora', 'olga');
    t.cloud.marinas.addMarina({ id: 'secondQuay', name: 'Second Quay', vehicleIds: ['v_aurora'] });
    t.cloud.marinas.addMarina({ id: 'firstQuay', name: 'First Quay', vehicleIds: ['v_aurora'] });
    activeVessel('v_aurora');
    signedIn('olga');
    show({ at: 'port' });
    await until(() => text().includes('⚓ First Quay') && text().includes('Nothing on the board yet.'), 'the board');
  });

  it('without a marina, the finder; the named place of someone else is refused with a way back', async () => {
    seedVessel(t.cloud, 'v_aurora', 'olga');
    seedVessel(t.cloud, 'v_other', 'xeno');
    t.cloud.marinas.addMarina({ id: 'theirQuay', name: 'Their Quay', vehicleIds: ['v_other'] });
    activeVessel('v_aurora');
    signedIn('olga');
    show({ at: 'port' });
    await until(() => text().includes('Find your marina'), 'the finder');
    const moves: SocialRoute[] = [];
    show({ at: 'place', kind: 'marina', id: 'theirQuay', section: 'chat' }, (r) => moves.push(r));
    expect(text()).toContain('That marina is not one of your places, or it no longer exists.');
    act(() => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Back to Home Port')!.click());
    expect(moves).toEqual([{ at: 'port' }]);
  });

  it('a vessel moved out of its marina leaves it live, and Home Port shows the finder', async () => {
    seedVessel(t.cloud, 'v_aurora', 'olga');
    t.cloud.marinas.addMarina({ id: 'firstQuay', name: 'First Quay', vehicleIds: ['v_aurora'] });
    activeVessel('v_aurora');
    signedIn('olga');
    show({ at: 'port' });
    await until(() => text().includes('Nothing on the board yet.'), 'the board');
    t.cloud.marinas.removeVessel('marina', 'firstQuay', 'v_aurora');
    await until(() => text().includes('Find your marina'), 'the finder after leaving');
  });

  it.each([
    { what: 'the demo vessel', vid: DEMO_VEHICLE_ID, want: 'Slip requests belong to a vessel, and the demo vessel makes none.' },
    { what: 'no vessel', vid: '', want: 'Slip requests belong to a vessel.' },
  ])('stays on $what: the sentence, not the screen', async ({ vid, want }) => {
    activeVessel(vid, {});
    signedIn('olga');
    show({ at: 'stays' });
    await until(() => text().includes(want), 'the refusal');
  });

  it('services for a facility record in the local list are refused', async () => {
    activeVessel('f_quay', { f_quay: { id: 'f_quay', kind: 'facility', config: {} } });
    signedIn('olga');
    show({ at: 'services', marinaId: 'firstQuay' });
    await until(() => text().includes('Service requests belong to a vessel.'), 'the refusal');
  });
});
