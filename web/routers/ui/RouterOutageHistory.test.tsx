// @vitest-environment jsdom
// The outage history against the fake cloud's outage log: which outages are greyed by the
// vessel's "Short internet outages" setting, as the notifications tab stores it.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { cleanup, mountRoot, press, render, until } from '../../core/base/testing/dom';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { toFakeCloud } from '../../hub/testing/hubTestKit';
import { setRoutersEnvironment } from '../routersEnvironment';
import { RouterOutageHistory } from './RouterOutageHistory';

const VID = 'v_outages1';
const UID = 'owner-outages';
const router: DeviceRecord = { id: 'mgt_net_9483c4000001', name: 'Mast router', type: 'network_device', role: 'Connectivity', netVendor: 'glinet' };
const MIN = 60_000;
const START = Date.UTC(2026, 5, 1, 8, 0);
// Outages of 4, 9, 10 and 25 minutes, newest first once listed; and what the list leaves out.
const HELD_MINS = [4, 9, 10, 25];
const EDGES = [
  ...HELD_MINS.map((m, i) => ({ device: router.id, state: i % 2 ? 'unreadable' : 'down', atMs: START + i * 3_600_000, heldMs: m * MIN, ongoing: false })),
  { device: router.id, state: 'up', atMs: START + 30 * MIN, heldMs: 1 * MIN, ongoing: false },
  { device: 'mgt_net_other', state: 'down', atMs: START, heldMs: 1 * MIN, ongoing: false },
];

let cloud: FakeCloud;
let storage: MemoryStorage;
let restore: () => void;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(async () => {
  await cloud?.close();
});
beforeEach(() => {
  cloud.state.reset();
  cloud.routers.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  cloud.routers.wanStateLogs.set(`${VID}\n24h`, { uptime: { [router.id]: { uptime: 0.9875 } }, edges: EDGES });
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', VID);
  setWebStorage(storage);
  const token = makeEmulatorStyleToken(UID);
  restore = setRoutersEnvironment({ common: { cloudOptions: () => ({ getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) }) } });
  mountRoot();
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

/** Each listed outage: its held minutes and whether it is greyed. */
const listed = () =>
  [...document.querySelectorAll('.outage-list li')].map((li) => [Number(/· (\d+) min/.exec(li.textContent ?? '')?.[1]), li.classList.contains('outage-muted')]);

describe('the outage history and the shortest outage that counts', () => {
  it.each([
    { stored: null, greyed: [4, 9] },
    { stored: '5', greyed: [4] },
    { stored: '10', greyed: [4, 9] },
    { stored: '30', greyed: [4, 9, 10, 25] },
    // Unreadable or not positive counts as the default; above a day is a day.
    { stored: '0', greyed: [4, 9] },
    { stored: 'soon', greyed: [4, 9] },
    { stored: '5000', greyed: [4, 9, 10, 25] },
  ])('stored $stored greys the outages of $greyed minutes, and lists every one', async ({ stored, greyed }) => {
    if (stored !== null) storage.setItem('sh_outage_min_mins', stored);
    await render(<RouterOutageHistory device={router} />);
    await until(() => document.body.textContent?.includes('98.8% up') === true, 'the uptime');
    await press('Show outages (4)');
    expect(listed()).toEqual([...HELD_MINS].reverse().map((m) => [m, greyed.includes(m)]));
  });
});
