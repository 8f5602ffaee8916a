// Vitest set-up: a wait on a condition (`vi.waitFor`) that names no bound of its own waits the
// shared bound (tests/limits.ts), not Vitest's 1 s, which a loaded machine reaches while the
// condition is on its way. Set once per worker: logic files share theirs.

import { vi } from 'vitest';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

const BOUNDED = Symbol.for('qb.waitFor.bounded');
type WaitFor = typeof vi.waitFor & { [BOUNDED]?: true };

if (!(vi.waitFor as WaitFor)[BOUNDED]) {
  const waitFor = vi.waitFor;
  const bounded: WaitFor = (callback, options) =>
    waitFor(callback, typeof options === 'number' ? { timeout: options } : { timeout: WAIT_LIMIT_MS, ...options });
  bounded[BOUNDED] = true;
  vi.waitFor = bounded;
}
