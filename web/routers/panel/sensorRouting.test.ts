import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { routeSensors, type RoutingRequest, type SensorRoutingDeps } from './sensorRouting';

const sensor = (id: string, fields: Record<string, unknown>): DeviceRecord => ({
  id,
  name: id,
  type: 'shelly_sensor',
  role: 'flood',
  shellyDeviceId: `shellyflood-${id}`,
  ...fields,
});

const req: RoutingRequest = {
  direction: 'relay',
  relayUrl: 'http://192.168.8.1:8181/cgi-bin/report',
  cloudBase: 'https://api.example.test',
  vid: 'v_boat',
  password: 'pw',
  secret: 'sec',
};

function deps(reachable: Set<string>, writes: unknown[][]): SensorRoutingDeps {
  return {
    rpcAt: (host) => async () => {
      if (!reachable.has(host)) throw new Error('unreachable');
      return {};
    },
    toRelay: async (_rpc, where, vid, id) => {
      writes.push(['relay', where.relayUrl, vid, id]);
      return ['hook'];
    },
    toCloud: async (_rpc, base, vid, id, prior, secret) => {
      writes.push(['cloud', base, vid, id, prior, secret]);
      return ['hook'];
    },
  };
}

describe('sensor routing', () => {
  it('tries each host in turn and names the sensors it could not reach', async () => {
    const writes: unknown[][] = [];
    const devices = [
      sensor('bilge', { localIp: '192.168.8.40', mdnsHost: 'shellyflood-bilge.local' }),
      sensor('cabin', { localIp: '192.168.8.41' }),
      sensor('off', { localIp: '192.168.8.42', enabled: false }),
      sensor('nowhere', {}),
    ];
    const answer = await routeSensors(devices, req, deps(new Set(['shellyflood-bilge.local']), writes));
    expect(answer).toEqual({ ok: false, text: '1 routed; 1 could not be reached (cabin). Wake them and try again.' });
    expect(writes).toEqual([['relay', req.relayUrl, 'v_boat', 'shellyflood-bilge']]);
  });

  it.each([
    [[], new Set<string>(), 'No reachable sensors on this network yet — open the app aboard, let them poll once, then try again.'],
    [[sensor('a', { localIp: '10.0.0.1' })], new Set<string>(), 'No reachable sensors to route — add or wake them on this network first.'],
    [[sensor('a', { localIp: '10.0.0.1' })], new Set(['10.0.0.1']), '1 sensor routed through the router.'],
  ])('%#', async (devices, reachable, text) => {
    expect((await routeSensors(devices, req, deps(reachable, []))).text).toBe(text);
  });

  it('back to the cloud with the web-hook secret, replacing the relay', async () => {
    const writes: unknown[][] = [];
    await routeSensors([sensor('a', { localIp: '10.0.0.1' }), sensor('b', { localIp: '10.0.0.2' })], { ...req, direction: 'cloud' }, deps(new Set(['10.0.0.1', '10.0.0.2']), writes));
    expect(writes).toEqual([
      ['cloud', req.cloudBase, 'v_boat', 'shellyflood-a', req.relayUrl, 'sec'],
      ['cloud', req.cloudBase, 'v_boat', 'shellyflood-b', req.relayUrl, 'sec'],
    ]);
  });
});
