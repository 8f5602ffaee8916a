// Per-topic retry timers with doubling waits: one scheduler asks again for topics whose last
// snapshot had gaps, another for topics the server could not serve because of an internal error.

import type { Clock, TimerHandle } from '../base/clock';
import type { Topic } from './protocol';

export const GAP_RESYNC = Object.freeze({ baseMs: 30_000, capMs: 10 * 60_000 });
export const ERROR_RESYNC = Object.freeze({ baseMs: 2_000, capMs: 10 * 60_000 });

export class ResyncScheduler {
  private readonly timers = new Map<Topic, TimerHandle>();
  /** The wait the next retry of a topic will use; kept across retries until cleared. */
  private readonly nextWait = new Map<Topic, number>();

  constructor(
    private readonly clock: Clock,
    private readonly policy: { baseMs: number; capMs: number },
    private readonly retry: (topic: Topic) => void,
  ) {}

  /** Plans a retry unless one is already waiting; each retry of a topic waits twice as long as the last. */
  schedule(topic: Topic): void {
    if (this.timers.has(topic)) return;
    const wait = this.nextWait.get(topic) ?? this.policy.baseMs;
    this.nextWait.set(topic, Math.min(this.policy.capMs, wait * 2));
    this.timers.set(
      topic,
      this.clock.setTimeout(() => {
        this.timers.delete(topic);
        this.retry(topic);
      }, wait),
    );
  }

  /** The cause went away: cancel the retry and start from the base wait next time. */
  clear(topic: Topic): void {
    const handle = this.timers.get(topic);
    if (handle !== undefined) this.clock.clearTimeout(handle);
    this.timers.delete(topic);
    this.nextWait.delete(topic);
  }

  has(topic: Topic): boolean {
    return this.timers.has(topic);
  }

  clearAll(): void {
    for (const topic of [...this.timers.keys()]) this.clear(topic);
    this.nextWait.clear();
  }
}
