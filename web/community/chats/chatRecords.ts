// The messaging records as the page reads them (threads, messages, read marks, mutes, group
// invitations) and what the screens derive from them: which list group a thread sits in, its
// title, an author's label, what is unread, group roles and which group actions a vessel may
// take, and the checks a message passes before it is sent.

import { isPlainObject } from '../../core/base/guards';
import { isBlockedItem, type BlockedSet } from '../safety/blocks';

export type ThreadKind = 'vessel' | 'crew' | 'group' | 'dm';

export interface Thread {
  id: string;
  kind: ThreadKind;
  vehicleIds: string[];
  userIds: string[];
  title: string;
  participants: string[];
  lastMessageAt: number;
  /** Display names by vessel id and by uid. */
  names: Record<string, string>;
  ownerVid: string;
  moderatorVids: string[];
  invitedVids: string[];
}

export interface Message {
  id: string;
  authorUid: string;
  authorVehicleId: string;
  vesselName: string;
  userName: string;
  text: string;
  sentAt: number;
  deletedFor: string[];
}

/** Thread id → the `lastMessageAt` the user has seen. */
export type ReadMarks = Readonly<Record<string, number>>;

export interface Mutes {
  threadIds: string[];
  vehicleIds: string[];
  userIds: string[];
}
export type MuteList = keyof Mutes;

export interface GroupInvite {
  id: string;
  threadId: string;
  title: string;
  fromVehicleId: string;
  invitedAt: number;
}

export const EMPTY_MUTES: Mutes = Object.freeze({ threadIds: [], vehicleIds: [], userIds: [] }) as unknown as Mutes;

export const MESSAGE_LIMIT = 2000;
export const RETENTION_TEXT = 'one year';
export const CREW_THREAD_PREFIX = 'crew_';
export const MARINA_GROUP_PREFIX = 'group_marina_';
export const DOCK_GROUP_PREFIX = 'group_dock_';

export const crewThreadId = (vid: string): string => CREW_THREAD_PREFIX + vid;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function names(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isPlainObject(v)) return out;
  for (const [k, n] of Object.entries(v)) if (typeof n === 'string') out[k] = n;
  return out;
}

export function parseThread(id: string, raw: unknown): Thread {
  const o = isPlainObject(raw) ? raw : {};
  const kind: ThreadKind = o.kind === 'crew' || o.kind === 'group' || o.kind === 'dm' ? o.kind : 'vessel';
  return {
    id,
    kind,
    vehicleIds: texts(o.vehicleIds),
    userIds: texts(o.userIds),
    title: text(o.title),
    participants: texts(o.participants),
    lastMessageAt: finite(o.lastMessageAt),
    names: names(o.names),
    ownerVid: text(o.ownerVid),
    moderatorVids: texts(o.moderatorVids),
    invitedVids: texts(o.invitedVids),
  };
}

export function parseMessage(id: string, raw: unknown): Message {
  const o = isPlainObject(raw) ? raw : {};
  return {
    id,
    authorUid: text(o.authorUid),
    authorVehicleId: text(o.authorVehicleId),
    vesselName: text(o.vesselName),
    userName: text(o.userName),
    text: text(o.text),
    sentAt: finite(o.sentAt),
    deletedFor: texts(o.deletedFor),
  };
}

/** The `threads` field of a read-marks document; only positive finite marks count. */
export function parseReadMarks(raw: unknown): ReadMarks {
  const threads = isPlainObject(raw) && isPlainObject(raw.threads) ? raw.threads : {};
  const out: Record<string, number> = {};
  for (const [id, at] of Object.entries(threads)) if (typeof at === 'number' && Number.isFinite(at) && at > 0) out[id] = at;
  return out;
}

export function parseMutes(raw: unknown): Mutes {
  const o = isPlainObject(raw) ? raw : {};
  return { threadIds: texts(o.threadIds), vehicleIds: texts(o.vehicleIds), userIds: texts(o.userIds) };
}

export function parseGroupInvite(id: string, raw: unknown): GroupInvite {
  const o = isPlainObject(raw) ? raw : {};
  return {
    id,
    threadId: text(o.threadId) || id,
    title: text(o.title) || 'Group',
    fromVehicleId: text(o.fromVehicleId),
    invitedAt: finite(o.invitedAt),
  };
}

/** Newest first. */
export const byInvitedAtDesc = (a: GroupInvite, b: GroupInvite): number => b.invitedAt - a.invitedAt;

// ---- The thread list ------------------------------------------------------------------------

export type ThreadGroup = 'places' | 'crew' | 'groups' | 'direct';

export const THREAD_GROUPS: readonly { key: ThreadGroup; label: string }[] = Object.freeze([
  { key: 'places', label: 'Places' },
  { key: 'crew', label: 'Crew' },
  { key: 'groups', label: 'Groups' },
  { key: 'direct', label: 'Direct' },
]);

export const isPlaceThreadId = (id: string): boolean => id.startsWith(DOCK_GROUP_PREFIX) || id.startsWith(MARINA_GROUP_PREFIX);

export function threadGroup(t: Pick<Thread, 'id' | 'kind'>): ThreadGroup {
  if (t.kind === 'crew') return 'crew';
  if (t.kind === 'group') return isPlaceThreadId(t.id) ? 'places' : 'groups';
  return 'direct';
}

/** The row's icon for every thread but a direct message (which shows the other person's photo). */
export function threadIcon(t: Pick<Thread, 'id' | 'kind'>): string {
  if (t.kind === 'crew') return '⚓ ';
  if (t.kind === 'group') return t.id.startsWith(DOCK_GROUP_PREFIX) ? '🛟 ' : t.id.startsWith(MARINA_GROUP_PREFIX) ? '⚓ ' : '👥 ';
  if (t.kind === 'dm') return '✉️ ';
  return '🛥 ';
}

/** The other person of a direct message: the first uid that is not the user. */
export const otherUid = (t: Thread, myUid: string): string => t.userIds.find((u) => u !== myUid) ?? '';
/** The other vessel of a conversation: the first vessel that is not the user's. */
export const otherVid = (t: Thread, myVid: string | null): string => t.vehicleIds.find((v) => v !== myVid) ?? '';

export function threadTitle(t: Thread, me: { uid: string; vid: string | null }): string {
  if (t.kind === 'crew') return 'Crew';
  if (t.kind === 'group') return t.title || 'Group';
  if (t.kind === 'dm') {
    const other = otherUid(t, me.uid);
    if (other && t.names[other]) return t.names[other];
    if (!me.vid) {
      const vessel = otherVid(t, me.vid);
      if (vessel && t.names[vessel]) return t.names[vessel];
    }
    return 'Direct message';
  }
  const vessel = otherVid(t, me.vid);
  return (vessel && t.names[vessel]) || vessel || 'Vessel';
}

/** One of the user's own vessels, as the thread list names it. */
export interface OwnVessel {
  vid: string;
  name: string;
}

/**
 * The user's own vessel a thread belongs to, the one every message in it is sent as: the
 * active vessel when it takes part, else the first of the thread's vessels that is the
 * user's; null when none is (a direct message the user wrote as a person, without a vessel).
 */
export function threadVessel(t: Pick<Thread, 'vehicleIds'>, own: readonly OwnVessel[], active: string | null): string | null {
  if (active && t.vehicleIds.includes(active) && own.some((o) => o.vid === active)) return active;
  return t.vehicleIds.find((v) => own.some((o) => o.vid === v)) ?? null;
}

/**
 * The title in the list and in the conversation: for a member of more than one vessel the
 * thread's own vessel follows, "Crew (as Second boat)", since the same conversation kinds
 * exist for each vessel and a reply goes out as that one.
 */
export function ownedThreadTitle(t: Thread, me: { uid: string; vid: string | null }, own: readonly OwnVessel[]): string {
  const title = threadTitle(t, me);
  if (own.length < 2 || !me.vid) return title;
  const mine = own.find((o) => o.vid === me.vid);
  return `${title} (as ${mine?.name || t.names[me.vid] || me.vid})`;
}

/**
 * "<vessel name> (<user name>)", else either, else "Unknown vessel". A message from one of
 * the user's own vessels that came without the vessel's name takes the name the user knows
 * it by: the cloud may not have the name when the message is written.
 */
export function authorLabel(
  m: Pick<Message, 'vesselName' | 'userName'> & Partial<Pick<Message, 'authorVehicleId'>>,
  own: readonly OwnVessel[] = [],
): string {
  const vessel = m.vesselName || (m.authorVehicleId ? own.find((o) => o.vid === m.authorVehicleId)?.name : '') || '';
  if (vessel && m.userName) return `${vessel} (${m.userName})`;
  return vessel || m.userName || 'Unknown vessel';
}

/** The messages a conversation shows the user: not hidden by them, not by a blocked author. */
export function visibleMessages(messages: readonly Message[], uid: string, blocked: BlockedSet): Message[] {
  return messages.filter((m) => !m.deletedFor.includes(uid) && !isBlockedItem({ authorUid: m.authorUid, authorVid: m.authorVehicleId }, blocked));
}

/** Whether the thread had a message after the user's read mark (whether or not they may see it). */
export const isUnread = (t: Pick<Thread, 'id' | 'lastMessageAt'>, marks: ReadMarks): boolean => t.lastMessageAt > (marks[t.id] ?? 0);

/**
 * The threads with something new for the user: a message after the read mark that the
 * conversation would show (not hidden by the user, not by a blocked author). A thread whose
 * messages are not known yet counts as read until they are. With `mutes`, the count the badges
 * show: a muted thread, and a message of a muted vessel or person, light nothing.
 */
export function unreadThreadIds(
  threads: readonly Thread[],
  marks: ReadMarks,
  messages: ReadonlyMap<string, readonly Message[]>,
  uid: string,
  blocked: BlockedSet,
  mutes?: Mutes,
): Set<string> {
  const out = new Set<string>();
  for (const t of threads) {
    if (!isUnread(t, marks) || (mutes && isMuted({ threadId: t.id }, mutes))) continue;
    const mark = marks[t.id] ?? 0;
    const known = messages.get(t.id);
    if (!known) continue;
    const fresh = visibleMessages(known, uid, blocked).filter((m) => m.sentAt > mark);
    if (fresh.some((m) => !mutes || !isMuted({ authorVid: m.authorVehicleId, authorUid: m.authorUid }, mutes))) out.add(t.id);
  }
  return out;
}

export function isMuted(item: { threadId?: string; authorVid?: string; authorUid?: string }, mutes: Mutes): boolean {
  return (
    (!!item.threadId && mutes.threadIds.includes(item.threadId)) ||
    (!!item.authorVid && mutes.vehicleIds.includes(item.authorVid)) ||
    (!!item.authorUid && mutes.userIds.includes(item.authorUid))
  );
}

/** The mute set with `value` added to or taken from one list. */
export function toggledMutes(mutes: Mutes, list: MuteList, value: string): Mutes {
  const has = mutes[list].includes(value);
  return { ...mutes, [list]: has ? mutes[list].filter((v) => v !== value) : [...mutes[list], value] };
}

/** Newest first. */
export const sortThreads = (threads: readonly Thread[]): Thread[] => [...threads].sort((a, b) => b.lastMessageAt - a.lastMessageAt);

/** The user's threads with the vessel's crew conversation always among them (added locally when missing). */
export function withCrewThread(threads: readonly Thread[], vid: string | null): Thread[] {
  if (!vid || threads.some((t) => t.id === crewThreadId(vid))) return [...threads];
  return [...threads, parseThread(crewThreadId(vid), { kind: 'crew', vehicleIds: [vid], lastMessageAt: 0 })];
}

/** The list's groups in their order, empty groups left out. */
export function groupedThreads(threads: readonly Thread[]): { key: ThreadGroup; label: string; threads: Thread[] }[] {
  return THREAD_GROUPS.map((g) => ({ ...g, threads: threads.filter((t) => threadGroup(t) === g.key) })).filter((g) => g.threads.length > 0);
}

// ---- Groups ---------------------------------------------------------------------------------

export type GroupRole = 'owner' | 'moderator' | 'member';

export function groupRole(t: Pick<Thread, 'ownerVid' | 'moderatorVids'>, vid: string | null): GroupRole {
  if (vid && t.ownerVid === vid) return 'owner';
  if (vid && t.moderatorVids.includes(vid)) return 'moderator';
  return 'member';
}

export const ROLE_LABELS: Readonly<Record<GroupRole, string>> = Object.freeze({ owner: ' · owner', moderator: ' · moderator', member: '' });

/** Only the owner names or drops moderators, and never for itself. */
export function mayChangeModerator(t: Pick<Thread, 'ownerVid' | 'moderatorVids'>, actor: string | null, target: string): boolean {
  return groupRole(t, actor) === 'owner' && groupRole(t, target) !== 'owner';
}

/** Removing a member or withdrawing an invitation: owner or moderator, never the owner, never a moderator by a moderator, never oneself. */
export function mayRemove(t: Pick<Thread, 'ownerVid' | 'moderatorVids'>, actor: string | null, target: string): boolean {
  if (!actor || target === actor) return false;
  const mine = groupRole(t, actor);
  const theirs = groupRole(t, target);
  if (mine === 'member' || theirs === 'owner') return false;
  return !(mine === 'moderator' && theirs === 'moderator');
}

// ---- Sending --------------------------------------------------------------------------------

export const MESSAGE_TEXTS = Object.freeze({
  empty: 'Type a message first.',
  tooLong: 'Messages are limited to 2000 characters.',
});

/** Why a message cannot be sent, or null. The text is sent as typed; only the check trims it. */
export function messageProblem(textAsTyped: string): string | null {
  const trimmed = textAsTyped.trim();
  if (trimmed === '') return MESSAGE_TEXTS.empty;
  if (trimmed.length > MESSAGE_LIMIT) return MESSAGE_TEXTS.tooLong;
  return null;
}
