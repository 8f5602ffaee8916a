// The messaging client's live reads, over the realtime feed's document and query listeners:
// the user's threads, one thread's messages, the read marks and a vessel's group
// invitations; one read of the mute set; and the two changes the screens make to their own
// records (a mute toggled, a thread marked read). Signed out, each listener answers an empty
// result at once; a listener error answers an empty result too.

import { cloudGetDoc } from '../../core/cloud/cloudRead';
import { subscribeDoc, subscribeQuery } from '../../core/feed/index';
import { postReadMark, saveMutes } from './messagingCalls';
import { communityEnvironment } from '../communityEnvironment';
import {
  EMPTY_MUTES,
  byInvitedAtDesc,
  parseGroupInvite,
  parseMessage,
  parseMutes,
  parseReadMarks,
  parseThread,
  sortThreads,
  toggledMutes,
  type GroupInvite,
  type Message,
  type MuteList,
  type Mutes,
  type ReadMarks,
  type Thread,
} from './chatRecords';

export { subscribeDoc, subscribeQuery };

const NOTHING = () => {};

/** The threads `uid` takes part in, newest first. */
export function watchThreads(uid: string | null, onThreads: (threads: Thread[]) => void): () => void {
  if (!uid) {
    onThreads([]);
    return NOTHING;
  }
  return subscribeQuery(
    { collection: 'messageThreads', where: [{ field: 'participants', op: 'array-contains', value: uid }] },
    (snap) => onThreads(sortThreads(snap.docs.map((d) => parseThread(d.id, d.data())))),
    () => onThreads([]),
  );
}

const messagesOf = (threadId: string) => `messageThreads/${threadId}/messages`;

/** The thread's messages sent after `after` (all of them without it), oldest first. */
export function watchMessages(threadId: string, onMessages: (messages: Message[]) => void, after?: number): () => void {
  if (!threadId) {
    onMessages([]);
    return NOTHING;
  }
  return subscribeQuery(
    {
      collection: messagesOf(threadId),
      orderBy: { field: 'sentAt', dir: 'asc' },
      ...(after !== undefined ? { where: [{ field: 'sentAt', op: '>', value: after }] } : {}),
    },
    (snap) => onMessages(snap.docs.map((d) => parseMessage(d.id, d.data()))),
    () => onMessages([]),
  );
}

/** How many messages an open conversation starts with, and how many more each step back adds. */
export const MESSAGE_PAGE = 50;

export interface MessagePage {
  /** Oldest first: the newest page of the thread and every message since. */
  messages: Message[];
  /** Whether the thread holds messages older than these. */
  older: boolean;
}

export interface MessagePageWatch {
  stop(): void;
  /** Takes in the page of messages before the oldest one held (nothing while one is sought). */
  loadOlder(): void;
}

/**
 * An open conversation's messages: the newest `pageSize`, then every message sent after the
 * oldest of them, so a new message never pushes one out; `loadOlder` moves that start back a
 * page. Only what is watched is read and compared when the thread changes: a page, not the
 * whole thread. The topic stays held while the start moves (the new watch is made before the
 * old one ends), so the thread is not fetched again.
 */
export function watchMessagePage(threadId: string, onPage: (page: MessagePage) => void, pageSize = MESSAGE_PAGE): MessagePageWatch {
  if (!threadId) {
    onPage({ messages: [], older: false });
    return { stop: NOTHING, loadOlder: NOTHING };
  }
  const collection = messagesOf(threadId);
  let stopped = false;
  let stopWatch: (() => void) | null = null;
  let seeking = false;
  // Where the watched messages start: undefined before the first page is found, null for the
  // whole thread.
  let start: number | null | undefined;
  let older = false;
  const empty = () => {
    if (!stopped) onPage({ messages: [], older: false });
  };

  const watchFrom = (at: number | null): void => {
    const previous = stopWatch;
    stopWatch = subscribeQuery(
      {
        collection,
        orderBy: { field: 'sentAt', dir: 'asc' },
        ...(at !== null ? { where: [{ field: 'sentAt', op: '>=', value: at }] } : {}),
      },
      (snap) => {
        if (!stopped) onPage({ messages: snap.docs.map((d) => parseMessage(d.id, d.data())), older });
      },
      empty,
    );
    previous?.();
  };

  // The start of the page before `before` (the newest page without it): the time of the
  // page's oldest message, or null when no older message is left beyond it.
  let stopSeek: (() => void) | null = null;
  const seek = (before: number | null): void => {
    seeking = true;
    let found = false;
    const done = () => {
      // After the watch is made, so the topic stays held; and never inside its own report.
      const s = stopSeek;
      stopSeek = null;
      if (s) queueMicrotask(s);
    };
    stopSeek = subscribeQuery(
      {
        collection,
        orderBy: { field: 'sentAt', dir: 'desc' },
        limit: pageSize + 1,
        ...(before !== null ? { where: [{ field: 'sentAt', op: '<', value: before }] } : {}),
      },
      (snap) => {
        if (found || stopped) return;
        found = true;
        seeking = false;
        const more = snap.docs.length > pageSize;
        older = more;
        start = more ? parseMessage(snap.docs[pageSize - 1].id, snap.docs[pageSize - 1].data()).sentAt : null;
        watchFrom(start);
        done();
      },
      // A first page that cannot be read shows nothing, as a conversation did; the seek goes
      // on, so the messages come once the feed can read them. An older page that cannot be
      // read leaves what is shown.
      () => {
        if (start === undefined) empty();
      },
    );
    if (found) done();
  };

  seek(null);
  return {
    stop() {
      if (stopped) return;
      stopped = true;
      stopWatch?.();
      stopWatch = null;
      stopSeek?.();
      stopSeek = null;
    },
    loadOlder() {
      if (stopped || seeking || start === undefined || start === null || !older) return;
      seek(start);
    },
  };
}

export function watchReadMarks(uid: string | null, onMarks: (marks: ReadMarks) => void): () => void {
  if (!uid) {
    onMarks({});
    return NOTHING;
  }
  return subscribeDoc(
    `messageReads/${uid}`,
    (snap) => onMarks(parseReadMarks(snap.data())),
    () => onMarks({}),
  );
}

/** The vessel's group invitations, newest first. */
export function watchGroupInvites(vid: string | null, onInvites: (invites: GroupInvite[]) => void): () => void {
  if (!vid) {
    onInvites([]);
    return NOTHING;
  }
  return subscribeQuery(
    { collection: `vehicles/${vid}/groupInvites` },
    (snap) => onInvites(snap.docs.map((d) => parseGroupInvite(d.id, d.data())).sort(byInvitedAtDesc)),
    () => onInvites([]),
  );
}

/** One read of the user's mute set; missing or unreadable: nothing muted. */
export async function readMutes(uid: string | null): Promise<Mutes> {
  if (!uid) return EMPTY_MUTES;
  const env = communityEnvironment();
  try {
    const snap = await cloudGetDoc(`messageMutes/${uid}`, { fetchFn: env.fetchFn, getIdToken: env.getIdToken });
    return parseMutes(snap.data());
  } catch {
    return EMPTY_MUTES;
  }
}

const muteListeners = new Set<(mutes: Mutes) => void>();

/** Tells `listener` each mute set saved from this page (the badges follow a mute at once). */
export function onMutesSaved(listener: (mutes: Mutes) => void): () => void {
  muteListeners.add(listener);
  return () => muteListeners.delete(listener);
}

/** Adds or removes one value, saves the whole set and answers it; throws the save's error. */
export async function toggleMute(mutes: Mutes, list: MuteList, value: string): Promise<Mutes> {
  const next = toggledMutes(mutes, list, value);
  await saveMutes(next);
  for (const l of [...muteListeners]) l(next);
  return next;
}

/**
 * Moves the thread's mark up to `lastMessageAt` when that is later than the stored one, and
 * posts it (a failed post is ignored: the new mark stays until the next read-marks update).
 * Answers the marks unchanged when nothing is newer or nobody is signed in.
 */
export async function markRead(threadId: string, lastMessageAt: number, marks: ReadMarks, uid: string | null): Promise<ReadMarks> {
  if (!uid || !(lastMessageAt > (marks[threadId] ?? 0))) return marks;
  const next = { ...marks, [threadId]: lastMessageAt };
  void postReadMark(threadId, lastMessageAt).catch(() => undefined);
  return next;
}
