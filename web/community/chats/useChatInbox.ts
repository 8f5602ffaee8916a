// What every messaging screen holds for the signed-in user: the threads (with the active
// vessel's crew conversation always among them), the read marks, the mute set and the
// vessel's group invitations, kept live through the feed, and the user's own vessels with the
// one each thread belongs to. The user is the one the page's feed is signed in as.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { DEMO_VEHICLE_ID, DEMO_VEHICLE_NAME } from '../../core/store/demoAccount';
import { getVehiclesMap } from '../../core/store/VehicleManager';
import { attachedFeed, onAttachedFeedChange } from '../../core/feed/feed';
import {
  EMPTY_MUTES,
  isUnread,
  threadVessel,
  unreadThreadIds,
  withCrewThread,
  type GroupInvite,
  type Message,
  type Mutes,
  type OwnVessel,
  type ReadMarks,
  type Thread,
} from './chatRecords';
import { markRead, onMutesSaved, readMutes, watchGroupInvites, watchMessages, watchReadMarks, watchThreads } from './messagingClient';
import { useBlockedSet } from '../safety/blockedSet';

/** The uid the page's feed is signed in as; null without a feed. */
export function useMessagingUid(): string | null {
  const [uid, setUid] = useState(() => attachedFeed()?.uid ?? null);
  useEffect(() => {
    setUid(attachedFeed()?.uid ?? null);
    return onAttachedFeedChange((feed) => setUid(feed?.uid ?? null));
  }, []);
  return uid;
}

export function useThreads(uid: string | null): Thread[] | null {
  const [threads, setThreads] = useState<Thread[] | null>(null);
  useEffect(() => {
    setThreads(null);
    return watchThreads(uid, setThreads);
  }, [uid]);
  return threads;
}

export function useReadMarks(uid: string | null): [ReadMarks, (marks: ReadMarks) => void] {
  const [marks, setMarks] = useState<ReadMarks>({});
  useEffect(() => watchReadMarks(uid, setMarks), [uid]);
  return [marks, setMarks];
}

/** This device's own vessels (the shared demo too while it is the active one). */
export function readOwnVessels(active: string | null): OwnVessel[] {
  const own = Object.values(getVehiclesMap()).map((r) => ({ vid: r.id, name: typeof r.config.lt_vessel_name === 'string' ? r.config.lt_vessel_name : '' }));
  if (active === DEMO_VEHICLE_ID && !own.some((o) => o.vid === active)) own.push({ vid: active, name: DEMO_VEHICLE_NAME });
  return own;
}

export function useOwnVessels(active: string | null): OwnVessel[] {
  const [own, setOwn] = useState(() => readOwnVessels(active));
  useEffect(() => {
    setOwn(readOwnVessels(active));
    return onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setOwn(readOwnVessels(active)));
  }, [active]);
  return own;
}

/** The user's mute set: read once, then each set saved from this page. */
export function useMutes(uid: string | null): [Mutes, (mutes: Mutes) => void] {
  const [mutes, setMutes] = useState<Mutes>(EMPTY_MUTES);
  useEffect(() => {
    let live = true;
    setMutes(EMPTY_MUTES);
    void readMutes(uid).then((m) => live && setMutes(m));
    const stop = onMutesSaved((m) => live && setMutes(m));
    return () => {
      live = false;
      stop();
    };
  }, [uid]);
  return [mutes, setMutes];
}

/**
 * The live messages of each listed thread sent after the time given with it (a thread is
 * missing until its first answer): what is new since the read mark, not the whole thread.
 */
function useMessagesOf(followed: readonly { id: string; after: number }[]): ReadonlyMap<string, Message[]> {
  const key = followed.map((f) => `${f.after}@${f.id}`).join('\n');
  const [known, setKnown] = useState<ReadonlyMap<string, Message[]>>(() => new Map());
  const watching = useRef(new Map<string, { after: number; stop: () => void }>());
  useEffect(() => {
    const want = new Map<string, number>();
    for (const line of key ? key.split('\n') : []) {
      const at = line.indexOf('@');
      want.set(line.slice(at + 1), Number(line.slice(0, at)));
    }
    const ended: (() => void)[] = [];
    for (const [id, w] of watching.current) {
      if (want.get(id) === w.after) continue;
      ended.push(w.stop);
      watching.current.delete(id);
    }
    setKnown((before) => new Map([...before].filter(([id]) => want.has(id))));
    for (const [id, after] of want) {
      if (watching.current.has(id)) continue;
      const stop = watchMessages(id, (messages) => setKnown((before) => new Map(before).set(id, messages)), after);
      watching.current.set(id, { after, stop });
    }
    // Ended after the new watches are made: a thread whose mark moved stays held meanwhile.
    for (const stop of ended) stop();
  }, [key]);
  useEffect(
    () => () => {
      for (const w of watching.current.values()) w.stop();
      watching.current.clear();
    },
    [],
  );
  return known;
}

/**
 * The threads with something new the user may see: those with a message after the read mark
 * are followed, and count once one of those messages passes the conversation's filter. With
 * `mutes`, muted threads and authors light nothing (the badges). Empty until the blocked set is
 * the user's.
 */
export function useUnreadThreads(uid: string | null, threads: readonly Thread[] | null, marks: ReadMarks, mutes?: Mutes): ReadonlySet<string> {
  const blocked = useBlockedSet();
  const followed = (threads ?? []).filter((t) => isUnread(t, marks)).map((t) => ({ id: t.id, after: marks[t.id] ?? 0 }));
  const known = useMessagesOf(followed);
  return useMemo(
    () => (threads && blocked ? unreadThreadIds(threads, marks, known, uid ?? '', blocked, mutes) : new Set<string>()),
    [threads, blocked, marks, known, uid, mutes],
  );
}

export interface ChatInbox {
  uid: string | null;
  /** The active vessel (null without one). */
  vid: string | null;
  /** The user's own vessels. */
  own: OwnVessel[];
  /** The user's vessel the thread belongs to, which writes in it; null when none of theirs is in it. */
  vesselOf(thread: Thread): string | null;
  /** Null until the first answer. */
  threads: Thread[] | null;
  marks: ReadMarks;
  /** The threads with something new the user may see (muted ones included). */
  unread: ReadonlySet<string>;
  mutes: Mutes;
  setMutes(mutes: Mutes): void;
  invites: GroupInvite[];
  /** Marks the thread read up to its last message, when that is newer than the mark. */
  markThreadRead(thread: Thread): void;
}

export function useChatInbox(vid: string | null): ChatInbox {
  const uid = useMessagingUid();
  const raw = useThreads(uid);
  const [marks, setMarks] = useReadMarks(uid);
  const [mutes, setMutes] = useMutes(uid);
  const [invites, setInvites] = useState<GroupInvite[]>([]);
  const own = useOwnVessels(vid);
  useEffect(() => watchGroupInvites(uid ? vid : null, setInvites), [uid, vid]);

  const threads = useMemo(() => (raw === null ? null : withCrewThread(raw, vid)), [raw, vid]);
  const unread = useUnreadThreads(uid, threads, marks);
  const markThreadRead = useCallback(
    (thread: Thread) => {
      if (!isUnread(thread, marks)) return;
      void markRead(thread.id, thread.lastMessageAt, marks, uid).then((next) => {
        if (next !== marks) setMarks(next);
      });
    },
    [marks, uid, setMarks],
  );
  const vesselOf = useCallback((thread: Thread) => threadVessel(thread, own, vid), [own, vid]);
  return { uid, vid, own, vesselOf, threads, marks, unread, mutes, setMutes, invites, markThreadRead };
}
