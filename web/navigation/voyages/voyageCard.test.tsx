// @vitest-environment jsdom
// The Voyage history card against the fake cloud over HTTP on loopback.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { positionTestPage, toFakeCloud, type PositionTestPage } from '../testing/positionKit';
import { VoyageCard } from './VoyageCard';
import { freshVoyageState, readActiveVoyage, writeActiveVoyage } from './voyageState';
import { button as findButton, cleanup, mountRoot, remount, text } from '../../core/base/testing/dom';
import { setNavigationEnvironment } from '../navigationEnvironment';

const mapProps: Record<string, unknown>[] = [];
vi.mock('../map/MiniMap', () => ({
  MiniMap: (props: Record<string, unknown>) => {
    mapProps.push(props);
    return null;
  },
}));

const VID = 'v_card01';
const OWNER = 'u_owner';
const GPS_DEVICE = { id: 'mgt_gps_abcdefghi', type: 'gps_source', role: 'GPS', name: 'NMEA', gpsSource: 'nmea', gpsHost: '10.0.0.5' };
const OLD = '1700000000000_aaaaaa';
const NEW = '1700000500000_bbbbbb';
let cloud: FakeCloud;
let page: PositionTestPage;
let restore: () => void;
let host: HTMLElement;
let root: Root;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: OWNER, members: { u_admin: { role: 'admin' } } });
  cloud.setDoc(`vehicles/${VID}/voyages/${OLD}`, { id: OLD, name: 'Harbour hop', startedAt: 1_700_000_000_000, endedAt: 1_700_000_000_000 + 5_400_000, distanceM: 16_093.44, fixCount: 2, chunkCount: 1 });
  cloud.setDoc(`vehicles/${VID}/voyages/${OLD}/chunks/0`, { n: 0, fixes: [1_700_000_000_000, 48.38, -4.49, 1_700_000_060_000, 48.39, -4.49] });
  cloud.setDoc(`vehicles/${VID}/voyages/${NEW}`, { id: NEW, startedAt: 1_700_000_500_000, endedAt: null });
  cloud.setDoc(`vehicles/${VID}/voyages/${NEW}/chunks/0`, { n: 0, fixes: [1_700_000_500_000, 48.4, -4.5] });
  cloud.setDoc(`vehicles/${VID}/voyages/not-a-voyage`, { id: 'x', startedAt: 1 });
  mapProps.length = 0;
  page = positionTestPage(VID);
  page.storage.setItem('lt_devices', JSON.stringify([GPS_DEVICE]));
  page.storage.setItem('lt_tz', 'UTC');
  page.storage.setItem('lt_is_owner', '1');
  restore = setNavigationEnvironment({ voyages: { cloud: as(OWNER) } });
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  page.done();
});

function as(uid: string): CloudCallOptions {
  return { fetchFn: toFakeCloud(cloud.url) as CloudCallOptions['fetchFn'], getIdToken: () => makeEmulatorStyleToken(uid) };
}
/** Lets the cloud answer and React draw, until `check` passes (React draws only once an act ends). */
async function until(check: () => void): Promise<void> {
  const end = Date.now() + 15_000;
  for (;;) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    try {
      check();
      return;
    } catch (e) {
      if (Date.now() > end) throw e;
    }
  }
}
const button = (label: string) => findButton(label, { match: 'includes', aria: true });
const click = (label: string) =>
  act(async () => {
    const b = button(label);
    if (!b) throw new Error(`no button ${label} in: ${text()}`);
    b.click();
  });
const mount = () => act(() => root.render(<VoyageCard />));

describe('the Voyage history card', () => {
  it('lists voyages newest first, the unnamed by start time, with distance and duration or "in progress"', async () => {
    mount();
    await until(() => expect(text()).toContain('Harbour hop'));
    const rows = [...host.querySelectorAll('.voyage-open')].map((r) => r.textContent);
    expect(rows).toHaveLength(2);
    expect(rows[0]).toContain('in progress');
    expect(rows[0]).toMatch(/2023/);
    expect(rows[1]).toBe('Harbour hop10.0 mi · 1 h 30 m');
    expect(text()).toContain('Off');
    expect(text()).toContain('Record this passage as a track you can come back to.');
  });

  it('opens a track on the map, says when one fix is all there is, and closes on a second click', async () => {
    mount();
    await until(() => expect(button('Harbour hop')).toBeDefined());
    await click('Harbour hop');
    await until(() => expect(text()).toContain('Average speed'));
    expect(mapProps.at(-1)).toMatchObject({ lat: 48.39, zoom: 12 });
    expect(text()).toContain('Fixes2');
    await click('Harbour hop');
    expect(text()).not.toContain('Average speed');
    const unnamed = host.querySelectorAll('.voyage-open')[0] as HTMLButtonElement;
    await act(async () => unnamed.click());
    await until(() => expect(text()).toContain('Only one fix was recorded — not enough for a track.'));
    cloud.fail({ path: '/api/voyages/fixes', html: true });
    await act(async () => unnamed.click());
    await act(async () => (host.querySelectorAll('.voyage-open')[1] as HTMLButtonElement).click());
    await until(() => expect(text()).toContain('Could not load that track.'));
  });

  it('deletes after the confirmation, for an owner; a monitor gets no delete button', async () => {
    mount();
    await until(() => expect(button('Delete voyage Harbour hop')).toBeDefined());
    await click('Delete voyage Harbour hop');
    expect(text()).toContain('Delete this voyage and its track? This cannot be undone.');
    await click('Cancel');
    expect(cloud.getDoc(`vehicles/${VID}/voyages/${OLD}`)).toBeDefined();
    await click('Delete voyage Harbour hop');
    await click('Delete');
    await until(() => expect(text()).not.toContain('Harbour hop'));
    expect(cloud.getDoc(`vehicles/${VID}/voyages/${OLD}`)).toBeUndefined();
    expect(cloud.getDoc(`vehicles/${VID}/voyages/${OLD}/chunks/0`)).toBeUndefined();

    root = remount();
    page.storage.setItem('lt_is_owner', '0');
    page.storage.setItem('lt_my_role', 'monitor');
    mount();
    await until(() => expect(host.querySelectorAll('.voyage-open')).toHaveLength(1));
    expect(host.querySelector('[aria-label^="Delete voyage"]')).toBeNull();
  });

  it('a refused deletion and an unreadable list say so', async () => {
    page.storage.setItem('lt_is_owner', '0');
    page.storage.setItem('lt_my_role', 'admin');
    restore();
    restore = setNavigationEnvironment({ voyages: { cloud: as('u_admin') } });
    cloud.fail({ path: '/api/voyages/delete', html: true });
    mount();
    await until(() => expect(button('Delete voyage Harbour hop')).toBeDefined());
    await click('Delete voyage Harbour hop');
    await click('Delete');
    await until(() => expect(text()).toContain('Could not delete that voyage.'));

    root = remount();
    cloud.fail({ path: '/api/read', html: true });
    mount();
    await until(() => expect(text()).toContain('Could not load voyages.'));
  });

  it('records, ends and lists a voyage started from the card', async () => {
    cloud.state.reset();
    cloud.setDoc(`vehicles/${VID}`, { owner: OWNER });
    mount();
    await until(() => expect(text()).toContain('No voyages recorded yet.'));
    await click('Start voyage');
    await until(() => expect(text()).toContain('Recording'));
    expect(text()).toContain('Fixes recorded0');
    expect(text()).toContain('Recording on this device while the app is open.');
    await until(() => expect(host.querySelector('.voyage-open')?.textContent).toContain('in progress'));
    await click('End voyage');
    await until(() => expect(host.querySelector('.voyage-open')?.textContent).toMatch(/0\.0 mi · \d+ s/));
    expect(readActiveVoyage()).toBeNull();
    expect(host.querySelector('.watch-pill')?.textContent).toBe('Off');
  });

  it('a failed end keeps the recording with the screens’ sentence or the cause', async () => {
    writeActiveVoyage(freshVoyageState('1700000900000_cccccc', VID, '', 1_700_000_900_000));
    cloud.fail({ path: '/api/voyages/fixes', status: 503, json: { code: 'unavailable', error: 'The voyage store is busy.' } });
    mount();
    await click('End voyage');
    await until(() => expect(text()).toContain('⚠️ The voyage store is busy.'));
    expect(readActiveVoyage()).not.toBeNull();
  });

  it('without a position source it offers this device as the GPS', async () => {
    page.storage.setItem('lt_devices', '[]');
    mount();
    expect(text()).toContain("Use this device's location to record this voyage?");
    await until(() => expect(text()).toContain('Harbour hop'));
  });
});
