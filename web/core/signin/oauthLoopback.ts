// The page's side of a desktop sign-in through the shell's loopback OAuth plug-in: the
// bridge a flow is handed (start and cancel the catcher, hear its "oauth://url" event,
// open the system browser), the wait for the first redirect address, and reading that
// address. The flows themselves are in googleDesktopSignIn.ts and appleSignIn.ts.

import { invokeNative, listenNative } from '../../shell/index';

export interface OAuthStartConfig {
  ports: number[];
  /** The text the browser shows once it has come back. */
  response: string;
}

export interface OAuthBridge {
  /** Starts the catcher; answers its port. */
  start(config: OAuthStartConfig): Promise<number>;
  /** Frees the port. */
  cancel(port: number): Promise<unknown>;
  /** Hears each redirect address; answers the function that stops listening. */
  onUrl(listener: (url: string) => void): Promise<() => void> | (() => void);
  /** Opens an address in the system browser. */
  openUrl(url: string): Promise<unknown>;
  /** How long the flow waits for the browser to come back (default 180,000 ms). */
  timeoutMs?: number;
}

export const DEFAULT_OAUTH_TIMEOUT_MS = 180_000;
export const OAUTH_URL_EVENT = 'oauth://url';

/** The bridge of the desktop shell: the OAuth plug-in, its event and shell open. */
export function shellOAuthBridge(timeoutMs: number = DEFAULT_OAUTH_TIMEOUT_MS): OAuthBridge {
  return {
    start: async (config) => Number(await invokeNative('plugin:oauth|start', { config })),
    cancel: (port) => invokeNative('plugin:oauth|cancel', { port }),
    onUrl: (listener) => listenNative<unknown>(OAUTH_URL_EVENT, (e) => listener(String(e.payload ?? ''))),
    openUrl: (url) => invokeNative('plugin:shell|open', { url }),
    timeoutMs,
  };
}

export type RedirectWait = { kind: 'url'; url: string } | { kind: 'timeout' };

/**
 * Starts listening, runs `open` (which sends the browser off), and answers the first
 * address that arrives, or a time-out. Listening stops at the first address; the caller
 * releases the port.
 */
export async function waitForFirstRedirect(
  bridge: OAuthBridge,
  open: () => Promise<unknown>,
): Promise<RedirectWait> {
  const timeoutMs = bridge.timeoutMs ?? DEFAULT_OAUTH_TIMEOUT_MS;
  let settle: (r: RedirectWait) => void = () => {};
  const outcome = new Promise<RedirectWait>((resolve) => {
    settle = resolve;
  });
  let done = false;
  const finish = (r: RedirectWait) => {
    if (done) return;
    done = true;
    settle(r);
  };
  const unlisten = await bridge.onUrl((url) => finish({ kind: 'url', url }));
  const timer = setTimeout(() => finish({ kind: 'timeout' }), timeoutMs);
  try {
    await open();
    return await outcome;
  } finally {
    clearTimeout(timer);
    done = true;
    unlisten();
  }
}

/** Releases the port, ignoring a refusal (the catcher may already have stopped). */
export async function releasePort(bridge: OAuthBridge, port: number): Promise<void> {
  try {
    await bridge.cancel(port);
  } catch {
    // Nothing to release.
  }
}

export interface RedirectParams {
  query: URLSearchParams;
  fragment: URLSearchParams;
}

/** The query and fragment parameters of a redirect address (empty for an unreadable one). */
export function redirectParams(url: string): RedirectParams {
  try {
    const u = new URL(url);
    return { query: u.searchParams, fragment: new URLSearchParams(u.hash.replace(/^#/, '')) };
  } catch {
    return { query: new URLSearchParams(), fragment: new URLSearchParams() };
  }
}

/** The payload of a JWT, read without checking its signature; null when unreadable. */
export function idTokenPayload(idToken: string): Record<string, unknown> | null {
  const part = idToken.split('.')[1];
  if (!part) return null;
  try {
    const b64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
    const v = JSON.parse(new TextDecoder().decode(bytes)) as unknown;
    return typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return hex(new Uint8Array(digest));
}

/** Compares two texts without stopping at the first difference. */
export function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
