import { describe, expect, it } from 'vitest';

import { needNotProvided, needsHolder } from './needs';

interface Needs {
  greet(name: string): string;
  count: number;
}

describe('a holder of needs', () => {
  it('throws, naming the holder and the need, for a need never provided', () => {
    const h = needsHolder<Needs>('core/example');
    expect(() => h.get.greet).toThrow(new Error(needNotProvided('core/example', 'greet')));
    expect(needNotProvided('core/example', 'greet')).toBe('core/example needs "greet" from a higher floor, and the composition root has not provided it');
    h.providePart({ count: 2 });
    expect(h.get.count).toBe(2);
    expect(() => h.get.greet('Ann')).toThrow(/core\/example needs "greet"/);
  });

  it('reads what was provided at the moment of use, and each undo puts back what was there', () => {
    const h = needsHolder<Needs>('core/example');
    const undoWhole = h.provide({ greet: (n) => `Hello ${n}`, count: 1 });
    const read = h.get;
    const undoPart = h.providePart({ greet: (n) => `Hi ${n}` });
    expect([read.greet('Ann'), read.count]).toEqual(['Hi Ann', 1]);
    undoPart();
    expect(read.greet('Ann')).toBe('Hello Ann');
    undoWhole();
    expect(h.provided()).toEqual({});
    h.provide({ greet: () => '', count: 3 });
    h.forget();
    expect(() => read.count).toThrow(/"count"/);
  });
});
