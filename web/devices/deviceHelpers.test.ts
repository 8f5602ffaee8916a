import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../core/store/VehicleManager';
import {
  deviceLocalHost,
  hubRouterAddRequest,
  makeRouterGpsSource,
  pickHubLiteRouter,
  routerGpsEnabled,
  routerHasCapability,
  routerOptionAvailability,
  signalBars,
  voltmeterIdOf,
} from './deviceHelpers';

const rec = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: 'x', name: 'X', type: 'shelly_sensor', role: '', ...fields });

describe('deviceLocalHost', () => {
  it.each([
    { fields: { localIp: ' 192.168.1.50 ', shellyDeviceId: 'shellyplusuni-1' }, want: '192.168.1.50' },
    { fields: { shellyDeviceId: 'ShellyPlusUni-A1B2' }, want: 'shellyplusuni-a1b2.local' },
    { fields: { shellyDeviceId: 'UNKNOWN_SHELLY' }, want: '' },
    { fields: { shellyDeviceId: 'a1b2c3' }, want: '' },
    { fields: {}, want: '' },
  ])('$fields → "$want"', ({ fields, want }) => expect(deviceLocalHost(rec(fields))).toBe(want));
});

describe('voltmeterIdOf', () => {
  it.each([
    { status: { 'input:0': {}, 'voltmeter:100': { voltage: 12.1 } }, want: 100 },
    { status: { voltmeter: {}, 'voltmeter:x': {} }, want: null },
    { status: null, want: null },
  ])('$status → $want', ({ status, want }) => expect(voltmeterIdOf(status)).toBe(want));
});

describe('router helpers', () => {
  it('a router’s own capability list wins over its vendor’s', () => {
    expect(routerHasCapability(null, 'peplink', 'gps')).toBe(true);
    expect(routerHasCapability(null, 'peplink', 'reboot')).toBe(false);
    expect(routerHasCapability({ capabilities: ['reboot'] }, 'peplink', 'gps')).toBe(false);
    expect(routerHasCapability(null, 'glinet', 'gps')).toBe(false);
  });

  const base = { hubManagesRouters: false, hubLite: false, hubChecked: true, localDeviceHttp: true };
  it.each([
    { vendor: 'quaybright', ctx: base, want: 'Installed on a GL.iNet router from that router’s settings.' },
    { vendor: 'starlink', ctx: { ...base, hubLite: true }, want: 'Needs a Quaybright Hub — a hub-lite router does not read a Starlink.' },
    { vendor: 'peplink', ctx: { ...base, hubChecked: false }, want: 'Checking for this vessel’s hub…' },
    { vendor: 'cradlepoint', ctx: base, want: 'Needs a Quaybright Hub aboard — the hub signs in to this router and manages it. Add a hub first (or update it).' },
    { vendor: 'starlink', ctx: { ...base, hubManagesRouters: true }, want: '' },
    { vendor: 'glinet', ctx: base, want: '' },
    { vendor: 'glinet', ctx: { ...base, localDeviceHttp: false }, want: 'Set up over your local network — add it from the desktop or mobile app while connected to the vessel’s network.' },
  ])('$vendor with $ctx', ({ vendor, ctx, want }) => {
    const r = routerOptionAvailability(vendor, ctx);
    expect(r).toEqual({ available: want === '', reason: want });
  });

  it('picks an enrolled agent router only without a hub', () => {
    const devices = [
      rec({ id: 'r1', type: 'network_device', netVendor: 'peplink', netAgentEnrolled: true, netHost: '192.168.1.1' }),
      rec({ id: 'r2', type: 'network_device', netVendor: 'glinet', netAgentEnrolled: true, netHost: ' ', enabled: true }),
      rec({ id: 'r3', type: 'network_device', netAgentEnrolled: true, netHost: '192.168.8.1', enabled: false }),
      rec({ id: 'r4', type: 'network_device', netAgentEnrolled: true, netHost: ' 192.168.8.2 ' }),
    ];
    expect(pickHubLiteRouter(devices, 'none')).toEqual({ hubLite: { deviceId: 'r4', host: '192.168.8.2' } });
    expect(pickHubLiteRouter(devices, 'hub')).toEqual({});
  });

  it.each([
    { support: 'no' as const, choice: true, want: false },
    { support: 'unknown' as const, choice: undefined, want: false },
    { support: 'yes' as const, choice: undefined, want: true },
    { support: 'yes' as const, choice: false, want: false },
  ])('GPS on for $support / $choice → $want', ({ support, choice, want }) => expect(routerGpsEnabled(support, choice)).toBe(want));

  it('makes a hub-read GPS source from a router, Cradlepoint for other vendors', () => {
    const router = rec({ id: 'mgt_net_1', type: 'network_device', name: 'Mast', netVendor: 'Starlink', netHost: '192.168.100.1', netPort: 9200 });
    expect(makeRouterGpsSource({ gpsDevId: 'mgt_gps_a', router, pollSec: 60, primary: true })).toEqual({
      id: 'mgt_gps_a',
      type: 'gps_source',
      role: 'GPS',
      name: 'Mast GPS',
      gpsSource: 'starlink',
      gpsHost: '192.168.100.1',
      gpsPort: 9200,
      gpsPollSec: 60,
      gpsMode: 'poll',
      gpsViaHub: true,
      gpsRouterId: 'mgt_net_1',
      gpsPrimary: true,
    });
    expect(makeRouterGpsSource({ gpsDevId: 'g', router: { ...router, netVendor: 'other' }, pollSec: 60 }).gpsSource).toBe('cradlepoint');
  });

  it('the hub’s add request carries only the fields given, GPS device only with GPS on', () => {
    expect(hubRouterAddRequest({ id: 'r', vendor: 'peplink', name: 'P', host: ' 10.0.0.1 ', gpsEnabled: false, username: ' admin ', gpsDevId: 'g' })).toEqual({
      action: 'add',
      id: 'r',
      vendor: 'peplink',
      name: 'P',
      host: '10.0.0.1',
      gpsEnabled: false,
      enabled: true,
      username: 'admin',
    });
  });

  it.each([
    [-60, 4],
    [-85, 4],
    [-90, 3],
    [-105, 2],
    [-115, 1],
    [-116, 0],
    [null, 0],
  ])('%s dBm → %s bars', (dbm, bars) => expect(signalBars(dbm)).toBe(bars));
});
