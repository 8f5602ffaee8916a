// Test kit of the position pipeline: a page in memory (web storage, an active vessel, a
// manual clock) and a fetch that sends the page's cloud calls to a fake cloud while their
// addresses keep the API base, so the identity token checks see the real base.

import { createManualClock, type ManualClock } from '../../core/base/clock';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { type AnswerLike, type PositionEnvironment } from '../position/positionEnvironment';
import { setNavigationEnvironment } from '../navigationEnvironment';

export interface PositionTestPage {
  storage: MemoryStorage;
  clock: ManualClock;
  /** Replaces more of the environment until `done`. */
  env(replacement: Partial<PositionEnvironment>): void;
  done(): void;
}

export function positionTestPage(vid = 'v_test01', startMs?: number): PositionTestPage {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  if (vid) {
    storage.setItem('lt_active_vehicle_id', vid);
    storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: {} } }));
  }
  const clock = createManualClock(startMs);
  const restores: (() => void)[] = [setNavigationEnvironment({ position: { clock } })];
  return {
    storage,
    clock,
    env: (replacement) => restores.push(setNavigationEnvironment({ position: replacement })),
    done: () => {
      while (restores.length) restores.pop()!();
      setWebStorage(null);
    },
  };
}

/** Cloud calls (addressed to the API base) sent to the fake cloud at `cloudUrl`. */
export function toFakeCloud(cloudUrl: string): (url: string, init?: RequestInit & { timeoutMs?: number | null }) => Promise<AnswerLike> {
  return (url, init = {}) => {
    if (!url.startsWith(DEFAULT_WORKER_URL + '/')) throw new Error(`unexpected address ${url}`);
    const { timeoutMs: _limit, ...rest } = init;
    return fetch(cloudUrl + url.slice(DEFAULT_WORKER_URL.length), rest as RequestInit);
  };
}

/** Lets pending promise callbacks run (several rounds, for chains of awaits). */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

/** Moves a manual clock in steps, letting promise callbacks run between them. */
export async function advance(clock: ManualClock, ms: number, stepMs = 100): Promise<void> {
  for (let left = ms; left > 0; left -= stepMs) {
    clock.advance(Math.min(stepMs, left));
    await flush(5);
  }
}
