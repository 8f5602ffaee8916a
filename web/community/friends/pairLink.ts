// Pairing links: `?pair=<token>` taken out of the address at start-up, the one pending token
// parked in session storage until it is used or dismissed, and the token read from a scanned
// https pairing link.

import { validPairToken } from '../../core/base/pairToken';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { communityEnvironment } from '../communityEnvironment';

export const PENDING_PAIR_KEY = 'qb_pending_pair_token';

function store(token: string): boolean {
  try {
    const session = communityEnvironment().session();
    if (!session) return false;
    session.setItem(PENDING_PAIR_KEY, token);
    return true;
  } catch {
    return false;
  }
}

/** Start-up: parks a valid `pair` token and removes the parameter whenever the address names one. */
export function takePairTokenFromUrl(): void {
  const win = communityEnvironment().window();
  if (!win) return;
  const href = win.location.href;
  const url = new URL(href);
  const token = validPairToken(url.searchParams.get('pair'));
  if (token) store(token);
  if (href.includes('pair=')) {
    url.searchParams.delete('pair');
    win.history.replaceState(null, '', url.toString());
  }
}

/** Parks a valid token and says so with `qb-pair-token`; answers whether a token is pending now. */
export function parkPairToken(token: string): boolean {
  const valid = validPairToken(token);
  if (valid && store(valid)) raiseWindowEvent(WINDOW_EVENTS.pairToken);
  return readPendingPairToken() !== null;
}

export function readPendingPairToken(): string | null {
  try {
    const t = validPairToken(communityEnvironment().session()?.getItem(PENDING_PAIR_KEY) ?? '');
    return t || null;
  } catch {
    return null;
  }
}

/** Takes the pending token out of session storage. */
export function takePendingPairToken(): string | null {
  const token = readPendingPairToken();
  try {
    communityEnvironment().session()?.removeItem(PENDING_PAIR_KEY);
  } catch {
    // Nothing more to forget.
  }
  return token;
}

/** The token of an https pairing link, or null. */
export function pairTokenFromScan(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'https:') return null;
  return validPairToken(url.searchParams.get('pair')) || null;
}
