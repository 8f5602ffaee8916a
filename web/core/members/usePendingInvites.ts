// The invitations waiting for the signed-in account: those sent to its address, and the one
// an e-mail link names (kept for the browser session, so a sign-in in between does not lose
// it). A pending invitation whose expiry has passed is not shown; the list is re-read when
// the next one expires.

import { useEffect, useMemo, useState } from 'react';

import { systemClock, type Clock } from '../base/clock';
import type { StorageLike } from '../base/webStorage';
import type { DocSnapshot, QueryDescription, QuerySnapshot } from '../cloud/cloudSnapshots';
import { subscribeDoc, subscribeQuery, type FeedListenerError } from '../feed/listeners';
import { effectiveInviteStatus, inviteFromDoc, isInviteId, type Invite } from './memberDocs';

export const PENDING_INVITE_KEY = 'lt_pending_invite_id';
export const INVITE_PARAM = 'invite';

export const PENDING_INVITE_TEXTS = Object.freeze({
  linkError: 'Could not open the invitation from your email link.',
  loadError: 'Could not load invitations.',
});

export interface PendingInvitesDeps {
  session: StorageLike | null;
  clock: Clock;
  location(): { href: string };
  replaceAddress(url: string): void;
  watchDoc(path: string, next: (snap: DocSnapshot) => void, error: (e: FeedListenerError) => void): () => void;
  watchQuery(query: QueryDescription, next: (snap: QuerySnapshot) => void, error: (e: FeedListenerError) => void): () => void;
}

function browserSession(): StorageLike | null {
  try {
    return (globalThis as { sessionStorage?: StorageLike }).sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function defaultPendingInvitesDeps(): PendingInvitesDeps {
  return {
    session: browserSession(),
    clock: systemClock,
    location: () => ({ href: globalThis.location?.href ?? '' }),
    replaceAddress: (url) => globalThis.history?.replaceState(globalThis.history.state, '', url),
    watchDoc: (path, next, error) => subscribeDoc(path, next, error),
    watchQuery: (query, next, error) => subscribeQuery(query, next, error),
  };
}

/**
 * The invitation id of the address's `invite` parameter, which is then stored and removed
 * from the address; else the stored one. An invalid parameter is removed and ignored.
 */
export function takeInviteLink(deps: Pick<PendingInvitesDeps, 'session' | 'location' | 'replaceAddress'>): string | null {
  let url: URL | null = null;
  try {
    url = new URL(deps.location().href);
  } catch {
    url = null;
  }
  const param = url?.searchParams.get(INVITE_PARAM) ?? null;
  if (url && param !== null) {
    url.searchParams.delete(INVITE_PARAM);
    deps.replaceAddress(url.toString());
    if (isInviteId(param)) {
      try {
        deps.session?.setItem(PENDING_INVITE_KEY, param);
      } catch {
        // Session storage refused: the link still works for this page.
      }
      return param;
    }
  }
  let stored: string | null = null;
  try {
    stored = deps.session?.getItem(PENDING_INVITE_KEY) ?? null;
  } catch {
    stored = null;
  }
  return isInviteId(stored) ? stored : null;
}

function forgetInviteLink(session: StorageLike | null): void {
  try {
    session?.removeItem(PENDING_INVITE_KEY);
  } catch {
    // Nothing to forget with.
  }
}

export interface PendingInvites {
  invites: Invite[];
  error: string | null;
  linkError: string | null;
}

/** The pending invitations of the account with address `email` (none without one). */
export function usePendingInvites(email: string | null | undefined, given?: Partial<PendingInvitesDeps>): PendingInvites {
  const deps = useMemo(() => ({ ...defaultPendingInvitesDeps(), ...given }), [given]);
  const address = (email ?? '').trim().toLowerCase();
  const [linkId, setLinkId] = useState<string | null>(null);
  const [linked, setLinked] = useState<Invite | null>(null);
  const [listed, setListed] = useState<Invite[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [linkError, setLinkError] = useState<string | null>(null);
  const [now, setNow] = useState(() => deps.clock.now());

  useEffect(() => {
    if (!address) return;
    setLinkId(takeInviteLink(deps));
  }, [address, deps]);

  useEffect(() => {
    setLinked(null);
    setLinkError(null);
    if (!address || !linkId) return;
    return deps.watchDoc(
      `invites/${linkId}`,
      (snap) => {
        const data = snap.data();
        const invite = data ? inviteFromDoc(linkId, data) : null;
        setLinkError(null);
        if (invite && effectiveInviteStatus(invite, deps.clock.now()) === 'pending') {
          setLinked(invite);
        } else {
          setLinked(null);
          forgetInviteLink(deps.session);
          setLinkId(null);
        }
      },
      (e) => setLinkError(e.message || PENDING_INVITE_TEXTS.linkError),
    );
  }, [address, linkId, deps]);

  useEffect(() => {
    setListed([]);
    setError(null);
    if (!address) return;
    return deps.watchQuery(
      {
        collection: 'invites',
        where: [
          { field: 'inviteeEmail', op: '==', value: address },
          { field: 'status', op: '==', value: 'pending' },
        ],
      },
      (snap) => {
        setError(null);
        setListed(snap.docs.map((d) => inviteFromDoc(d.id, d.data() ?? {})));
        setNow(deps.clock.now());
      },
      (e) => setError(e.message || PENDING_INVITE_TEXTS.loadError),
    );
  }, [address, deps]);

  const all = useMemo(() => {
    const seen = new Set<string>();
    const out: Invite[] = [];
    for (const invite of linked ? [linked, ...listed] : listed) {
      if (seen.has(invite.id) || effectiveInviteStatus(invite, now) !== 'pending') continue;
      seen.add(invite.id);
      out.push(invite);
    }
    return out;
  }, [linked, listed, now]);

  // Re-read the time when the next shown invitation expires, so it drops out then.
  useEffect(() => {
    const next = Math.min(...all.map((i) => i.expiresAt));
    if (!Number.isFinite(next)) return;
    const timer = deps.clock.setTimeout(() => setNow(deps.clock.now()), Math.max(0, next - deps.clock.now()) + 1);
    return () => deps.clock.clearTimeout(timer);
  }, [all, deps]);

  return { invites: address ? all : [], error: address ? error : null, linkError: address ? linkError : null };
}
