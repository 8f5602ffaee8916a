import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { positionTestPage, type PositionTestPage } from '../testing/positionKit';
import {
  addPhoneGpsHolder,
  forgetRouterCredential,
  getInstallId,
  gpsSourceIntervalSec,
  hubReadGpsSources,
  isPhoneGpsOn,
  listGpsSources,
  phoneGpsSource,
  readRouterCredential,
  removePhoneGpsHolder,
  routerGpsKindInfo,
  vesselHasPositionSource,
  writeRouterCredential,
} from './sources';

const gps = (id: string, fields: Record<string, unknown> = {}): DeviceRecord => ({ id, name: id, type: 'gps_source', role: 'GPS', gpsSource: 'nmea', ...fields });
const router = (id: string, fields: Record<string, unknown> = {}): DeviceRecord => ({
  id,
  name: id,
  type: 'network_device',
  role: 'Router',
  netVendor: 'glinet',
  netProvidesGps: true,
  netHost: '192.168.8.1',
  netPort: 80,
  netGpsPollSec: 60,
  ...fields,
});

let page: PositionTestPage;
beforeEach(() => {
  page = positionTestPage('v_src01');
});
afterEach(() => page.done());

describe('listGpsSources', () => {
  it('puts a primary in third place first and keeps the others in order', () => {
    const list = listGpsSources([gps('a'), gps('b'), gps('c', { gpsPrimary: true }), gps('d', { gpsPrimary: true })]);
    expect(list.map((s) => s.id)).toEqual(['c', 'a', 'b', 'd']);
  });

  it('keeps enabled sources other than phone, then pollable routers as poll sources', () => {
    const list = listGpsSources([
      gps('off', { enabled: false }),
      gps('ph', { gpsSource: 'phone' }),
      gps('n1'),
      router('r1'),
      router('r2', { netManagedBy: 'hub' }),
      router('r3', { netVendor: 'starlink' }),
      router('r4', { netProvidesGps: false }),
      router('r5', { enabled: false }),
      { id: 'v1', name: 'valve', type: 'linktap_valve', role: 'Valve' },
    ]);
    expect(list.map((s) => s.id)).toEqual(['n1', 'r1']);
    expect(list[1]).toMatchObject({ gpsSource: 'glinet', gpsHost: '192.168.8.1', gpsPort: 80, gpsPollSec: 60, gpsMode: 'poll' });
  });

  it('hubReadGpsSources: via the hub, or routers with an enrolled agent, in list order', () => {
    const devices = [gps('n1', { gpsViaHub: true, gpsPrimary: true }), gps('n2'), router('r1', { netAgentEnrolled: true, netVendor: 'cradlepoint' })];
    expect(hubReadGpsSources(devices)).toEqual([
      { id: 'n1', src: 'nmea', primary: true },
      { id: 'r1', src: 'cradlepoint', primary: false },
    ]);
  });
});

describe('kinds', () => {
  it.each([
    { kind: 'nmea', label: 'NMEA 0183 over TCP/UDP', port: 10110 },
    { kind: 'glinet', label: 'GL.iNet router GPS', port: 80 },
    { kind: 'anything', label: 'GL.iNet router GPS', port: 80 },
  ])('$kind', ({ kind, label, port }) => expect(routerGpsKindInfo(kind)).toMatchObject({ label, defaultPort: port }));

  it.each([
    { sec: undefined, want: 120 },
    { sec: 10, want: 30 },
    { sec: 45, want: 45 },
  ])('interval of $sec s is $want s', ({ sec, want }) => expect(gpsSourceIntervalSec({ gpsPollSec: sec })).toBe(want));
});

describe('credentials', () => {
  it('answers the source credential, else the router credential; both empty removes it', () => {
    page.storage.setItem('net_cred_r1', JSON.stringify({ username: 'root', password: 'router-pw' }));
    expect(readRouterCredential('r1')).toEqual({ username: 'root', password: 'router-pw' });
    writeRouterCredential('r1', { password: 'gps-pw' });
    expect(readRouterCredential('r1')).toEqual({ password: 'gps-pw' });
    writeRouterCredential('r1', { username: '', password: '' });
    expect(page.storage.getItem('gps_cred_r1')).toBeNull();
    writeRouterCredential('r1', { username: 'x' });
    forgetRouterCredential('r1');
    expect(readRouterCredential('r1')).toEqual({ username: 'root', password: 'router-pw' });
  });
});

describe('phone as GPS', () => {
  it('holders per vessel: another vessel starts a new list; the pseudo-source carries the install id', () => {
    const id = getInstallId();
    expect(id).toMatch(/^inst_[a-z0-9]{12}$/);
    expect(getInstallId()).toBe(id);
    expect(phoneGpsSource()).toBeNull();
    addPhoneGpsHolder('anchor');
    addPhoneGpsHolder('zone');
    expect(phoneGpsSource()).toMatchObject({ id: `phone_${id}`, gpsSource: 'phone', gpsMode: 'listen', gpsInstallId: id, name: 'This phone' });
    addPhoneGpsHolder('anchor', 'v_other');
    expect(isPhoneGpsOn('v_src01')).toBe(false);
    expect(isPhoneGpsOn('v_other')).toBe(true);
    removePhoneGpsHolder('anchor');
    expect(isPhoneGpsOn('v_other')).toBe(false);
  });

  it('a vessel has a position source with a listed source or with the phone on', () => {
    expect(vesselHasPositionSource([gps('off', { enabled: false })])).toBe(false);
    addPhoneGpsHolder('zone');
    expect(vesselHasPositionSource([])).toBe(true);
  });
});
