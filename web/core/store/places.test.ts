import { describe, expect, it } from 'vitest';

import { makeDocSnapshot, makeQuerySnapshot, type QueryDescription, type QuerySnapshot } from '../cloud/cloudSnapshots';
import { parsePlace, userDocks, userMarinas, watchPlaces, type Place, type PlaceQuerySubscribe } from './places';

describe('parsePlace', () => {
  it.each([
    { what: 'a marina is labelled by its name', kind: 'marina', data: { name: 'Quay', dockLabel: 'A' }, want: { label: 'Quay', marinaId: '' } },
    { what: 'a dock by its dock label and names its marina', kind: 'dock', data: { name: 'x', dockLabel: 'A', marinaId: 'm1', marinaName: 'Quay' }, want: { label: 'A', marinaId: 'm1', marinaName: 'Quay' } },
    { what: 'a missing label is empty', kind: 'marina', data: { name: 7 }, want: { label: '' } },
    { what: 'transientWelcome only when exactly true', kind: 'marina', data: { transientWelcome: 'true' }, want: { transientWelcome: false } },
    { what: 'transientWelcome kept on a marina', kind: 'marina', data: { transientWelcome: true }, want: { transientWelcome: true } },
    { what: 'a dock never welcomes transients', kind: 'dock', data: { transientWelcome: true }, want: { transientWelcome: false } },
    { what: 'located needs both finite', kind: 'marina', data: { lat: 1, lon: Number.NaN }, want: { located: false } },
    { what: 'located with both', kind: 'marina', data: { lat: 0, lon: 0 }, want: { located: true } },
    { what: 'located not from texts', kind: 'marina', data: { lat: '1', lon: '2' }, want: { located: false } },
    {
      what: 'member vessels counted once, non-texts dropped',
      kind: 'marina',
      data: { vehicleIds: ['v1', 'v1', 3, '', 'v2'] },
      want: { vehicleIds: ['v1', 'v2'], vessels: 2 },
    },
    {
      what: 'slips and names keep only texts',
      kind: 'marina',
      data: { slips: { v1: 'B12', v2: 4 }, names: { v1: 'Aurora', u1: null } },
      want: { slips: { v1: 'B12' }, names: { v1: 'Aurora' } },
    },
  ] as const)('$what', ({ kind, data, want }) => {
    expect(parsePlace(kind, 'p1', data)).toMatchObject({ kind, id: 'p1', ...want });
  });

  it('a document without data is no place', () => {
    expect(parsePlace('marina', 'p1', undefined)).toBeNull();
    expect(parsePlace('marina', 'p1', ['x'])).toBeNull();
  });
});

describe('the places of the active vessel', () => {
  const p = (kind: 'marina' | 'dock', id: string, vehicleIds: string[]) => parsePlace(kind, id, { vehicleIds })!;
  const places: Place[] = [p('marina', 'm1', ['v2']), p('marina', 'm2', ['v1']), p('marina', 'm3', ['v1', 'v2']), p('dock', 'd1', ['v1'])];
  it('keeps the query order and only the vessel’s own', () => {
    expect(userMarinas(places, 'v1').map((x) => x.id)).toEqual(['m2', 'm3']);
    expect(userDocks(places, 'v1').map((x) => x.id)).toEqual(['d1']);
    expect(userMarinas(places, '')).toEqual([]);
  });
});

describe('watchPlaces', () => {
  function scripted() {
    const queries: { query: QueryDescription; next: (s: QuerySnapshot) => void; fail: (e: unknown) => void; stopped: boolean }[] = [];
    const subscribe: PlaceQuerySubscribe = (query, next, fail) => {
      const entry = { query, next, fail: fail ?? (() => {}), stopped: false };
      queries.push(entry);
      return () => {
        entry.stopped = true;
      };
    };
    return { queries, subscribe };
  }
  const snap = (collection: string, ids: string[]) => makeQuerySnapshot(ids.map((id) => makeDocSnapshot(`${collection}/${id}`, { vehicleIds: ['v1'] })));

  it('asks both collections for the uid as participant and answers once both have answered, marinas first', () => {
    const { queries, subscribe } = scripted();
    const seen: string[][] = [];
    const stop = watchPlaces('u1', (list) => seen.push(list.map((x) => `${x.kind}:${x.id}`)), subscribe);
    expect(queries.map((q) => q.query)).toEqual([
      { collection: 'marinas', where: [{ field: 'participants', op: 'array-contains', value: 'u1' }] },
      { collection: 'docks', where: [{ field: 'participants', op: 'array-contains', value: 'u1' }] },
    ]);
    queries[1].next(snap('docks', ['d1']));
    expect(seen).toEqual([]);
    queries[0].next(snap('marinas', ['m2', 'm1']));
    expect(seen).toEqual([['marina:m2', 'marina:m1', 'dock:d1']]);
    stop();
    expect(queries.every((q) => q.stopped)).toBe(true);
    queries[0].next(snap('marinas', []));
    expect(seen).toHaveLength(1);
  });

  it('a failing collection counts as empty', () => {
    const { queries, subscribe } = scripted();
    const seen: string[][] = [];
    watchPlaces('u1', (list) => seen.push(list.map((x) => x.id)), subscribe);
    queries[0].next(snap('marinas', ['m1']));
    queries[1].fail(new Error('forbidden'));
    queries[0].fail(new Error('gone'));
    expect(seen).toEqual([['m1'], []]);
  });
});
