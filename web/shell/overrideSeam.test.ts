import { describe, expect, it } from 'vitest';

import { createSectionedSeam } from './overrideSeam';

interface Env {
  clock: { now(): number };
  net: { online(): boolean; host: string };
}

function seamOver(state: { now: number }) {
  return createSectionedSeam<Env>({
    clock: () => ({ now: () => state.now }),
    net: () => ({ online: () => true, host: 'a' }),
  });
}

describe('createSectionedSeam', () => {
  it('reads each section afresh, so platform state that changes shows through', () => {
    const state = { now: 1 };
    const seam = seamOver(state);
    const env = seam.current();
    state.now = 2;
    expect(env.clock.now()).toBe(2);
  });

  it('replaces part of one section and leaves the rest of it and the other sections alone', () => {
    const seam = seamOver({ now: 5 });
    const undo = seam.replace({ net: { host: 'b' } });
    expect(seam.current().net.host).toBe('b');
    expect(seam.current().net.online()).toBe(true);
    expect(seam.current().clock.now()).toBe(5);
    undo();
    expect(seam.current().net.host).toBe('a');
  });

  it('stacks replacements and each undo puts back exactly what it found', () => {
    const seam = seamOver({ now: 5 });
    const first = seam.replace({ net: { host: 'b' }, clock: { now: () => 9 } });
    const second = seam.replace({ net: { online: () => false } });
    expect(seam.current().net).toMatchObject({ host: 'b' });
    expect(seam.current().net.online()).toBe(false);
    second();
    expect(seam.current().net.online()).toBe(true);
    expect(seam.current().clock.now()).toBe(9);
    first();
    expect(seam.current().clock.now()).toBe(5);
    expect(seam.current().net.host).toBe('a');
  });
});
