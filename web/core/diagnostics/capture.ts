// The page's diagnostic capture: the recent console warnings and errors, uncaught errors
// and rejections, failed network requests and the last screens visited, kept in memory in
// bounded rings for support reports. Everything is redacted before it is stored, and
// recording never throws into the page: the wrapped writers and fetch always call what
// they replaced.

import { describeError, redactText, redactUrl } from './redact';

export const CONSOLE_LIMIT = 100;
export const NETWORK_LIMIT = 50;
export const SCREEN_TRAIL_LIMIT = 10;
export const MESSAGE_MAX = 600;
export const NETWORK_ERROR_MAX = 200;

export interface ConsoleEntry {
  t: number;
  level: 'error' | 'warn';
  msg: string;
}

export interface NetworkEntry {
  t: number;
  method: string;
  url: string;
  /** Null when the request threw. */
  status: number | null;
  ms: number;
  /** Only when it threw. */
  error?: string;
}

export interface ScreenEntry {
  t: number;
  screen: string;
}

type Writer = (...args: unknown[]) => void;

/** The part of a window the capture wraps. */
export interface CaptureWindow {
  /** The page's console (a window type may not declare it; the global one is used then). */
  console?: { error: Writer; warn: Writer };
  fetch?(input: unknown, init?: unknown): Promise<{ ok: boolean; status: number }>;
  addEventListener(type: string, listener: (event: Event) => void): void;
  removeEventListener(type: string, listener: (event: Event) => void): void;
}

export interface DiagnosticsCapture {
  /** Starts capturing (once); answers the function that stops it. */
  install(win: CaptureWindow): () => void;
  consoleEntries(): ConsoleEntry[];
  networkEntries(): NetworkEntry[];
  recordScreen(screen: string, t?: number): void;
  getScreenTrail(): ScreenEntry[];
}

function push<T>(ring: T[], entry: T, limit: number): void {
  ring.push(entry);
  if (ring.length > limit) ring.splice(0, ring.length - limit);
}

function isAbort(e: unknown): boolean {
  // A time-out aborts with a reason named TimeoutError and is a failure worth keeping;
  // only a request its caller cancelled is left out.
  return typeof e === 'object' && e !== null && (e as { name?: unknown }).name === 'AbortError';
}

function methodOf(input: unknown, init: unknown): string {
  const fromInit = (init as { method?: unknown } | undefined)?.method;
  if (typeof fromInit === 'string' && fromInit !== '') return fromInit.toUpperCase();
  const fromRequest = (input as { method?: unknown } | null)?.method;
  if (typeof fromRequest === 'string' && fromRequest !== '') return fromRequest.toUpperCase();
  return 'GET';
}

function urlOf(input: unknown): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  const fromRequest = (input as { url?: unknown } | null)?.url;
  return typeof fromRequest === 'string' ? fromRequest : String(input);
}

/** A capture on `clock` (milliseconds since the epoch). */
export function createDiagnostics(clock: () => number = Date.now): DiagnosticsCapture {
  const consoleRing: ConsoleEntry[] = [];
  const networkRing: NetworkEntry[] = [];
  const trail: ScreenEntry[] = [];
  let uninstall: (() => void) | null = null;

  const now = () => {
    try {
      return clock();
    } catch {
      return 0;
    }
  };

  const record = (level: ConsoleEntry['level'], args: readonly unknown[]) => {
    try {
      const msg = redactText(args.map(describeError).join(' ')).slice(0, MESSAGE_MAX);
      push(consoleRing, { t: now(), level, msg }, CONSOLE_LIMIT);
    } catch {
      // A value that cannot even be described is not worth breaking the page for.
    }
  };

  const recordRequest = (entry: () => NetworkEntry) => {
    try {
      push(networkRing, entry(), NETWORK_LIMIT);
    } catch {
      // As above: the request's own outcome is what matters to the caller.
    }
  };

  function install(win: CaptureWindow): () => void {
    if (uninstall) return uninstall;
    const con = win.console ?? globalThis.console;
    const savedError = con.error;
    const savedWarn = con.warn;
    const savedFetch = win.fetch;

    con.error = (...args: unknown[]) => {
      record('error', args);
      savedError.apply(con, args);
    };
    con.warn = (...args: unknown[]) => {
      record('warn', args);
      savedWarn.apply(con, args);
    };

    const onError = (ev: { error?: unknown; message?: unknown; filename?: unknown; lineno?: unknown }) => {
      try {
        if (ev.error !== undefined && ev.error !== null) record('error', [ev.error]);
        else {
          const file = typeof ev.filename === 'string' && ev.filename !== '' ? redactUrl(ev.filename) : '';
          record('error', [`${String(ev.message ?? '')} @ ${file}:${String(ev.lineno ?? '')}`]);
        }
      } catch {
        // Never let the error listener raise an error of its own.
      }
    };
    const onRejection = (ev: { reason?: unknown }) => {
      try {
        record('error', ['Unhandled rejection:', ev.reason]);
      } catch {
        // As above.
      }
    };
    win.addEventListener('error', onError as unknown as (event: Event) => void);
    win.addEventListener('unhandledrejection', onRejection as unknown as (event: Event) => void);

    if (typeof savedFetch === 'function') {
      win.fetch = async (input: unknown, init?: unknown) => {
        // A successful request pays for one clock read and the `ok` check, nothing more.
        const t = now();
        let res: { ok: boolean; status: number };
        try {
          res = await savedFetch.call(win, input, init);
        } catch (e) {
          if (!isAbort(e)) {
            recordRequest(() => ({
              t,
              method: methodOf(input, init),
              url: redactUrl(urlOf(input)),
              status: null,
              ms: now() - t,
              error: redactText(describeError(e)).slice(0, NETWORK_ERROR_MAX),
            }));
          }
          throw e;
        }
        if (!res.ok) {
          recordRequest(() => ({ t, method: methodOf(input, init), url: redactUrl(urlOf(input)), status: res.status, ms: now() - t }));
        }
        return res;
      };
    }

    const stop = () => {
      if (uninstall !== stop) return;
      con.error = savedError;
      con.warn = savedWarn;
      win.removeEventListener('error', onError as unknown as (event: Event) => void);
      win.removeEventListener('unhandledrejection', onRejection as unknown as (event: Event) => void);
      if (typeof savedFetch === 'function') win.fetch = savedFetch;
      uninstall = null;
    };
    uninstall = stop;
    return stop;
  }

  return {
    install,
    consoleEntries: () => consoleRing.map((e) => ({ ...e })),
    networkEntries: () => networkRing.map((e) => ({ ...e })),
    recordScreen: (screen, t = now()) => {
      if (trail.length > 0 && trail[trail.length - 1].screen === screen) return;
      push(trail, { t, screen }, SCREEN_TRAIL_LIMIT);
    },
    getScreenTrail: () => trail.map((e) => ({ ...e })),
  };
}
