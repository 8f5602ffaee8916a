import { describe, expect, it, vi } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { addLinktapValve, discoverGatewayValves, gatewayValves, valveChoices, type GatewayPost, type GatewayRecord } from './linktapSetup';

type Answer = Record<string, unknown> | string | null;

/** Gateways by address: each answers a command through `reply`, or nothing (null). */
function network(reply: Record<string, (cmd: Record<string, unknown>) => Answer>) {
  const asked: { address: string; cmd: Record<string, unknown> }[] = [];
  const post: GatewayPost = async (url, body) => {
    const address = url.replace('http://', '').split('/')[0];
    const cmd = JSON.parse(body) as Record<string, unknown>;
    asked.push({ address, cmd });
    const a = reply[address]?.(cmd) ?? null;
    if (a === null) throw new Error('connection refused');
    return typeof a === 'string' ? a : JSON.stringify(a);
  };
  return { post, asked };
}

const full = (gw: string, ids: string[], names: string[] = ids, unit = 'Gal') => () => ({ cmd: 16, gw_id: gw, end_dev: ids, dev_name: names, vol_unit: unit, ret: 0 });

describe('asking a gateway for its valves', () => {
  it('a first answer with end_dev is not asked again', async () => {
    const net = network({ '192.168.4.7': full('GW7', ['A', 'B'], ['Fill ', '']) });
    expect(await gatewayValves('192.168.4.7', net.post)).toEqual({
      host: '192.168.4.7',
      gatewayId: 'GW7',
      deviceIds: ['A', 'B'],
      deviceNames: ['Fill ', ''],
      volUnit: 'gal',
    });
    expect(net.asked.map((a) => a.cmd)).toEqual([{ cmd: 16 }]);
  });

  it('without end_dev asks once more by its id; an HTML-wrapped answer is read', async () => {
    const net = network({
      '192.168.4.7': (cmd) =>
        cmd.gw_id === undefined
          ? '<html><body>{"cmd":16,"gw_id":" GW7 ","ret":0}</body></html>'
          : { cmd: 16, gw_id: 'GW7', end_dev: ['A'], dev_name: ['Fill'], vol_unit: 'L' },
    });
    const g = await gatewayValves('192.168.4.7', net.post);
    expect(g).toMatchObject({ gatewayId: 'GW7', deviceIds: ['A'], volUnit: 'l' });
    expect(net.asked.map((a) => a.cmd)).toEqual([{ cmd: 16 }, { cmd: 16, gw_id: 'GW7' }]);
  });

  it.each([
    { what: 'first', ids: ['', 'TL-2'], names: ['(empty slot)', 'Deck'], want: [['TL-2', 'Deck']] },
    { what: 'between', ids: ['TL-1', ' ', 'TL-3'], names: ['Fill', '(empty slot)', 'Bilge'], want: [['TL-1', 'Fill'], ['TL-3', 'Bilge']] },
    { what: 'last, with names short', ids: ['TL-1', 'TL-2', ''], names: ['Fill'], want: [['TL-1', 'Fill'], ['TL-2', '']] },
  ])('a blank valve id ($what) drops its name with it', async ({ ids, names, want }) => {
    const net = network({ '192.168.4.7': full('GW7', ids, names) });
    const g = await gatewayValves('192.168.4.7', net.post);
    expect(g!.deviceIds.map((id, i) => [id, g!.deviceNames[i]])).toEqual(want);
    expect(valveChoices([g!]).map((c) => c.name)).toEqual(want.map(([id, name]) => name || id));
  });

  it.each([
    { what: 'nothing answers', reply: null },
    { what: 'an answer without gw_id', reply: { ret: 0 } },
    { what: 'not JSON', reply: '<html>404</html>' },
  ])('$what → null', async ({ reply }) => {
    const net = network({ '192.168.4.9': () => reply });
    expect(await gatewayValves('192.168.4.9', net.post)).toBeNull();
  });

  it('gives up on a gateway that does not answer within the limit, and not before', async () => {
    vi.useFakeTimers();
    try {
      const post: GatewayPost = () => new Promise(() => {});
      let answer: GatewayRecord | null | undefined;
      void gatewayValves('192.168.4.9', post, 4000).then((a) => (answer = a));
      await vi.advanceTimersByTimeAsync(3999);
      expect(answer).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      expect(answer).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('discovering gateways', () => {
  it('two addresses answering for one gateway give one gateway', async () => {
    const net = network({ '192.168.4.7': full('GW7', ['A']), '192.168.4.8': full('GW7', ['A']), '192.168.4.200': full('GW200', ['C']) });
    const found = await discoverGatewayValves(async () => ['192.168.4.7', '192.168.4.8', '192.168.4.200', '192.168.4.33'], net.post);
    expect(found.map((g) => [g.host, g.gatewayId])).toEqual([
      ['192.168.4.7', 'GW7'],
      ['192.168.4.200', 'GW200'],
    ]);
  });

  it('a failed discovery gives an empty list', async () => {
    const net = network({});
    expect(await discoverGatewayValves(async () => Promise.reject(new Error('no')), net.post)).toEqual([]);
  });

  it('valve choices are unique across gateways and named by LinkTap or id', () => {
    const gws: GatewayRecord[] = [
      { host: 'a', gatewayId: 'G1', deviceIds: ['V1', 'V2'], deviceNames: ['  Fill  ', ''], volUnit: 'gal' },
      { host: 'b', gatewayId: 'G2', deviceIds: ['V2', 'V3'], deviceNames: ['x', 'Deck'], volUnit: 'l' },
    ];
    expect(valveChoices(gws)).toEqual([
      { id: 'V1', name: 'Fill', gatewayId: 'G1', host: 'a' },
      { id: 'V2', name: 'V2', gatewayId: 'G1', host: 'a' },
      { id: 'V3', name: 'Deck', gatewayId: 'G2', host: 'b' },
    ]);
  });
});

describe('adding a valve', () => {
  function store(keys: Record<string, string> = {}) {
    const devices: DeviceRecord[] = [];
    let n = 0;
    return {
      keys,
      devices,
      deps: {
        readKey: (k: string) => keys[k] ?? null,
        writeKey: (k: string, v: string) => void (keys[k] = v),
        newId: () => `mgt_lt_${++n}`,
        addDevice: (r: DeviceRecord) => void devices.push(r),
      },
    };
  }

  it('the first valve sets the vessel’s gateway; a second from another gateway keeps it, each record names its own', () => {
    const s = store();
    addLinktapValve({ id: 'V1', name: 'Fill', gatewayId: 'G7', host: '192.168.4.7' }, '', s.deps);
    addLinktapValve({ id: 'V9', name: 'Deck', gatewayId: 'G200', host: '192.168.4.200' }, ' Aft tank ', s.deps);
    expect(s.keys).toEqual({ lt_gateway_id: 'G7', lt_gateway_ip: '192.168.4.7', lt_is_local_polling: 'true' });
    expect(s.devices).toEqual([
      { id: 'mgt_lt_1', type: 'linktap_valve', role: 'Fresh Water', name: 'Fill', linktapGatewayId: 'G7', linktapGatewayIp: '192.168.4.7', linktapDeviceId: 'V1' },
      { id: 'mgt_lt_2', type: 'linktap_valve', role: 'Fresh Water', name: 'Aft tank', linktapGatewayId: 'G200', linktapGatewayIp: '192.168.4.200', linktapDeviceId: 'V9' },
    ]);
  });

  it.each<{ what: string; keys: Record<string, string>; want: Record<string, string> }>([
    { what: 'a typed address of this gateway gets its id', keys: { lt_gateway_ip: '192.168.4.7' }, want: { lt_gateway_ip: '192.168.4.7', lt_gateway_id: 'G7' } },
    { what: 'another gateway’s address keeps the id unset', keys: { lt_gateway_ip: '192.168.4.9' }, want: { lt_gateway_ip: '192.168.4.9' } },
    { what: 'an id of another gateway is not paired with this address', keys: { lt_gateway_id: 'G1' }, want: { lt_gateway_id: 'G1' } },
  ])('$what', ({ keys, want }) => {
    const s = store({ ...keys });
    addLinktapValve({ id: 'V1', name: 'Fill', gatewayId: 'G7', host: '192.168.4.7' }, '', s.deps);
    expect(s.keys).toEqual({ ...want, lt_is_local_polling: 'true' });
  });
});
