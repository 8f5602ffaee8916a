// The page's timer and clock functions, in one object, so code whose behaviour depends on time
// (the realtime feed's back-off and keep-alive, the hub's live GPS feed and watch lease) can
// be driven by a manual clock in tests instead of waiting on real time.

export type TimerHandle = unknown;

export interface Clock {
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  /** Milliseconds since the epoch. */
  now(): number;
  /** A number in [0, 1). */
  random(): number;
}

/** The browser's own timers, time and random source. */
export const systemClock: Clock = Object.freeze({
  setTimeout: (fn: () => void, ms: number): TimerHandle => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle: TimerHandle): void =>
    globalThis.clearTimeout(handle as ReturnType<typeof globalThis.setTimeout>),
  now: (): number => Date.now(),
  random: (): number => Math.random(),
});

/** Waits `ms` (at least 0) on `clock`: real time on the system clock, `advance` on a manual one. */
export function sleepOn(clock: Clock, ms: number): Promise<void> {
  return new Promise((resolve) => {
    clock.setTimeout(resolve, Math.max(0, ms));
  });
}

/** A clock whose time moves only when told to; timers fire in due order during `advance`. */
export interface ManualClock extends Clock {
  /** Moves time forward by `ms`, firing every timer that falls due on the way. */
  advance(ms: number): void;
  /** Due times (ms since the epoch) of the timers still waiting, earliest first. */
  pending(): number[];
  /** Replaces the random source, e.g. with a fixed value or a scripted list. */
  setRandom(next: () => number): void;
}

export function createManualClock(startMs = 1_700_000_000_000): ManualClock {
  let now = startMs;
  let nextId = 1;
  let random: () => number = () => 0.5;
  const timers = new Map<number, { due: number; seq: number; fn: () => void }>();

  const earliest = (): [number, { due: number; seq: number; fn: () => void }] | undefined => {
    let best: [number, { due: number; seq: number; fn: () => void }] | undefined;
    for (const entry of timers) {
      if (!best || entry[1].due < best[1].due || (entry[1].due === best[1].due && entry[1].seq < best[1].seq)) {
        best = entry;
      }
    }
    return best;
  };

  return {
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { due: now + Math.max(0, ms), seq: id, fn });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    now: () => now,
    random: () => random(),
    setRandom(next) {
      random = next;
    },
    advance(ms) {
      const target = now + Math.max(0, ms);
      for (;;) {
        const next = earliest();
        if (!next || next[1].due > target) break;
        timers.delete(next[0]);
        now = Math.max(now, next[1].due);
        next[1].fn();
      }
      now = target;
    },
    pending() {
      return [...timers.values()].map((t) => t.due).sort((a, b) => a - b);
    },
  };
}
