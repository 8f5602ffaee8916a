import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  LAYOUT_KEY,
  emptyLayout,
  gridSpan,
  moveTile,
  orderTiles,
  parseRange,
  rangeInfo,
  readLayout,
  readRange,
  resetLayout,
  toggleHidden,
  toggleWide,
  visibleTiles,
  writeLayout,
  writeRange,
  type DashLayout,
} from './layout';

const ids = ['a', 'b', 'c', 'd'];
const L = (over: Partial<DashLayout> = {}): DashLayout => ({ ...emptyLayout(), ...over });

describe('ordering', () => {
  it.each<[string, string[], string[]]>([
    ['no stored order', [], ['a', 'b', 'c', 'd']],
    ['a stored order', ['d', 'b'], ['d', 'b', 'a', 'c']],
    ['an order naming removed ids', ['x', 'c', 'gone', 'a'], ['c', 'a', 'b', 'd']],
    ['a repeated id', ['b', 'b', 'a'], ['b', 'a', 'c', 'd']],
  ])('%s', (_name, order, want) => expect(orderTiles(ids, L({ order }))).toEqual(want));
});

describe('moving among the visible tiles', () => {
  it.each<[string, DashLayout, string, -1 | 1, string[]]>([
    ['the first visible tile earlier', L(), 'a', -1, ['a', 'b', 'c', 'd']],
    ['the last visible tile later', L(), 'd', 1, ['a', 'b', 'c', 'd']],
    ['the first visible behind a hidden one, earlier', L({ hidden: ['a'] }), 'b', -1, ['a', 'b', 'c', 'd']],
    ['a tile later', L(), 'b', 1, ['a', 'c', 'b', 'd']],
    ['past a hidden tile', L({ hidden: ['c'] }), 'b', 1, ['a', 'd', 'c', 'b']],
    ['earlier past a hidden tile', L({ hidden: ['b'] }), 'c', -1, ['c', 'b', 'a', 'd']],
    ['a hidden tile', L({ hidden: ['b'] }), 'b', 1, ['a', 'b', 'c', 'd']],
    ['an unknown tile', L(), 'zz', 1, ['a', 'b', 'c', 'd']],
  ])('%s', (_name, layout, id, step, want) => expect(orderTiles(ids, moveTile(ids, layout, id, step))).toEqual(want));

  it('keeps the hidden tile in its place', () => {
    const moved = moveTile(ids, L({ hidden: ['c'] }), 'b', 1);
    expect(visibleTiles(ids, moved)).toEqual(['a', 'd', 'b']);
    expect(moved.hidden).toEqual(['c']);
  });
});

describe('hide, wide and span', () => {
  it('toggles', () => {
    const once = toggleWide(toggleHidden(L(), 'a'), 'b');
    expect(once).toEqual(L({ hidden: ['a'], wide: ['b'] }));
    expect(toggleWide(toggleHidden(once, 'a'), 'b')).toEqual(L());
  });

  it.each([
    [['a'], 'a', 2, 'span 2'],
    [['a'], 'a', 1, undefined],
    [[], 'a', 3, undefined],
  ])('wide %j, tile %s, %d columns → %s', (wide, id, columns, want) => expect(gridSpan(L({ wide }), id, columns)).toBe(want));
});

describe('stored layout', () => {
  it('writes one vessel and resets only that one', () => {
    const storage = new MemoryStorage();
    writeLayout('v1', L({ order: ['b', 'a'], wide: ['a'] }), storage);
    writeLayout('v2', L({ hidden: ['c'] }), storage);
    expect(readLayout('v1', storage)).toEqual(L({ order: ['b', 'a'], wide: ['a'] }));
    resetLayout('v1', storage);
    expect(readLayout('v1', storage)).toEqual(L());
    expect(readLayout('v2', storage)).toEqual(L({ hidden: ['c'] }));
    expect(Object.keys(JSON.parse(storage.getItem(LAYOUT_KEY)!))).toEqual(['v2']);
  });

  it.each([
    ['unreadable JSON', '{oops', L()],
    ['a list', '[]', L()],
    ['lists keep only texts', '{"v1":{"order":["a",1,null,"b"],"hidden":"a","wide":[{"x":1}]}}', L({ order: ['a', 'b'] })],
  ])('%s', (_name, raw, want) => {
    const storage = new MemoryStorage();
    storage.setItem(LAYOUT_KEY, raw);
    expect(readLayout('v1', storage)).toEqual(want);
  });
});

describe('history range', () => {
  it.each([
    ['1h', '1h', '1 h'],
    ['6h', '6h', '6 h'],
    ['24h', '24h', '24 h'],
    ['all', 'all', '48 h'],
    ['2h', 'all', '48 h'],
    [null, 'all', '48 h'],
  ])('%s reads %s, shown %s', (stored, key, label) => {
    expect(parseRange(stored)).toBe(key);
    expect(rangeInfo(parseRange(stored)).label).toBe(label);
  });

  it('is stored', () => {
    const storage = new MemoryStorage();
    expect(readRange(storage)).toBe('all');
    writeRange('6h', storage);
    expect(readRange(storage)).toBe('6h');
  });
});
