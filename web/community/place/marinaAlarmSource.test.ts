// "Your marina" of the Alerts screen, read over the page's real feed from the fake cloud: the
// staff's acknowledgement of a shared alarm, only this vessel's, only within the week.

import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest';

import { attachFeed, createFeed, type Feed } from '../../core/feed/feed';
import { feedOptionsAs } from '../../../tests/fakes/cloud/configTestKit';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { acknowledgedMarinaAlarms } from './marinaAlarmSource';

let cloud: FakeCloud;
let feed: Feed | null = null;
let detach: (() => void) | null = null;
let now = Date.now();

beforeAll(async () => {
  cloud = await startFakeCloud({ now: () => now });
});
afterAll(() => cloud.close());
beforeEach(() => {
  now = Date.now();
  cloud.state.reset();
  cloud.marinas.reset();
  cloud.setDoc('vehicles/v_a', { owner: 'olga' });
  cloud.setDoc('vehicles/v_b', { owner: 'xeno' });
  cloud.setDoc('vehicles/v_a/marinaWatch/m_h', { marinaId: 'm_h', categories: ['flood', 'battery'] });
  cloud.setDoc('vehicles/v_b/marinaWatch/m_h', { marinaId: 'm_h', categories: ['flood'] });
  cloud.marinas.addMarina({ id: 'm_h', name: 'Harbour', vehicleIds: ['v_a', 'v_b'], facilityUids: ['staff1'] });
  feed = createFeed(feedOptionsAs(cloud, 'olga'));
  detach = attachFeed(feed);
  feed.start();
});
afterEach(() => {
  detach?.();
  feed?.stop();
});

it('lists the vessel’s acknowledged alarms of the last 7 days with the staff’s note', async () => {
  const t0 = now;
  now = t0 - 8 * 86_400_000;
  const old = cloud.place.raiseAlarm('m_h', 'v_a', 'battery', 'Old low battery')!;
  cloud.place.acknowledgeAlarm('m_h', old, 'done');
  now = t0 - 3_600_000;
  const flood = cloud.place.raiseAlarm('m_h', 'v_a', 'flood', '')!;
  const theirs = cloud.place.raiseAlarm('m_h', 'v_b', 'flood', 'Xebec bilge')!;
  cloud.place.raiseAlarm('m_h', 'v_a', 'battery', 'Not acknowledged');
  now = t0;
  cloud.place.acknowledgeAlarm('m_h', flood, 'on it');
  cloud.place.acknowledgeAlarm('m_h', theirs, 'seen');

  const list = await acknowledgedMarinaAlarms('v_a', now);
  expect(list).toHaveLength(1);
  expect(list[0]).toMatchObject({ id: flood, marinaId: 'm_h', title: 'Flood & water intrusion', ackAt: t0 });
  expect(list[0].ackLine).toMatch(/^Acknowledged by Harbour staff · \d\d:\d\d — 'on it'$/);
});

it('a vessel in no marina, or no signed-in feed, lists nothing', async () => {
  expect(await acknowledgedMarinaAlarms('v_elsewhere', now)).toEqual([]);
  expect(await acknowledgedMarinaAlarms('v_a', now, { uid: null })).toEqual([]);
});
