import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { toFakeCloud } from '../../hub/testing/hubTestKit';
import { setRoutersEnvironment } from '../routersEnvironment';
import { fetchWanUsage } from './CellularSection';

const VID = 'v_usage1';
let cloud: FakeCloud;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());
beforeEach(() => {
  setWebStorage(new MemoryStorage());
  cloud.state.reset();
  cloud.routers.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: 'u_owner', allowedUsers: ['u_owner'] });
});

describe('the router data usage', () => {
  it('reads the cycle from the cloud, and no usage from a non-member or an empty cycle', async () => {
    cloud.routers.wanUsage.set(`${VID}\nmgt_net_1`, { cycle: '2026-12-01 – 2026-12-31', cellular: 2048, wifi: 512 });
    const as = (uid: string) =>
      setRoutersEnvironment({ common: { cloudOptions: () => ({ fetchFn: toFakeCloud(cloud.url), getIdToken: () => makeEmulatorStyleToken(uid) }) } });
    let restore = as('u_owner');
    expect(await fetchWanUsage(VID, 'mgt_net_1')).toEqual({ cycle: '2026-12-01 – 2026-12-31', cellular: 2048, wifi: 512, wired: 0 });
    expect(await fetchWanUsage(VID, 'mgt_net_2')).toBeNull();
    restore();
    restore = as('u_stranger');
    expect(await fetchWanUsage(VID, 'mgt_net_1')).toBeNull();
    restore();
  });
});
