// What every messaging screen holds for the signed-in user: the threads (with the active
// vessel's crew conversation always among them), the read marks, the mute set and the
// vessel's group invitations, kept live through the feed, and the user's own vessels with the
// one each thread belongs to. The user is the one the page's feed is signed in as.

import { useCallback, useEffect, useMemo, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { DEMO_VEHICLE_ID, DEMO_VEHICLE_NAME } from '../../core/store/demoAccount';
import { getVehiclesMap } from '../../core/store/VehicleManager';
import { attachedFeed, onAttachedFeedChange } from '../../core/feed/feed';
import {
  EMPTY_MUTES,
  isUnread,
  threadVessel,
  withCrewThread,
  type GroupInvite,
  type Mutes,
  type OwnVessel,
  type ReadMarks,
  type Thread,
} from './chatRecords';
import { markRead, readMutes, watchGroupInvites, watchReadMarks, watchThreads } from './messagingClient';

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
  const [mutes, setMutes] = useState<Mutes>(EMPTY_MUTES);
  const [invites, setInvites] = useState<GroupInvite[]>([]);
  const own = useOwnVessels(vid);

  useEffect(() => {
    let live = true;
    setMutes(EMPTY_MUTES);
    void readMutes(uid).then((m) => live && setMutes(m));
    return () => {
      live = false;
    };
  }, [uid]);
  useEffect(() => watchGroupInvites(uid ? vid : null, setInvites), [uid, vid]);

  const threads = useMemo(() => (raw === null ? null : withCrewThread(raw, vid)), [raw, vid]);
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
  return { uid, vid, own, vesselOf, threads, marks, mutes, setMutes, invites, markThreadRead };
}
