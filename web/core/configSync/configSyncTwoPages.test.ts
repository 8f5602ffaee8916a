// Two copies of the page signed in to the same account against the fake cloud. Each copy
// is its own module graph (loaded afresh after resetting the module registry), so each
// has its own web storage, window events, attached feed and sync state, as two windows
// do; only the fake cloud on 127.0.0.1 connects them.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs, feedOptionsAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { createManualClock } from '../base/clock';

let cloud: FakeCloud;
const pages: Page[] = [];

type Page = Awaited<ReturnType<typeof openPage>>;

async function openPage(uid: string) {
  vi.resetModules();
  // The fresh modules start with the neutral needs, as the set-up gives each file.
  (await import('./testing/neutralNeeds')).resetConfigSyncSeams();
  const storageModule = await import('../base/webStorage');
  const feedModule = await import('../feed/feed');
  const engine = await import('./configSyncEngine');
  const events = await import('../base/windowEvents');
  const sync = await import('./configSync');

  const storage = new storageModule.MemoryStorage();
  storageModule.setWebStorage(storage);
  const clock = createManualClock();
  const feed = feedModule.createFeed({ ...feedOptionsAs(cloud, uid), storage });
  const detach = feedModule.attachFeed(feed);
  feed.start();
  const running = engine.startVehicleConfigSync({ uid, clock, cloud: cloudAs(cloud, uid), appVersion: '1.0.119' });

  return {
    get: (key: string) => storage.getItem(key),
    base: (vid: string) => sync.readConfigBase(vid),
    /** The revision of the vessel document this page's feed holds. */
    feedRev: (vid: string) => feed.store.view('user').docs[`vehicles/${vid}`]?.configRev,
    banner: () => running.banner.message(),
    edit(values: Record<string, string>) {
      for (const [k, v] of Object.entries(values)) storage.setItem(k, v);
      events.announceSettingsUpdated();
    },
    advance(ms: number) {
      clock.advance(ms);
    },
    idle: () => running.whenIdle(),
    close() {
      running.stop();
      detach();
      feed.stop();
    },
  };
}

beforeAll(async () => {
  cloud = await startFakeCloud();
  cloud.setDoc('vehicles/v1', {
    owner: 'olga',
    allowedUsers: ['olga'],
    members: { olga: { role: 'coowner' } },
    configRev: 1,
    lt_vessel_name: 'Osprey',
  });
  pages.push(await openPage('olga'), await openPage('olga'));
});
afterAll(async () => {
  for (const p of pages) p.close();
  await cloud.close();
});

/** Lets both pages run their 12 s cycles until `check` holds. */
async function settle(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 20 && !check(); i++) {
    for (const p of pages) p.advance(12_000);
    await Promise.all(pages.map((p) => p.idle()));
    await new Promise((r) => setTimeout(r, 50));
  }
  await until(check, what);
}

// One story in steps: each step starts from the documents the one before left.
describe('two pages of one account', { shuffle: false }, () => {
  it('an edit on one page appears on the other', async () => {
    const [a, b] = pages;
    await until(() => a.base('v1') !== null && b.base('v1') !== null, 'both pages on v1');
    expect(cloud.feed.connected()).toHaveLength(2);
    expect([a.get('lt_vessel_name'), b.get('lt_vessel_name')]).toEqual(['Osprey', 'Osprey']);

    a.edit({ lt_vessel_name: 'Tern' });
    a.advance(2000);
    await a.idle();
    await until(() => b.get('lt_vessel_name') === 'Tern', 'the name on the second page');
    expect(b.base('v1')?.rev).toBe(2);
  });

  it('concurrent edits of different keys on the two pages both survive', async () => {
    const [a, b] = pages;
    // Both edits are made before either page hears of the other's; the second page's push
    // then meets a newer document and has to merge it in.
    a.edit({ lt_unit: 'metric' });
    b.edit({ lt_batt_type: 'agm' });
    a.advance(2000);
    await a.idle();
    await until(() => b.feedRev('v1') === 3, 'the first push reaching the second page');
    b.advance(2000);
    await b.idle();

    const both = (p: Page) => p.get('lt_unit') === 'metric' && p.get('lt_batt_type') === 'agm' && p.get('lt_vessel_name') === 'Tern';
    await settle(() => both(a) && both(b), 'both edits on both pages');
    expect(cloud.getDoc('vehicles/v1')).toMatchObject({ lt_unit: 'metric', lt_batt_type: 'agm', lt_vessel_name: 'Tern' });
    expect([a.banner(), b.banner()]).toEqual([null, null]);
  });
});
