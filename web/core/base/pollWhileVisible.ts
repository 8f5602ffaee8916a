// A poller that runs only while the page is visible: hidden pages neither spend the
// battery nor hold connections open, and a page shown again is brought up to date at once.

import { systemClock, type Clock } from './clock';

/** The clock the poller's timer runs on and where it learns whether the page is visible. */
export interface PollSource {
  clock: Clock;
  isVisible(): boolean;
  /** Calls `fn` whenever the page's visibility changes; answers the function that stops. */
  onVisibilityChange(fn: () => void): () => void;
}

function documentOrNull(): Document | null {
  return typeof document === 'undefined' ? null : document;
}

/** Whether the document is visible (true where there is none). */
export function documentVisible(): boolean {
  return documentOrNull()?.visibilityState !== 'hidden';
}

/** Listens to the document's `visibilitychange`; answers the function that stops. */
export function onDocumentVisibilityChange(fn: () => void): () => void {
  const doc = documentOrNull();
  if (!doc) return () => {};
  doc.addEventListener('visibilitychange', fn);
  return () => doc.removeEventListener('visibilitychange', fn);
}

/** The page's own clock and document. */
export const pageVisibility: PollSource = Object.freeze({
  clock: systemClock,
  isVisible: documentVisible,
  onVisibilityChange: onDocumentVisibilityChange,
});

/**
 * Runs `fn` every `ms` while the page is visible; hiding the page stops the timer, showing
 * it runs `fn` at once and starts the timer again. The first run is one interval after the
 * start (callers that want one at once make it themselves). Answers the function that
 * stops it all.
 */
export function pollWhileVisible(fn: () => unknown, ms: number, source: PollSource = pageVisibility): () => void {
  const clock = source.clock;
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
    if (stopped || !source.isVisible()) return;
    run();
    arm();
  };
  const stopVisibility = source.onVisibilityChange(() => {
    if (stopped) return;
    if (source.isVisible()) {
      run();
      arm();
    } else if (timer !== null) {
      clock.clearTimeout(timer);
      timer = null;
    }
  });
  if (source.isVisible()) arm();

  return () => {
    stopped = true;
    stopVisibility();
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };
}
