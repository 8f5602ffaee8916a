// The live documents of a place the screens show, from the feed: the board's posts (with the
// time of the latest snapshot, the board's "now"), the marina's events, one event, this
// vessel's RSVP, its presence and its alarm-sharing grant. A failed listener gives the empty
// answer (no posts, no events, presence off, no grant).

import { useEffect, useState } from 'react';

import { subscribeDoc, subscribeQuery } from '../../core/feed/index';
import { communityEnvironment } from '../communityEnvironment';
import { parseGrant, type MarinaWatchGrant } from './alarmSharing';
import { BOARD_POST_LIMIT, parsePost, type BoardPost, type PlaceKind } from './board';
import { EVENT_LIST_LIMIT, EVENT_LOOKBACK_MS, parseEvent, parseHeadcount, type MarinaEvent } from './events';

const collectionOf = (kind: PlaceKind) => (kind === 'marina' ? 'marinas' : 'docks');

export interface BoardSnapshot {
  posts: BoardPost[];
  /** When the latest snapshot arrived: the board orders by this time. */
  at: number;
}

export function usePlacePosts(kind: PlaceKind, id: string): BoardSnapshot | null {
  const [snap, setSnap] = useState<BoardSnapshot | null>(null);
  useEffect(() => {
    setSnap(null);
    const now = () => communityEnvironment().clock.now();
    return subscribeQuery(
      { collection: `${collectionOf(kind)}/${id}/posts`, orderBy: { field: 'createdAt', dir: 'desc' }, limit: BOARD_POST_LIMIT },
      (s) => setSnap({ posts: s.docs.map((d) => parsePost(d.id, d.data())), at: now() }),
      () => setSnap({ posts: [], at: now() }),
    );
  }, [kind, id]);
  return snap;
}

/** The marina's events from 31 days ago on, by start, at most 25. */
export function useMarinaEvents(marinaId: string | null): MarinaEvent[] {
  const [events, setEvents] = useState<MarinaEvent[]>([]);
  useEffect(() => {
    setEvents([]);
    if (!marinaId) return undefined;
    const from = communityEnvironment().clock.now() - EVENT_LOOKBACK_MS;
    return subscribeQuery(
      {
        collection: `marinas/${marinaId}/events`,
        where: [{ field: 'startAt', op: '>=', value: from }],
        orderBy: { field: 'startAt', dir: 'asc' },
        limit: EVENT_LIST_LIMIT,
      },
      (s) => setEvents(s.docs.map((d) => parseEvent(d.id, d.data()))),
      () => setEvents([]),
    );
  }, [marinaId]);
  return events;
}

function useDoc<T>(path: string | null, read: (id: string, data: unknown) => T, failed: T): T | undefined {
  const [value, setValue] = useState<{ path: string; value: T } | null>(null);
  useEffect(() => {
    setValue(null);
    if (!path) return undefined;
    return subscribeDoc(
      path,
      (s) => setValue({ path, value: read(s.id, s.data()) }),
      () => setValue({ path, value: failed }),
    );
    // `read` and `failed` are fixed per call site.
  }, [path]);
  return value && value.path === path ? value.value : undefined;
}

/** One event document; undefined until read, null when it is not there. */
export function useMarinaEvent(marinaId: string, eventId: string): MarinaEvent | null | undefined {
  return useDoc(marinaId && eventId ? `marinas/${marinaId}/events/${eventId}` : null, (id, data) => (data ? parseEvent(id, data) : null), null);
}

/** The vessel's RSVP headcount and when it was read; undefined until read. */
export function useMyRsvp(marinaId: string, eventId: string, vid: string): { headcount: number; readAt: number } | undefined {
  const now = () => communityEnvironment().clock.now();
  return useDoc(
    vid && marinaId && eventId ? `marinas/${marinaId}/events/${eventId}/rsvps/${vid}` : null,
    (_id, data) => ({ headcount: parseHeadcount(data), readAt: now() }),
    { headcount: 0, readAt: now() },
  );
}

/** Whether the vessel announces its arrivals here; a failed read counts as off. */
export function usePresence(kind: PlaceKind, id: string, vid: string): boolean | undefined {
  return useDoc(vid ? `${collectionOf(kind)}/${id}/presence/${vid}` : null, (_id, data) => (data as { announce?: unknown } | undefined)?.announce === true, false);
}

/** The vessel's alarm-sharing grant for the marina; undefined until read, null for none. */
export function useMarinaGrant(vid: string, marinaId: string): MarinaWatchGrant | null | undefined {
  return useDoc(vid && marinaId ? `vehicles/${vid}/marinaWatch/${marinaId}` : null, (id, data) => parseGrant(id, data), null);
}
