// A place's board: its posts as the cloud stores them, read defensively; the order the board
// shows them in (a top list of urgent, pinned and fresh notices, then the rest newest first)
// and where the "new since you looked" divider stands; the last-look mark kept per place.

import { isPlainObject } from '../../core/base/guards';
import type { StorageLike } from '../../core/base/webStorage';
import { isBlockedItem, type BlockedSet } from '../safety/blocks';

export type PlaceKind = 'marina' | 'dock';
export type PostKind = 'post' | 'notice' | 'arrival' | 'departure' | 'weather' | 'event';

const POST_KINDS: readonly PostKind[] = ['post', 'notice', 'arrival', 'departure', 'weather', 'event'];

export interface PostEventFields {
  eventId: string;
  eventStartAt: number;
  eventEndAt: number;
  eventAllDay: boolean;
  eventRsvp: boolean;
  eventCancelled: boolean;
}

export interface BoardPost {
  id: string;
  kind: PostKind;
  body: string;
  authorVehicleId: string;
  authorUid: string;
  vesselName: string;
  userName: string;
  createdAt: number;
  pinned: boolean;
  urgent: boolean;
  /** Only on `event` posts. */
  event: PostEventFields | null;
}

/** The most posts a board reads. */
export const BOARD_POST_LIMIT = 50;
/** A notice younger than this stands in the top list: 3 days. */
export const FRESH_NOTICE_MS = 259_200_000;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function parsePost(id: string, raw: unknown): BoardPost {
  const d = isPlainObject(raw) ? raw : {};
  const kind = (POST_KINDS as readonly unknown[]).includes(d.kind) ? (d.kind as PostKind) : 'post';
  return {
    id,
    kind,
    body: text(d.body),
    authorVehicleId: text(d.authorVehicleId),
    authorUid: text(d.authorUid),
    vesselName: text(d.vesselName),
    userName: text(d.userName),
    createdAt: num(d.createdAt),
    pinned: d.pinned === true,
    urgent: d.urgent === true,
    event:
      kind === 'event'
        ? {
            eventId: text(d.eventId),
            eventStartAt: num(d.eventStartAt),
            eventEndAt: num(d.eventEndAt),
            eventAllDay: d.eventAllDay === true,
            eventRsvp: d.eventRsvp === true,
            eventCancelled: d.eventCancelled === true,
          }
        : null,
  };
}

/** "<vessel name> (<user name>)", else either, else "Unknown vessel". */
export function authorLabel(p: Pick<BoardPost, 'vesselName' | 'userName'>): string {
  const vessel = p.vesselName.trim();
  const user = p.userName.trim();
  if (vessel && user) return `${vessel} (${user})`;
  return vessel || user || 'Unknown vessel';
}

export const isFreshNotice = (p: BoardPost, now: number): boolean => p.kind === 'notice' && now - p.createdAt < FRESH_NOTICE_MS;

/** 0 urgent fresh notice, 1 pinned, 2 fresh notice, 3 the rest. */
export function postRank(p: BoardPost, now: number): 0 | 1 | 2 | 3 {
  const fresh = isFreshNotice(p, now);
  if (fresh && p.urgent) return 0;
  if (p.pinned) return 1;
  if (fresh) return 2;
  return 3;
}

export interface BoardOrder {
  top: BoardPost[];
  rest: BoardPost[];
  /** Index in `rest` before which "new since you looked" stands; null for none. */
  dividerAt: number | null;
}

/**
 * The board's order at `now` (the time of the latest snapshot, so it does not shift between
 * snapshots). `posts` are in the query's order, newest first. Posts by blocked authors are
 * dropped, urgent ones never. The divider stands before the first older post of the rest
 * that was there at the last look, unless that post opens the rest.
 */
export function orderBoard(posts: readonly BoardPost[], now: number, lastLook: number | null, blocked: BlockedSet): BoardOrder {
  const shown = posts.filter((p) => !isBlockedItem({ authorUid: p.authorUid, authorVid: p.authorVehicleId, urgent: p.urgent }, blocked));
  const ranked = shown.map((p, i) => ({ p, i, rank: postRank(p, now) }));
  const top = ranked
    .filter((r) => r.rank < 3)
    .sort((a, b) => a.rank - b.rank || b.p.createdAt - a.p.createdAt || a.i - b.i)
    .map((r) => r.p);
  const rest = ranked.filter((r) => r.rank === 3).map((r) => r.p);
  let dividerAt: number | null = null;
  if (lastLook !== null) {
    // Only where something newer stands above it in the same list: a divider at the head of
    // the rest would say "new" about nothing.
    const at = rest.findIndex((p) => p.createdAt <= lastLook);
    if (at > 0) dividerAt = at;
  }
  return { top, rest, dividerAt };
}

/** The storage key of a board's last-look time. */
export const lastLookKey = (kind: PlaceKind, id: string): string => `qb.social.seen.${kind}.${id}`;

/**
 * Reads the board's last-look time and stores `now` as the new one; answers the old time,
 * or null when there was none (or storage cannot be read).
 */
export function takeLastLook(storage: StorageLike | null, kind: PlaceKind, id: string, now: number): number | null {
  if (!storage) return null;
  const key = lastLookKey(kind, id);
  let before: number | null = null;
  try {
    const raw = storage.getItem(key);
    const n = raw === null ? NaN : Number(raw);
    before = raw !== null && raw.trim() !== '' && Number.isFinite(n) ? n : null;
  } catch {
    before = null;
  }
  try {
    storage.setItem(key, String(now));
  } catch {
    // A full or refused storage only costs the next divider.
  }
  return before;
}
