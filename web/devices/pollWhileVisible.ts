// A poller that runs only while the page is visible: hidden pages neither spend the
// battery nor hold connections open, and a page shown again is brought up to date at once.

import { valveEnvironment, type ValveEnvironment } from './valveEnvironment';

/**
 * Runs `fn` every `ms` while the page is visible; hiding the page stops the timer, showing
 * it runs `fn` at once and starts the timer again. Answers the function that stops it all.
 */
export function pollWhileVisible(fn: () => unknown, ms: number, env: ValveEnvironment = valveEnvironment()): () => void {
  const clock = env.clock;
  let timer: unknown = null;
  let stopped = false;

  const run = () => {
    try {
      const r = fn();
      if (r && typeof (r as Promise<unknown>).then === 'function') (r as Promise<unknown>).catch(() => {});
    } catch {
      // One failed round must not end the polling.
    }
  };
  const arm = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = clock.setTimeout(tick, ms);
  };
  const tick = () => {
    timer = null;
    if (stopped || !env.isVisible()) return;
    run();
    arm();
  };
  const stopVisibility = env.onVisibilityChange(() => {
    if (stopped) return;
    if (env.isVisible()) {
      run();
      arm();
    } else if (timer !== null) {
      clock.clearTimeout(timer);
      timer = null;
    }
  });
  if (env.isVisible()) arm();

  return () => {
    stopped = true;
    stopVisibility();
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };
}
