import { describe, expect, it } from 'vitest';

import { evaluateQuery, makeDocSnapshot, makeQuerySnapshot, type DocumentData, type QueryFilter } from './cloudSnapshots';

const held: Record<string, DocumentData> = {
  'vehicles/a': { n: 2, name: 'Osprey', tags: ['sail', 'blue'], owner: { uid: 'u1', tier: 3 }, flag: true },
  'vehicles/b': { n: null, name: 'Bittern', tags: [], owner: 'u2' },
  'vehicles/c': { name: 'Curlew' },
  'vehicles/d': { n: 2, name: 'dunlin', tags: ['motor'], owner: { uid: 'u3', tier: 1 } },
  'vehicles/e': { n: '2', name: 'Eider' },
  'vehicles/a/alarmEpisodes/x': { n: 1, name: 'deeper' },
  'users/u1': { n: 0, name: 'other collection' },
};

const ids = (q: Parameters<typeof evaluateQuery>[1]) => evaluateQuery(held, q).map((d) => d.id);

describe('evaluateQuery ordering', () => {
  it('ascending: null first, missing dropped, equal values by path, kinds apart', () =>
    expect(ids({ collection: 'vehicles', orderBy: { field: 'n' } })).toEqual(['b', 'a', 'd', 'e']));

  it('descending reverses everything: nulls last', () =>
    expect(ids({ collection: 'vehicles', orderBy: { field: 'n', dir: 'desc' } })).toEqual(['e', 'd', 'a', 'b']));

  it('without orderBy, by path; only direct children of the collection', () =>
    expect(ids({ collection: 'vehicles' })).toEqual(['a', 'b', 'c', 'd', 'e']));

  it('sub-collections are collections of their own', () =>
    expect(ids({ collection: 'vehicles/a/alarmEpisodes' })).toEqual(['x']));

  it('texts order by code units (capitals before small letters)', () =>
    expect(ids({ collection: 'vehicles', orderBy: { field: 'name' } })).toEqual(['b', 'c', 'e', 'a', 'd']));

  it('orders by a dotted field, dropping documents where a step is not an object', () =>
    expect(ids({ collection: 'vehicles', orderBy: { field: 'owner.tier' } })).toEqual(['d', 'a']));

  it.each([
    { limit: 0, want: [] },
    { limit: -3, want: [] },
    { limit: 2, want: ['b', 'a'] },
    { limit: 99, want: ['b', 'a', 'd', 'e'] },
  ])('limit $limit', ({ limit, want }) =>
    expect(ids({ collection: 'vehicles', orderBy: { field: 'n' }, limit })).toEqual(want));

  // A page of a long collection is the page a sort of all of it gives: equal, missing and
  // mixed-kind values, both directions, limits round the point where it stops sorting.
  const long: Record<string, DocumentData> = {};
  for (let i = 0; i < 300; i++) long[`log/e${(i * 7919) % 1000}`] = i % 11 === 0 ? { text: 'no time' } : { at: i % 5 === 0 ? null : i % 4 === 0 ? `t${i % 37}` : (i * 31) % 97 };
  const sortedIds = (dir: 'asc' | 'desc') => evaluateQuery(long, { collection: 'log', orderBy: { field: 'at', dir } }).map((d) => d.id);
  it.each([1, 2, 30, 34, 35, 36, 100, 299, 500].flatMap((limit) => (['asc', 'desc'] as const).map((dir) => ({ limit, dir }))))(
    'a long collection, limit $limit $dir, as all of it sorted',
    ({ limit, dir }) =>
      expect(evaluateQuery(long, { collection: 'log', orderBy: { field: 'at', dir }, limit }).map((d) => d.id)).toEqual(sortedIds(dir).slice(0, limit)),
  );

  it('takes a Map as well as a plain record', () =>
    expect(evaluateQuery(new Map(Object.entries(held)), { collection: 'vehicles', limit: 1 }).map((d) => d.id)).toEqual([
      'a',
    ]));
});

describe('evaluateQuery filters', () => {
  it.each<{ name: string; where: QueryFilter[]; want: string[] }>([
    { name: '== is strict (2 is not "2")', where: [{ field: 'n', op: '==', value: 2 }], want: ['a', 'd'] },
    { name: '== null matches only null', where: [{ field: 'n', op: '==', value: null }], want: ['b'] },
    { name: '== never matches a list', where: [{ field: 'tags', op: '==', value: [] }], want: [] },
    {
      name: '== never matches an object',
      where: [{ field: 'owner', op: '==', value: { uid: 'u1', tier: 3 } }],
      want: [],
    },
    { name: '!= skips documents without the field', where: [{ field: 'n', op: '!=', value: 2 }], want: ['b', 'e'] },
    { name: 'in with a list', where: [{ field: 'owner', op: 'in', value: ['u2', 'u9'] }], want: ['b'] },
    { name: 'in with a non-list operand never matches', where: [{ field: 'name', op: 'in', value: 'Osprey' }], want: [] },
    { name: 'array-contains', where: [{ field: 'tags', op: 'array-contains', value: 'sail' }], want: ['a'] },
    {
      name: 'array-contains on a field that is not a list',
      where: [{ field: 'name', op: 'array-contains', value: 'O' }],
      want: [],
    },
    { name: '>= compares numbers only with numbers', where: [{ field: 'n', op: '>=', value: 2 }], want: ['a', 'd'] },
    { name: '> on texts by code units', where: [{ field: 'name', op: '>', value: 'Curlew' }], want: ['a', 'd', 'e'] },
    { name: '< never matches null', where: [{ field: 'n', op: '<', value: 5 }], want: ['a', 'd'] },
    { name: '<= on booleans', where: [{ field: 'flag', op: '<=', value: true }], want: ['a'] },
    { name: 'dotted field', where: [{ field: 'owner.uid', op: '==', value: 'u3' }], want: ['d'] },
    { name: 'an unknown operator never matches', where: [{ field: 'n', op: '~=', value: 2 }], want: [] },
    {
      name: 'all filters must hold',
      where: [
        { field: 'n', op: '==', value: 2 },
        { field: 'tags', op: 'array-contains', value: 'motor' },
      ],
      want: ['d'],
    },
    {
      name: 'an inherited property is not a field',
      where: [{ field: 'constructor', op: '!=', value: null }],
      want: [],
    },
  ])('$name', ({ where, want }) => expect(ids({ collection: 'vehicles', where })).toEqual(want));
});

describe('snapshots', () => {
  it('a document snapshot names its id and path', () => {
    const s = makeDocSnapshot('vehicles/v1/alarmEpisodes/e7', { a: 1 });
    expect([s.id, s.ref.path, s.exists(), s.data()]).toEqual(['e7', 'vehicles/v1/alarmEpisodes/e7', true, { a: 1 }]);
    expect(makeDocSnapshot('users/u', null).exists()).toBe(false);
  });

  it('a query snapshot counts and keeps the partial flag', () => {
    const q = makeQuerySnapshot([makeDocSnapshot('t/1', {})], true);
    expect([q.size, q.empty, q.partial]).toEqual([1, false, true]);
    expect(makeQuerySnapshot([]).empty).toBe(true);
  });
});
