// The Quaybright OS driver and the OS detection against the fake hub as a router's agent
// (on 127.0.0.1), reached through the hub link's agent door with the router's management key.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../tests/fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../../tests/fakes/hub/index';
import { hubTestPage, toFakeCloud, type HubTestPage } from '../hub/testing/hubTestKit';
import type { DeviceRecord } from '../core/store/VehicleManager';
import { ROUTER_DRIVERS } from './drivers/index';
import { QB_OS_NOT_OFFERED } from './drivers/quaybright';
import { enrolledAgentRouters, probeRouterOs, routerVendorPatch } from './osDetect';
import { applyLockdownState, lockdownMatches, readLockdownState } from './lockdown/lockdown';
import { setRoutersEnvironment } from './routersEnvironment';

const VID = 'v_lite00002';
const UID = 'owner-2';
const DEVICE = 'mgt_net_0011223344aa';

let cloud: FakeCloud;
let agent: FakeHub;
let page: HubTestPage;
let restore: () => void;

beforeAll(async () => {
  cloud = await startFakeCloud();
  agent = await startFakeHub({ lite: true, hubId: DEVICE, vid: VID });
});
afterAll(async () => {
  await agent.close();
  await cloud.close();
});
beforeEach(() => {
  page = hubTestPage();
  page.env({ hubLitePorts: [agent.port] });
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  agent.state.memberKeys.clear();
  agent.state.mgmtKeys = new Set([cloud.hub.mgmtKey(VID, DEVICE)]);
  agent.state.os = { version: '1.4.2', profile: 'marine' };
  agent.state.osUpgrades = 0;
  agent.requests.length = 0;
  const token = makeEmulatorStyleToken(UID);
  restore = setRoutersEnvironment({ common: { hubContext: () => ({ vid: VID, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) }) } });
});
afterEach(() => {
  restore();
  page.done();
});

const record = { id: DEVICE, netVendor: 'quaybright', netHost: '127.0.0.1' };
const qb = ROUTER_DRIVERS.quaybright;

describe('the Quaybright OS driver', () => {
  it('signs in by the OS record and reads the network', async () => {
    const s = await qb.login!(record, {});
    expect(await qb.probe!(s)).toEqual({ firmware: 'Quaybright OS 1.4.2', serial: '0011223344aa' });
    expect(await qb.readWan!(s)).toEqual({ wan: 'lte', up: true, ip: '10.64.9.9' });
    expect(await qb.readLan!(s)).toEqual({ ip: '192.168.8.1', netmask: '255.255.255.0', dhcpStart: '192.168.8.100', dhcpEnd: '192.168.8.249' });
    expect(await qb.readClients!(s)).toEqual([{ mac: 'aa:bb:cc:00:11:22', ip: '192.168.8.50', online: true, blocked: false, link: '5g' }]);
    expect(await qb.checkFirmware!(s)).toEqual({ current: '1.4.2', available: '1.5.0', keepsConfig: true });
  });

  it('refuses an update that would not keep the settings, without a request', async () => {
    const s = await qb.login!(record, {});
    const before = agent.requests.length;
    await expect(qb.upgradeFirmware!(s, false)).rejects.toThrow('A Quaybright OS update always keeps the router’s settings.');
    expect(agent.requests.length).toBe(before);
    await qb.upgradeFirmware!(s, true);
    expect(agent.state.osUpgrades).toBe(1);
  });

  it('a router on its vendor firmware says it did not offer that', async () => {
    agent.state.os = null;
    await expect(qb.login!(record, {})).rejects.toThrow(QB_OS_NOT_OFFERED);
  });
});

describe('Quaybright OS detection', () => {
  it.each([
    { os: { version: '1.4.2' }, want: { verdict: 'quaybright', os: { version: '1.4.2' } } },
    { os: null, want: { verdict: 'vendor' } },
  ])('an agent answering $os', async ({ os, want }) => {
    agent.state.os = os;
    expect(await probeRouterOs(record)).toEqual(want);
  });

  it('no host, or no answer, is unknown', async () => {
    expect(await probeRouterOs({ id: DEVICE, netHost: ' ' })).toEqual({ verdict: 'unknown' });
    await agent.stop();
    try {
      expect(await probeRouterOs(record)).toEqual({ verdict: 'unknown' });
    } finally {
      await agent.start();
    }
  });

  it('corrects the record only when the verdict disagrees with it', () => {
    const qbVerdict = { verdict: 'quaybright', os: { version: '1.4.2' } } as const;
    expect(routerVendorPatch({ netVendor: 'glinet' }, qbVerdict)).toEqual({ netVendor: 'quaybright', netFirmware: 'Quaybright OS 1.4.2' });
    expect(routerVendorPatch({ netVendor: 'quaybright' }, qbVerdict)).toBeNull();
    expect(routerVendorPatch({ netVendor: 'quaybright' }, { verdict: 'vendor' })).toEqual({ netVendor: 'glinet' });
    expect(routerVendorPatch({ netVendor: 'glinet' }, { verdict: 'unknown' })).toBeNull();
  });

  it('looks only at enabled, app-managed, enrolled GL.iNet or Quaybright OS routers with a host', () => {
    const base = { type: 'network_device', role: 'Connectivity', name: 'r', netVendor: 'glinet', netHost: '192.168.8.1', netAgentEnrolled: true } as const;
    const devices = [
      { ...base, id: 'a' },
      { ...base, id: 'b', netVendor: 'quaybright' },
      { ...base, id: 'c', enabled: false },
      { ...base, id: 'd', netManagedBy: 'hub' },
      { ...base, id: 'e', netAgentEnrolled: false },
      { ...base, id: 'f', netHost: '' },
      { ...base, id: 'g', netVendor: 'peplink' },
    ] as DeviceRecord[];
    expect(enrolledAgentRouters(devices).map((d) => d.id)).toEqual(['a', 'b']);
  });
});

describe('the lockdown through the agent door', () => {
  it('applies and reads back the rules through the agent before any SSH command', async () => {
    const invoked: string[] = [];
    const undo = setRoutersEnvironment({
      common: {
        invoke: async (command) => {
          invoked.push(command);
          throw new Error('SSH must not be used while the agent answers');
        },
      },
    });
    try {
      const router = { id: DEVICE, netHost: '127.0.0.1', netAgentEnrolled: true };
      expect(await readLockdownState(router, 'pw')).toEqual({ catchAll: false, allowMacs: [], guestCovered: false });
      const request = { catchAll: true, allowMacs: ['00:1a:2b:3c:4d:5e'] };
      const applied = await applyLockdownState(router, 'pw', request);
      expect(applied).toEqual({ catchAll: true, allowMacs: ['00:1a:2b:3c:4d:5e'], guestCovered: false });
      expect(lockdownMatches(applied, request)).toBe(true);
      expect(await readLockdownState(router, 'pw')).toEqual(applied);
      expect(invoked).toEqual([]);
    } finally {
      undo();
    }
  });
});
