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

/** The thread's messages, oldest first. */
export function watchMessages(threadId: string, onMessages: (messages: Message[]) => void): () => void {
  if (!threadId) {
    onMessages([]);
    return NOTHING;
  }
  return subscribeQuery(
    { collection: `messageThreads/${threadId}/messages`, orderBy: { field: 'sentAt', dir: 'asc' } },
    (snap) => onMessages(snap.docs.map((d) => parseMessage(d.id, d.data()))),
    () => onMessages([]),
  );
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
