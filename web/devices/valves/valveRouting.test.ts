import { describe, expect, it } from 'vitest';

import { HubHttpError } from '../../hub/index';
import { executorReason, hubHasLinkTap, isHubOfflineFailure, valveExecutor, valveGatewayTarget, vesselHasHub, vesselHasHubOrAgent } from './valveRouting';
import type { DeviceRecord } from '../../core/store/VehicleManager';

describe('the executor choice', () => {
  it.each([
    { reg: false, reach: false, cap: false, want: 'direct', reason: 'No hub on this vessel — sending the command directly.' },
    { reg: false, reach: true, cap: true, want: 'direct', reason: 'No hub on this vessel — sending the command directly.' },
    { reg: true, reach: false, cap: true, want: 'direct', reason: 'The hub did not answer — sending the command directly this time.' },
    { reg: true, reach: false, cap: false, want: 'direct', reason: 'The hub did not answer — sending the command directly this time.' },
    { reg: true, reach: true, cap: false, want: 'direct', reason: 'This hub does not run valve control yet — sending the command directly.' },
    { reg: true, reach: true, cap: true, want: 'hub', reason: 'Sending through the hub, which owns this valve.' },
  ])('registered $reg, reachable $reach, linktap $cap → $want', ({ reg, reach, cap, want, reason }) => {
    const input = { hubRegistered: reg, hubReachable: reach, hubHasLinkTap: cap };
    expect(valveExecutor(input)).toBe(want);
    expect(executorReason(input)).toBe(reason);
  });

  it.each([
    { status: { capabilities: ['sensors', 'linktap'] }, want: true },
    { status: { capabilities: ['sensors'] }, want: false },
    { status: { capabilities: 'linktap' }, want: false },
    { status: {}, want: false },
    { status: null, want: false },
  ])('hubHasLinkTap($status) is $want', ({ status, want }) => {
    expect(hubHasLinkTap(status as never)).toBe(want);
  });
});

describe('a hub that is offline', () => {
  it.each([
    { what: 'relay 503 with the no-hub text', e: new HubHttpError(503, '  No hub is connected for this vehicle right now.\n', 'relay'), want: true },
    { what: 'relay 503 reconnecting', e: new HubHttpError(503, '{"reason":"connecting","error":"The hub is reconnecting."}', 'relay'), want: true },
    { what: 'relay 503 with another text', e: new HubHttpError(503, 'Service unavailable', 'relay'), want: false },
    { what: 'LAN 503 with the no-hub text', e: new HubHttpError(503, 'No hub is connected for this vehicle right now.', 'lan'), want: false },
    { what: 'relay 504', e: new HubHttpError(504, 'The hub did not answer in time.', 'relay'), want: false },
    { what: 'a plain error', e: new Error('No hub is connected for this vehicle right now.'), want: false },
  ])('$what → $want', ({ e, want }) => {
    expect(isHubOfflineFailure(e)).toBe(want);
  });
});

describe('whether the vessel has a hub', () => {
  const d = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: 'x', name: '', type: 'network_device', role: '', ...fields });
  it.each([
    { devices: [d({ hubRole: true })], hub: true, agent: true },
    { devices: [d({ id: 'hub_1' })], hub: true, agent: true },
    { devices: [d({ id: 'hub_1', enabled: false })], hub: false, agent: false },
    { devices: [d({ id: 'mgt_net_1', netAgentEnrolled: true })], hub: false, agent: true },
    { devices: [d({ id: 'mgt_lt_1', type: 'linktap_valve' })], hub: false, agent: false },
  ])('$devices.0.id', ({ devices, hub, agent }) => {
    expect(vesselHasHub(devices)).toBe(hub);
    expect(vesselHasHubOrAgent(devices)).toBe(agent);
  });
});

describe('the gateway a direct stop goes to', () => {
  const valve = (key: string, fields: Record<string, unknown> = {}) =>
    ({ id: `mgt_lt_${key}`, name: key, type: 'linktap_valve', role: 'Valve', linktapDeviceId: key, ...fields }) as DeviceRecord;
  const vessel = { ip: '192.168.8.7', id: 'GW-0007' };
  it.each([
    { what: 'the record’s own gateway', devices: [valve('A', { linktapGatewayId: 'GW-0200', linktapGatewayIp: '192.168.8.200' })], want: { ip: '192.168.8.200', id: 'GW-0200' } },
    { what: 'an older record naming the vessel’s gateway', devices: [valve('A', { linktapGatewayId: 'GW-0007' })], want: vessel },
    { what: 'an older record naming no gateway', devices: [valve('A')], want: vessel },
    {
      what: 'another valve on the same gateway lends its address',
      devices: [valve('B', { linktapGatewayId: 'GW-0200', linktapGatewayIp: '192.168.8.200' }), valve('A', { linktapGatewayId: 'GW-0200' })],
      want: { ip: '192.168.8.200', id: 'GW-0200' },
    },
    { what: 'another gateway’s valve with no address known: none, never the vessel’s', devices: [valve('A', { linktapGatewayId: 'GW-0200' })], want: { ip: '', id: 'GW-0200' } },
  ])('$what', ({ devices, want }) => {
    expect(valveGatewayTarget('A', devices, vessel)).toEqual(want);
  });
});
