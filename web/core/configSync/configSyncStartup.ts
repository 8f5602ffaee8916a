// The start-up state the root frame waits on after sign-in: whether the vessel list and
// the user document have arrived (or failed), and whether the active vessel's document
// has been seen. Listeners hear only real changes; signing out returns it to the start.

export type LoadState = 'loading' | 'loaded' | 'error';

export interface CloudStartupState {
  list: LoadState;
  /** Null until the list has loaded. */
  listCount: number | null;
  /** An error code, or null. */
  listError: string | null;
  listPartial: boolean;
  user: LoadState;
  userError: string | null;
  /** The vessel id whose non-empty document has been seen, else null. */
  activeDocSeenFor: string | null;
}

/** How long the root frame waits for the start-up state before offering a way on. */
export const CLOUD_STARTUP_TIMEOUT_MS = 10_000;

const INITIAL: CloudStartupState = Object.freeze({
  list: 'loading',
  listCount: null,
  listError: null,
  listPartial: false,
  user: 'loading',
  userError: null,
  activeDocSeenFor: null,
});

let state: CloudStartupState = INITIAL;
const listeners = new Set<(s: CloudStartupState) => void>();

export function cloudStartupState(): CloudStartupState {
  return state;
}

export function subscribeCloudStartupState(listener: (s: CloudStartupState) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Changes some fields; listeners are told only when one of them really changed. */
export function updateCloudStartupState(patch: Partial<CloudStartupState>): void {
  const next = { ...state, ...patch };
  const changed = (Object.keys(next) as (keyof CloudStartupState)[]).some((k) => next[k] !== state[k]);
  if (!changed) return;
  state = Object.freeze(next);
  for (const listener of [...listeners]) listener(state);
}

/** Signed out: back to the initial value. */
export function resetCloudStartupState(): void {
  updateCloudStartupState(INITIAL);
}

/** The vessel list is being read again. */
export function markVehicleListLoading(): void {
  updateCloudStartupState({ list: 'loading' });
}

export type StartupScreen = 'loading' | 'choice' | 'unavailable';

/** What the start-up screen shows for the state, given whether the splash has finished. */
export function startupScreenState(s: Pick<CloudStartupState, 'list'>, splashDone: boolean): StartupScreen {
  if (s.list === 'error') return 'unavailable';
  if (s.list === 'loaded') return splashDone ? 'choice' : 'loading';
  return splashDone ? 'unavailable' : 'loading';
}
