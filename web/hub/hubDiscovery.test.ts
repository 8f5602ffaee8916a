import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../core/store/VehicleManager';
import { startFakeHub, type FakeHub } from '../../tests/fakes/hub/index';
import {
  candidateFromPing,
  isHubHostText,
  orderCandidates,
  pingHubAt,
  prefixBatches,
  scanPrefixes,
  vesselHubKind,
  type HubCandidate,
} from './hubDiscovery';
import { decideSensorTarget, isLoopbackHost, SENSOR_TARGET_REASONS as R, type SensorTargetFacts } from './sensorReportTarget';
import { hubTestPage, type HubTestPage } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => page.done());

const ping = { ok: true, version: '2.4.0', registered: false, adoptable: true, configDamaged: false };

describe('reading ping answers', () => {
  it.each([
    { name: 'an adoptable hub', body: ping, want: { host: 'h', port: 1, version: '2.4.0', registered: false, adoptable: true, configDamaged: false } },
    { name: 'a router agent is not a hub', body: { ...ping, lite: true }, want: null },
    { name: 'not ok', body: { ...ping, ok: 'yes' }, want: null },
    { name: 'no version', body: { ...ping, version: '' }, want: null },
    { name: 'flags count only when true', body: { ...ping, registered: 1, adoptable: 'true', configDamaged: null }, want: { host: 'h', port: 1, version: '2.4.0', registered: false, adoptable: false, configDamaged: false } },
    { name: 'not an object', body: [ping], want: null },
  ])('$name', ({ body, want }) => expect(candidateFromPing('h', 1, body)).toEqual(want));
});

describe('what a scan covers', () => {
  it('one prefix per /24, in order; loopback, 0/8 and malformed addresses left out', () => {
    expect(scanPrefixes(['192.168.8.10', '192.168.8.20', '127.0.0.1', '0.1.2.3', '10.0.0.7', '10.0.0.300', '10.1.2', 'x', 7, ' 172.16.4.1 '])).toEqual([
      '192.168.8',
      '10.0.0',
      '172.16.4',
    ]);
  });

  it('hosts .1 to .254 in batches of 32', () => {
    const batches = prefixBatches('10.0.0');
    expect(batches.map((b) => b.length)).toEqual([32, 32, 32, 32, 32, 32, 32, 30]);
    expect(batches[0][0]).toBe('10.0.0.1');
    expect(batches[7][29]).toBe('10.0.0.254');
  });

  it('one candidate per host; adoptable, damaged, unregistered, registered; ties by host', () => {
    const c = (host: string, flags: Partial<HubCandidate>): HubCandidate => ({ host, port: 8722, version: '1', registered: false, adoptable: false, configDamaged: false, ...flags });
    const order = orderCandidates([
      c('10.0.0.9', { registered: true }),
      c('10.0.0.3', {}),
      c('10.0.0.5', { configDamaged: true, registered: true }),
      c('10.0.0.8', { adoptable: true }),
      c('10.0.0.2', { adoptable: true }),
      c('10.0.0.2', { registered: true }),
    ]);
    expect(order.map((x) => x.host)).toEqual(['10.0.0.2', '10.0.0.8', '10.0.0.5', '10.0.0.3', '10.0.0.9']);
    expect(order[0].adoptable).toBe(true);
  });

  it.each([
    ['192.168.8.44', true],
    ['hub.local', true],
    ['hub.local/api?x=', false],
    ['10.0.0.1:99', false],
    ['user@10.0.0.1', false],
    ['', false],
  ])('%s may be pinged: %s', (host, want) => expect(isHubHostText(host)).toBe(want));
});

describe('pingHubAt', () => {
  let hub: FakeHub;
  beforeAll(async () => {
    hub = await startFakeHub();
  });
  afterAll(() => hub.close());

  it('reads the fake hub on 127.0.0.1 as a candidate, and nothing where nothing answers', async () => {
    expect(await pingHubAt('127.0.0.1', { port: hub.port })).toEqual({
      host: '127.0.0.1',
      port: hub.port,
      version: '2.4.0',
      registered: false,
      adoptable: true,
      configDamaged: false,
    });
    expect(hub.requestsTo('/api/hub/ping')[0].key).toBeNull();
    hub.fail({ path: '/api/hub/ping', status: 500 });
    expect(await pingHubAt('127.0.0.1', { port: hub.port })).toBeNull();
    expect(await pingHubAt('127.0.0.1/x', { port: hub.port })).toBeNull();
  });
});

describe('vesselHubKind', () => {
  const d = (extra: Partial<DeviceRecord>): DeviceRecord => ({ id: 'x', name: 'x', type: 'network_device', role: 'Connectivity', ...extra });
  it.each([
    { devices: [d({ hubRole: true })], want: 'hub' },
    { devices: [d({ id: 'hub_abc' })], want: 'hub' },
    { devices: [d({ hubRole: true, enabled: false }), d({ netAgentEnrolled: true })], want: 'hub-lite' },
    { devices: [d({ type: 'gps_source', netAgentEnrolled: true })], want: 'none' },
    { devices: [], want: 'none' },
  ])('$want', ({ devices, want }) => expect(vesselHubKind(devices)).toBe(want));
});

describe('where sensors report', () => {
  const all: SensorTargetFacts = {
    localAccess: true,
    hubRegistered: true,
    sensorHost: '192.168.8.20',
    status: { vid: 'v1', enabled: true },
    vid: 'v1',
    secret: 'wh',
    armed: true,
  };
  it.each([
    { facts: all, want: { kind: 'hub', base: 'http://192.168.8.20:8722', reason: R.hub } },
    { facts: { ...all, localAccess: false, hubRegistered: false }, want: { kind: 'cloud', base: 'API', reason: R.noLocalAccess } },
    { facts: { ...all, hubRegistered: false }, want: { kind: 'cloud', base: 'API', reason: R.noHub } },
    { facts: { ...all, sensorHost: null }, want: { kind: 'cloud', base: 'API', reason: R.noSensorHost } },
    { facts: { ...all, status: null }, want: { kind: 'cloud', base: 'API', reason: R.noAnswer } },
    { facts: { ...all, status: { vid: 'v2' } }, want: { kind: 'cloud', base: 'API', reason: R.otherVessel } },
    { facts: { ...all, vid: '', status: { vid: '' } }, want: { kind: 'cloud', base: 'API', reason: R.otherVessel } },
    { facts: { ...all, status: { vid: 'v1', enabled: false } }, want: { kind: 'cloud', base: 'API', reason: R.paused } },
    { facts: { ...all, secret: '' }, want: { kind: 'cloud', base: 'API', reason: R.noSecret } },
    { facts: { ...all, armed: false }, want: { kind: 'cloud', base: 'API', reason: R.notArmed } },
  ])('$want.reason', ({ facts, want }) => expect(decideSensorTarget(facts, 'API', 8722)).toEqual(want));

  it.each([
    ['127.0.0.1', true],
    ['127.1.2.3', true],
    ['localhost', true],
    ['::1', true],
    ['[::1]', true],
    ['0.0.0.0', true],
    ['192.168.8.20', false],
  ])('%s is loopback: %s', (host, want) => expect(isLoopbackHost(host)).toBe(want));
});
