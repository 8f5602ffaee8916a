// A status-page link opened from outside: `?statuspage=<token>` is taken out of the address
// at start-up and, when it is a public link's token, parked in session storage until someone
// is signed in; then it is redeemed once for a view ticket and the page leaves for it.

import { isPublicLinkToken } from '../../navigation/index';
import { requestStatusPageViewTicket } from './statusPageCalls';
import { communityEnvironment } from '../communityEnvironment';

export const PENDING_STATUS_PAGE_KEY = 'qb_pending_statuspage_token';

/** Start-up: removes `statuspage` from the address (history replaced) and parks a valid token. */
export function takeStatusPageParam(): void {
  const env = communityEnvironment();
  const win = env.window();
  if (!win) return;
  const url = new URL(win.location.href);
  if (!url.searchParams.has('statuspage')) return;
  const token = url.searchParams.get('statuspage') ?? '';
  url.searchParams.delete('statuspage');
  win.history.replaceState(null, '', url.toString());
  if (!isPublicLinkToken(token)) return;
  try {
    env.session()?.setItem(PENDING_STATUS_PAGE_KEY, token);
  } catch {
    // Without session storage the link cannot wait for a sign-in; it is dropped.
  }
}

/** The parked token, removed at once; only a valid one is read back. */
export function takePendingStatusPageToken(): string | null {
  const session = communityEnvironment().session();
  if (!session) return null;
  try {
    const token = session.getItem(PENDING_STATUS_PAGE_KEY);
    session.removeItem(PENDING_STATUS_PAGE_KEY);
    return isPublicLinkToken(token) ? token : null;
  } catch {
    return null;
  }
}

/** After sign-in: the parked link, if any, opens its status page. Answers whether it left. */
export async function redeemPendingStatusPage(): Promise<boolean> {
  const token = takePendingStatusPageToken();
  if (!token) return false;
  const ticket = await requestStatusPageViewTicket(token);
  if (!ticket.ok) return false;
  communityEnvironment().leaveFor(ticket.url);
  return true;
}
