// The messaging service's calls. The operations that answer a result (`messagingRequest`)
// say in the service's words what went wrong; hiding a message, saving the mute set, the
// read mark and the direct-message choice go through the cloud write call and throw its
// error. The person calls (for a user without a vessel) speak the community's request words.

import { isPlainObject } from '../../core/base/guards';
import { CloudWriteError, CLIENT_CODES, cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import type { Mutes, ThreadKind } from './chatRecords';
import { communityEnvironment } from '../communityEnvironment';
import { myUid } from '../friends/friendCalls';
import { communityCall, nonEmptyText, q, REQUEST_WORDS, type CallSentences } from '../api/request';
import type { Outcome } from '../../core/base/result';

export const MESSAGING_WORDS: CallSentences = Object.freeze({
  noToken: 'Sign in first.',
  refused: (status: number) => `Failed (${status})`,
  network: 'Network error',
});

export const MUST_BE_LOGGED_IN = 'Must be logged in';

/** The service's JSON with ok true, or with ok false and the error sentence. */
export type MessagingAnswer = ({ ok: true } & Record<string, unknown>) | ({ ok: false; error: string } & Record<string, unknown>);

/** One messaging operation: GET with its arguments as the query string, POST with a JSON body. */
export async function messagingRequest(
  operation: string,
  req: { method: 'GET'; args: Record<string, string> } | { method: 'POST'; body: Record<string, unknown> },
  words: CallSentences = MESSAGING_WORDS,
): Promise<MessagingAnswer> {
  const path =
    req.method === 'GET'
      ? `/api/messaging/${operation}?` + Object.entries(req.args).map(([k, v]) => `${q(k)}=${q(v)}`).join('&')
      : `/api/messaging/${operation}`;
  const answer = await communityCall(path, req.method === 'GET' ? {} : { method: 'POST', body: req.body }, words);
  if (!answer.ok) {
    return { ...(isPlainObject(answer.json) ? answer.json : {}), ok: false, error: answer.error };
  }
  const json = isPlainObject(answer.json) ? answer.json : {};
  // A service answer of ok false (a refusal given as a reason) stays a refusal.
  if (json.ok === false) return { ...json, ok: false, error: nonEmptyText(json.error) ? json.error : '' };
  return { ...json, ok: true };
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');

export type Resolved = Outcome<{ threadId: string; name: string }, { reason: string }>;

function resolved(a: MessagingAnswer): Resolved {
  if (a.ok && nonEmptyText(a.threadId)) return { ok: true, threadId: a.threadId, name: textOf(a.name) };
  return { ok: false, reason: textOf(a.reason), error: a.ok ? '' : a.error };
}

/** Whether the vessel may message `target`, and the conversation's id when it may. */
export async function resolveVessel(vid: string, target: string): Promise<Resolved> {
  return resolved(await messagingRequest('resolve', { method: 'GET', args: { vid, target } }));
}

export interface DmTarget {
  uid: string;
  name: string;
}

function parseTargets(v: unknown): DmTarget[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((t): t is Record<string, unknown> => isPlainObject(t) && nonEmptyText(t.uid))
    .map((t) => ({ uid: t.uid as string, name: textOf(t.name) }));
}

export type TargetsAnswer = Outcome<{ targets: DmTarget[] }>;

/** The people aboard `targetVid` who take direct messages from the user's vessel. */
export async function dmTargets(vid: string, targetVid: string): Promise<TargetsAnswer> {
  const a = await messagingRequest('dm-targets', { method: 'GET', args: { vid, targetVid } });
  return a.ok ? { ok: true, targets: parseTargets(a.targets) } : { ok: false, error: a.error };
}

export type SendArgs =
  | { kind: 'vessel'; targetVehicleId: string }
  | { kind: 'crew' }
  | { kind: 'group'; threadId: string }
  | { kind: 'dm'; targetUid: string; targetVehicleId: string };

export type CallResult = Outcome;
const result = (a: MessagingAnswer): CallResult => (a.ok ? { ok: true } : { ok: false, error: a.error });

/** Sends a message from the vessel; the text goes as typed. */
export async function sendMessage(vid: string, text: string, to: SendArgs): Promise<CallResult> {
  return result(await messagingRequest('send', { method: 'POST', body: { vid, text, ...to } }));
}

export type GroupCreated = Outcome<{ threadId: string }>;

export async function createGroup(vid: string, title: string, vehicleIds: readonly string[]): Promise<GroupCreated> {
  const a = await messagingRequest('group', { method: 'POST', body: { vid, title, vehicleIds: [...vehicleIds] } });
  if (a.ok && nonEmptyText(a.threadId)) return { ok: true, threadId: a.threadId };
  return { ok: false, error: a.ok ? '' : a.error };
}

export const inviteToGroup = async (vid: string, threadId: string, vehicleId: string) =>
  result(await messagingRequest('group-invite', { method: 'POST', body: { vid, threadId, vehicleId } }));
export const answerGroupInvite = async (vid: string, threadId: string, accept: boolean) =>
  result(await messagingRequest('group-respond', { method: 'POST', body: { vid, threadId, accept } }));
/** Removes a member vessel, or withdraws its invitation. */
export const removeFromGroup = async (vid: string, threadId: string, vehicleId: string) =>
  result(await messagingRequest('group-remove', { method: 'POST', body: { vid, threadId, vehicleId } }));
export const setGroupModerator = async (vid: string, threadId: string, vehicleId: string, on: boolean) =>
  result(await messagingRequest('group-moderator', { method: 'POST', body: { vid, threadId, vehicleId, on } }));
export const leaveGroup = async (vid: string, threadId: string) =>
  result(await messagingRequest('group-leave', { method: 'POST', body: { vid, threadId } }));

// ---- Through the cloud write call ---------------------------------------------------------------

function options(): CloudCallOptions {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

async function requireSignedIn(): Promise<void> {
  if (!(await myUid())) throw new CloudWriteError(MUST_BE_LOGGED_IN, { code: CLIENT_CODES.noAuth, status: 0, path: '' });
}

/** Hides a message from the user's own view; it stays for everyone else. */
export async function hideMessage(threadId: string, messageId: string): Promise<void> {
  await requireSignedIn();
  await cloudWrite('/api/messaging/hide', { threadId, messageId }, 'POST', options());
}

/** Saves the whole mute set. */
export async function saveMutes(mutes: Mutes): Promise<void> {
  await requireSignedIn();
  await cloudWrite('/api/messaging/mutes', { threadIds: mutes.threadIds, vehicleIds: mutes.vehicleIds, userIds: mutes.userIds }, 'POST', options());
}

/** Records what the user has seen of a thread; signed out it does nothing. */
export async function postReadMark(threadId: string, lastMessageAt: number): Promise<void> {
  if (!(await myUid())) return;
  await cloudWrite('/api/messaging/read', { threadId, lastMessageAt }, 'POST', options());
}

// ---- Person calls (a user without a vessel) -------------------------------------------------

export async function personDmTargets(targetVid: string): Promise<TargetsAnswer> {
  const a = await communityCall(`/api/messaging/dm-targets?targetVid=${q(targetVid)}`, {}, REQUEST_WORDS);
  if (!a.ok) return { ok: false, error: a.error };
  return { ok: true, targets: parseTargets(isPlainObject(a.json) ? a.json.targets : undefined) };
}

export async function personSend(targetUid: string, targetVehicleId: string, text: string): Promise<GroupCreated> {
  const a = await communityCall('/api/messaging/send', { method: 'POST', body: { kind: 'dm' as ThreadKind, targetUid, targetVehicleId, text } }, REQUEST_WORDS);
  if (!a.ok) return { ok: false, error: a.error };
  const threadId = isPlainObject(a.json) ? a.json.threadId : undefined;
  return nonEmptyText(threadId) ? { ok: true, threadId } : { ok: false, error: '' };
}

/** Whether the friend at `uid` can be reached directly from `vid`, and the conversation when so. */
export async function resolvePerson(vid: string, uid: string): Promise<Resolved | { ok: false; reason: ''; error: string; failed: true }> {
  const a = await communityCall(`/api/messaging/resolve-person?vid=${q(vid)}&uid=${q(uid)}`, {}, REQUEST_WORDS);
  if (!a.ok) return { ok: false, reason: '', error: a.error, failed: true };
  const json = isPlainObject(a.json) ? a.json : {};
  if (json.ok !== false && nonEmptyText(json.threadId)) return { ok: true, threadId: json.threadId, name: textOf(json.name) };
  return { ok: false, reason: textOf(json.reason), error: '' };
}
