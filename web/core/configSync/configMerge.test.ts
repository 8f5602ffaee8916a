import { describe, expect, it } from 'vitest';
import { canonicalJson, mergeConfigValue, mergeDeviceLists } from './configMerge';

const loc = (ts: unknown) => JSON.stringify({ lat: 1, lon: 2, ts });

describe('one key', () => {
  it.each([
    { name: 'local unchanged takes the cloud', key: 'lt_unit', b: 'imperial', l: 'imperial', c: 'metric', want: 'metric', conflict: false },
    { name: 'cloud unchanged keeps the local edit', key: 'lt_unit', b: 'imperial', l: 'metric', c: 'imperial', want: 'metric', conflict: false },
    { name: 'the same edit on both sides', key: 'lt_vessel_name', b: 'A', l: 'Tern', c: 'Tern', want: 'Tern', conflict: false },
    { name: 'both changed differently: the cloud wins', key: 'lt_vessel_name', b: 'A', l: 'Tern', c: 'Osprey', want: 'Osprey', conflict: true },
    { name: 'a newer local fix wins silently', key: 'lt_vehicle_location', b: loc(1), l: loc(30), c: loc(20), want: loc(30), conflict: false },
    { name: 'a newer cloud fix wins', key: 'lt_vehicle_location', b: loc(1), l: loc(20), c: loc(30), want: loc(30), conflict: false },
    { name: 'equal ts: the cloud’s', key: 'lt_vehicle_location', b: loc(1), l: JSON.stringify({ ts: 5, lat: 9 }), c: loc(5), want: loc(5), conflict: false },
    { name: 'non-JSON local fix counts as oldest', key: 'lt_vehicle_location', b: '', l: 'garbage', c: loc(0), want: loc(0), conflict: false },
    { name: 'a text ts is not a ts', key: 'lt_vehicle_location', b: '', l: loc('99'), c: loc(-0.5), want: loc(-0.5), conflict: false },
    { name: 'a cloud fix without ts loses to any real one', key: 'lt_vehicle_location', b: '', l: loc(0), c: '{"lat":1}', want: loc(0), conflict: false },
  ])('$name', ({ key, b, l, c, want, conflict }) => {
    expect(mergeConfigValue(key, b, l, c)).toEqual({ value: want, conflict });
  });
});

const dev = (id: string, fields: Record<string, unknown> = {}) => ({ id, type: 'shelly_sensor', name: id, ...fields });
const list = (...devices: unknown[]) => JSON.stringify(devices);

describe('device list', () => {
  const A = dev('a');
  const B = dev('b');
  const C = dev('c');

  it.each([
    {
      name: 'added here and added in the cloud: the cloud’s, then ours',
      b: list(A),
      l: list(A, B),
      c: list(A, C),
      want: [A, C, B],
      conflict: false,
    },
    {
      name: 'name changed here, enabled changed in the cloud: both kept',
      b: list(A),
      l: list({ ...A, name: 'Bilge' }),
      c: list({ ...A, enabled: false }),
      want: [{ ...A, enabled: false, name: 'Bilge' }],
      conflict: false,
    },
    {
      name: 'the same field changed on both sides: the cloud’s, with a conflict',
      b: list(A, B),
      l: list({ ...A, name: 'Bow' }, { ...B, role: 'Switch' }),
      c: list({ ...A, name: 'Stern' }, B),
      want: [{ ...A, name: 'Stern' }, { ...B, role: 'Switch' }],
      conflict: true,
    },
    {
      name: 'a field removed here while the cloud left it: removed',
      b: list({ ...A, ip: '192.168.1.9' }),
      l: list(A),
      c: list({ ...A, ip: '192.168.1.9' }, C),
      want: [A, C],
      conflict: false,
    },
    {
      name: 'deleted here, unchanged in the cloud: stays deleted',
      b: list(A, B),
      l: list(A),
      c: list(A, B, C),
      want: [A, C],
      conflict: false,
    },
    {
      name: 'deleted here, changed in the cloud: comes back with a conflict',
      b: list(A, B),
      l: list(A),
      c: list(A, { ...B, name: 'Forward bilge' }),
      want: [A, { ...B, name: 'Forward bilge' }],
      conflict: true,
    },
    {
      name: 'deleted in the cloud, unchanged here: stays deleted',
      b: list(A, B),
      l: list(A, B, C),
      c: list(A),
      want: [A, C],
      conflict: false,
    },
    {
      name: 'deleted in the cloud, edited here: stays deleted, with a conflict',
      b: list(A, B),
      l: list(A, { ...B, name: 'Mine' }),
      c: list(A, dev('d')),
      want: [A, dev('d')],
      conflict: true,
    },
    {
      name: 'the same id added on both sides with different content: the cloud’s',
      b: list(A),
      l: list(A, { ...B, name: 'ours' }),
      c: list(A, { ...B, name: 'theirs' }),
      want: [A, { ...B, name: 'theirs' }],
      conflict: true,
    },
  ])('$name', ({ b, l, c, want, conflict }) => {
    const r = mergeDeviceLists(b, l, c);
    expect(JSON.parse(r.value)).toEqual(want);
    expect(r.conflict).toBe(conflict);
  });

  it.each([
    { name: 'an element without a text id', l: list(A, { name: 'no id' }) },
    { name: 'an id that is a number', l: list(A, { id: 7 }) },
    { name: 'not a list', l: '{"id":"a"}' },
    { name: 'not JSON', l: '[{' },
  ])('a side that is not a device list takes the cloud’s text with a conflict: $name', ({ l }) => {
    const c = list(A, B);
    expect(mergeDeviceLists(list(A), l, c)).toEqual({ value: c, conflict: true });
  });

  it('key order never makes a difference', () => {
    const base = list({ id: 'a', name: 'A', type: 'camera', cfg: { x: 1, y: 2 } });
    const local = list({ type: 'camera', cfg: { y: 2, x: 1 }, name: 'A', id: 'a' }, B);
    const cloud = list({ name: 'A', id: 'a', cfg: { y: 2, x: 1 }, type: 'camera' });
    const r = mergeDeviceLists(base, local, cloud);
    expect(r.conflict).toBe(false);
    expect(JSON.parse(r.value)).toEqual([{ name: 'A', id: 'a', cfg: { y: 2, x: 1 }, type: 'camera' }, B]);
  });

  it('a merge that lands on the cloud’s list keeps the cloud’s text byte for byte', () => {
    const cloud = '[ {"name":"A","id":"a"} ]';
    const r = mergeDeviceLists(list({ id: 'a', name: 'A' }, B), list({ id: 'a', name: 'A' }), cloud);
    expect(r).toEqual({ value: cloud, conflict: false });
  });

  it('is used for lt_devices by the key merge', () => {
    const r = mergeConfigValue('lt_devices', list(A), list(A, B), list(A, C));
    expect(JSON.parse(r.value)).toEqual([A, C, B]);
  });

  it.each([
    { name: 'added on both sides', b: list(A), l: list(A, B), c: list(A, C), want: [A, C, B] },
    // The key was never set: the empty text is an empty list, not a conflict.
    { name: 'the first entries, added on both sides', b: '', l: list(B), c: list(C), want: [C, B] },
    { name: 'removed here, unchanged in the cloud', b: list(A, B), l: list(B), c: list(A, B, C), want: [B, C] },
  ])('the alert destinations are merged by id too: $name', ({ b, l, c, want }) => {
    const r = mergeConfigValue('sh_notify_endpoints', b, l, c);
    expect(r.conflict).toBe(false);
    expect(JSON.parse(r.value)).toEqual(want);
  });

  it('canonical JSON sorts keys and leaves out absent values', () => {
    expect(canonicalJson({ b: 1, a: { d: undefined, c: [2, { z: 1, y: 0 }] } })).toBe('{"a":{"c":[2,{"y":0,"z":1}]},"b":1}');
  });
});
