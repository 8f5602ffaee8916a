// "Your marina" of the Alerts screen, followed over the page's real feed from the fake cloud:
// the staff's acknowledgement of a shared alarm, only this vessel's, only within the week,
// arriving live, and waiting for a feed that attaches after the screen asked.

import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest';

import { attachFeed, createFeed, type Feed } from '../../core/feed/feed';
import { feedOptionsAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { watchAcknowledgedMarinaAlarms, type AcknowledgedMarinaAlarm } from './marinaAlarmSource';

let cloud: FakeCloud;
let feed: Feed | null = null;
let detach: (() => void) | null = null;
let stop: (() => void) | null = null;
let now = Date.now();
let lists: AcknowledgedMarinaAlarm[][] = [];
const latest = () => lists.at(-1) ?? null;

beforeAll(async () => {
  cloud = await startFakeCloud({ now: () => now });
});
afterAll(() => cloud.close());
beforeEach(() => {
  now = Date.now();
  lists = [];
  cloud.state.reset();
  cloud.marinas.reset();
  cloud.setDoc('vehicles/v_a', { owner: 'olga' });
  cloud.setDoc('vehicles/v_b', { owner: 'xeno' });
  cloud.setDoc('vehicles/v_a/marinaWatch/harbour', { marinaId: 'harbour', categories: ['flood', 'battery'] });
  cloud.setDoc('vehicles/v_b/marinaWatch/harbour', { marinaId: 'harbour', categories: ['flood'] });
  cloud.marinas.addMarina({ id: 'harbour', name: 'Harbour', vehicleIds: ['v_a', 'v_b'], facilityUids: ['staff1'] });
  feed = createFeed(feedOptionsAs(cloud, 'olga'));
});
afterEach(() => {
  stop?.();
  stop = null;
  detach?.();
  detach = null;
  feed?.stop();
});

function follow(vid = 'v_a') {
  stop = watchAcknowledgedMarinaAlarms(vid, () => now, (list) => lists.push(list));
}

it('lists the vessel’s acknowledged alarms of the last 7 days with the staff’s note, live', async () => {
  const t0 = now;
  now = t0 - 8 * 86_400_000;
  const old = cloud.place.raiseAlarm('harbour', 'v_a', 'battery', 'Old low battery')!;
  cloud.place.acknowledgeAlarm('harbour', old, 'done');
  now = t0 - 3_600_000;
  const flood = cloud.place.raiseAlarm('harbour', 'v_a', 'flood', '')!;
  const theirs = cloud.place.raiseAlarm('harbour', 'v_b', 'flood', 'Xebec bilge')!;
  cloud.place.raiseAlarm('harbour', 'v_a', 'battery', 'Not acknowledged');
  now = t0;
  detach = attachFeed(feed!);
  feed!.start();
  follow();
  await until(() => latest() !== null, 'the first list');
  expect(latest()).toEqual([]);

  cloud.place.acknowledgeAlarm('harbour', flood, 'on it');
  cloud.place.acknowledgeAlarm('harbour', theirs, 'seen');
  await until(() => latest()?.length === 1, 'the acknowledgement');
  expect(latest()![0]).toMatchObject({ id: flood, marinaId: 'harbour', title: 'Flood & water intrusion', ackAt: t0 });
  expect(latest()![0].ackLine).toMatch(/^Acknowledged by Harbour staff · \d\d:\d\d — 'on it'$/);
});

it('asked before the page’s feed is attached, it starts once the feed is there', async () => {
  const flood = cloud.place.raiseAlarm('harbour', 'v_a', 'flood', 'Bilge')!;
  cloud.place.acknowledgeAlarm('harbour', flood, '');
  follow();
  await new Promise((r) => setTimeout(r, 50));
  expect(lists).toEqual([]);
  detach = attachFeed(feed!);
  feed!.start();
  await until(() => latest()?.length === 1, 'the list');
  expect(latest()![0]).toMatchObject({ id: flood, title: 'Bilge', ackLine: expect.stringMatching(/^Acknowledged by Harbour staff · \d\d:\d\d$/) });
});

it('a vessel that leaves the marina stops listing its alarms there', async () => {
  const flood = cloud.place.raiseAlarm('harbour', 'v_a', 'flood', 'Bilge')!;
  cloud.place.acknowledgeAlarm('harbour', flood, '');
  detach = attachFeed(feed!);
  feed!.start();
  follow();
  await until(() => latest()?.length === 1, 'the list');
  cloud.marinas.removeVessel('marina', 'harbour', 'v_a');
  await until(() => latest()?.length === 0, 'the list emptied');
});
