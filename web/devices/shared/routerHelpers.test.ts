import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import {
  hubRouterAddRequest,
  makeRouterGpsSource,
  pickHubLiteRouter,
  routerGpsEnabled,
  routerHasCapability,
  routerOptionAvailability,
  signalBars,
} from './routerHelpers';

const ctx = { hubManagesRouters: false, hubLite: false, hubChecked: true, localDeviceHttp: true };

describe('router helpers', () => {
  it.each([
    { vendor: 'quaybright', c: ctx, want: 'Installed on a GL.iNet router from that router’s settings.' },
    { vendor: 'starlink', c: { ...ctx, hubLite: true }, want: 'Needs a Quaybright Hub — a hub-lite router does not read a Starlink.' },
    { vendor: 'peplink', c: { ...ctx, hubChecked: false }, want: 'Checking for this vessel’s hub…' },
    { vendor: 'cradlepoint', c: ctx, want: 'Needs a Quaybright Hub aboard — the hub signs in to this router and manages it. Add a hub first (or update it).' },
    { vendor: 'peplink', c: { ...ctx, hubManagesRouters: true }, want: null },
    { vendor: 'glinet', c: { ...ctx, localDeviceHttp: false }, want: 'Set up over your local network — add it from the desktop or mobile app while connected to the vessel’s network.' },
    { vendor: 'glinet', c: ctx, want: null },
  ])('$vendor', ({ vendor, c, want }) => {
    const got = routerOptionAvailability(vendor, c);
    expect(got.available ? null : got.reason).toBe(want);
  });

  it.each([
    [-85, 4],
    [-86, 3],
    [-95, 3],
    [-105, 2],
    [-115, 1],
    [-116, 0],
    [undefined, 0],
  ])('signal %s dBm → %s bars', (dbm, bars) => expect(signalBars(dbm)).toBe(bars));

  it('capabilities come from the router’s own list before the vendor’s', () => {
    expect(routerHasCapability({}, 'peplink', 'apn')).toBe(false);
    expect(routerHasCapability({ capabilities: ['apn'] }, 'peplink', 'apn')).toBe(true);
    expect(routerHasCapability(null, 'cradlepoint', 'gpsSwitch')).toBe(true);
  });

  it.each([
    { support: 'no', choice: true, want: false },
    { support: 'unknown', choice: true, want: true },
    { support: 'unknown', choice: undefined, want: false },
    { support: 'yes', choice: undefined, want: true },
  ] as const)('GPS on for support $support, choice $choice', ({ support, choice, want }) => expect(routerGpsEnabled(support, choice)).toBe(want));

  it('picks an enrolled router agent only when the vessel has no hub', () => {
    const router = { id: 'mgt_net_1', name: 'r', role: 'Connectivity', type: 'network_device', netVendor: 'glinet', netHost: ' 192.168.8.1 ', netAgentEnrolled: true } as DeviceRecord;
    expect(pickHubLiteRouter([router])).toEqual({ hubLite: { deviceId: 'mgt_net_1', host: '192.168.8.1' } });
    expect(pickHubLiteRouter([router, { id: 'hub_x', name: 'hub', role: 'Hub', type: 'network_device', hubRole: true }])).toEqual({});
    expect(pickHubLiteRouter([{ ...router, netVendor: 'peplink' }])).toEqual({});
  });

  it('builds the hub’s add request and the router’s GPS record', () => {
    expect(hubRouterAddRequest({ id: 'mgt_net_a', vendor: 'peplink', name: 'MAX', host: ' 10.0.0.2 ', port: 443, username: ' admin ', password: 'pw', gpsEnabled: false, gpsDevId: 'mgt_gps_x', pollSecs: 300 })).toEqual({
      action: 'add',
      id: 'mgt_net_a',
      vendor: 'peplink',
      name: 'MAX',
      host: '10.0.0.2',
      gpsEnabled: false,
      enabled: true,
      port: 443,
      username: 'admin',
      password: 'pw',
      pollSecs: 300,
    });
    expect(makeRouterGpsSource({ gpsDevId: 'mgt_gps_1', router: { id: 'mgt_net_a', name: 'MAX', netVendor: 'teltonika', netHost: '10.0.0.2', netPort: 443 }, pollSec: 120, primary: true })).toMatchObject({
      name: 'MAX GPS',
      gpsSource: 'cradlepoint',
      gpsViaHub: true,
      gpsRouterId: 'mgt_net_a',
      gpsPrimary: true,
    });
  });
});
