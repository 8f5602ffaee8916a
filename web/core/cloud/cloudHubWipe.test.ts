import { describe, expect, it } from 'vitest';

import { runHubServedStartupWipe, type HubWipeDeps } from './cloudHubWipe';
import { DATA_OWNER_KEY } from '../base/constants';
import { MemoryStorage, type StorageLike } from '../base/webStorage';

const PERSISTED = 'firebase:authUser:key:[DEFAULT]';

function setUp(opts: { sessionSignedIn?: boolean; sibling?: boolean | null | 'throws' }) {
  const local = new MemoryStorage();
  for (const [k, v] of Object.entries({
    [PERSISTED]: '{"uid":"old"}',
    [DATA_OWNER_KEY]: 'old',
    lt_vehicles: '{}',
    sh_local_password: 'pw',
    lt_unit: 'metric',
    'qb.feed.v1.old.user': '{}',
    'qb.feed.clientId': 'c1',
  })) {
    local.setItem(k, v);
  }
  const session = new MemoryStorage();
  if (opts.sessionSignedIn) session.setItem(PERSISTED, '{"uid":"me"}');
  let databaseDeleted = 0;
  const deps: HubWipeDeps = {
    localStorage: () => local,
    sessionStorage: () => session,
    deleteIdentityDatabase: () => {
      databaseDeleted++;
    },
    holdsPersistedUser: (s: StorageLike) => s.getItem(PERSISTED) !== null,
    removePersistedUsers: (s: StorageLike) => s.removeItem(PERSISTED),
    isSiblingSignedIn: async () => {
      if (opts.sibling === 'throws') throw new Error('channel broke');
      return opts.sibling ?? null;
    },
  };
  return { local, deps, databaseDeleted: () => databaseDeleted };
}

const allKeys = (s: MemoryStorage) => Array.from({ length: s.length }, (_, i) => s.key(i)).sort();

describe('hub-served start-up wipe', () => {
  it('removes persisted users before returning control, even while the probe runs', () => {
    const { local, deps, databaseDeleted } = setUp({ sibling: true });
    void runHubServedStartupWipe(deps);
    expect(local.getItem(PERSISTED)).toBeNull();
    expect(databaseDeleted()).toBe(1);
  });

  it.each([
    { name: 'this tab is signed in', sessionSignedIn: true, sibling: null, siblingSignedIn: false },
    { name: 'a sibling tab is signed in', sessionSignedIn: false, sibling: true, siblingSignedIn: true },
  ] as const)('$name: vessel data stays', async ({ sessionSignedIn, sibling, siblingSignedIn }) => {
    const { local, deps } = setUp({ sessionSignedIn, sibling });
    await expect(runHubServedStartupWipe(deps)).resolves.toEqual({ siblingSignedIn });
    expect(local.getItem('lt_vehicles')).toBe('{}');
    expect(local.getItem(DATA_OWNER_KEY)).toBe('old');
  });

  it.each([
    { name: 'no sibling answers', sibling: false },
    { name: 'siblings cannot be asked', sibling: null },
  ] as const)('$name: the first tab wipes the vessel data', async ({ sibling }) => {
    const { local, deps } = setUp({ sibling });
    await expect(runHubServedStartupWipe(deps)).resolves.toEqual({ siblingSignedIn: false });
    expect(allKeys(local)).toEqual(['lt_unit', 'qb.feed.clientId']);
  });

  it('any failure still answers', async () => {
    const { deps } = setUp({ sibling: 'throws' });
    await expect(runHubServedStartupWipe(deps)).resolves.toEqual({ siblingSignedIn: false });
    const broken = { ...deps, localStorage: () => { throw new Error('SecurityError'); } };
    await expect(runHubServedStartupWipe(broken)).resolves.toEqual({ siblingSignedIn: false });
  });
});
