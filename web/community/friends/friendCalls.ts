// The friend and watch calls. Reads are queries of the cloud's documents; changes go
// through the cloud write call and throw its error (whose sentence is shown); adding a
// friend by search, code or link answers a result instead.

import { CloudWriteError, CLIENT_CODES, cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { cloudGetDoc, cloudQuery } from '../../core/cloud/cloudRead';
import { currentIdToken } from '../../core/cloud/cloudClient';
import { isPlainObject } from '../../core/base/guards';
import { communityEnvironment } from '../communityEnvironment';
import {
  WATCH_TEXTS,
  WATCH_UNTIL_OFF,
  parseFriend,
  parseFriendInvite,
  parseSearchResults,
  parseWatchAsk,
  watchDuration,
  type Friend,
  type FriendInvite,
  type VesselSearchResult,
  type WatchAsk,
} from './friendRecords';
import { communityCall, q, REQUEST_WORDS } from '../api/request';
import type { Outcome } from '../../core/base/result';

function options(): CloudCallOptions {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

/** The signed-in uid, read from the identity token's subject; null when signed out. */
export async function myUid(): Promise<string | null> {
  const token = await currentIdToken(communityEnvironment().getIdToken);
  if (!token) return null;
  try {
    const payload = JSON.parse(atob(token.split('.')[1].replace(/-/g, '+').replace(/_/g, '/'))) as unknown;
    return isPlainObject(payload) && typeof payload.sub === 'string' && payload.sub !== '' ? payload.sub : null;
  } catch {
    return null;
  }
}

async function requireUid(): Promise<string> {
  const uid = await myUid();
  if (!uid) throw new CloudWriteError(WATCH_TEXTS.signedOut, { code: CLIENT_CODES.noAuth, status: 0, path: '' });
  return uid;
}

const now = () => communityEnvironment().clock.now();
const seg = (s: string) => encodeURIComponent(s);

// ---- Friends and invitations ---------------------------------------------------------------

export async function listVesselFriends(vid: string): Promise<Friend[]> {
  const snap = await cloudQuery({ collection: `vehicles/${vid}/friends` }, options());
  return snap.docs.map((d) => parseFriend(d.id, d.data()));
}

export async function listSentInvites(vid: string): Promise<FriendInvite[]> {
  const uid = await requireUid();
  const snap = await cloudQuery(
    { collection: 'friendInvites', where: [{ field: 'vehicleId', op: '==', value: vid }, { field: 'invitedBy', op: '==', value: uid }] },
    options(),
  );
  return snap.docs.map((d) => parseFriendInvite(d.id, d.data()));
}

export async function listInvitesToMe(): Promise<FriendInvite[]> {
  const uid = await requireUid();
  const snap = await cloudQuery(
    { collection: 'friendInvites', where: [{ field: 'friendUid', op: '==', value: uid }, { field: 'status', op: '==', value: 'pending' }] },
    options(),
  );
  const at = now();
  return snap.docs.map((d) => parseFriendInvite(d.id, d.data())).filter((i) => i.expiresAt > at);
}

export async function listFriendVessels(): Promise<{ vehicleId: string; vehicleName: string }[]> {
  const uid = await requireUid();
  const snap = await cloudQuery(
    { collection: 'friendInvites', where: [{ field: 'friendUid', op: '==', value: uid }, { field: 'status', op: '==', value: 'accepted' }] },
    options(),
  );
  const out: { vehicleId: string; vehicleName: string }[] = [];
  for (const d of snap.docs) {
    const i = parseFriendInvite(d.id, d.data());
    if (i.vehicleId && !out.some((o) => o.vehicleId === i.vehicleId)) out.push({ vehicleId: i.vehicleId, vehicleName: i.vehicleName });
  }
  return out;
}

/** Accepts an invitation; then tells messaging that the active vessel and the inviting vessel are friends. */
export async function acceptFriendInvite(invite: FriendInvite, activeVid: string | null): Promise<void> {
  await requireUid();
  if (!(invite.expiresAt > now())) {
    throw new CloudWriteError(WATCH_TEXTS.inviteExpired, { code: 'expired', status: 0, path: '' });
  }
  await cloudWrite(`/api/friend-invites/${seg(invite.id)}/accept`, {}, 'POST', options());
  if (activeVid) {
    await cloudWrite('/api/messaging/friend-accepted', { vid: activeVid, friendVehicleId: invite.vehicleId }, 'POST', options()).catch(() => undefined);
  }
}

/** Declines an invitation to me, or cancels one the vessel sent. */
export async function declineFriendInvite(id: string): Promise<void> {
  await cloudWrite(`/api/friend-invites/${seg(id)}/decline`, {}, 'POST', options());
}

export async function removeFriend(vid: string, uid: string): Promise<void> {
  await cloudWrite(`/api/vehicles/${seg(vid)}/friends/${seg(uid)}`, undefined, 'DELETE', options());
}

export async function setFriendAutoAccept(vid: string, on: boolean): Promise<void> {
  await cloudWrite(`/api/vehicles/${seg(vid)}/friends/me`, { autoAccept: on }, 'PATCH', options());
}

/** Name search of public vessels; an empty list when too short, signed out or on any failure. */
export async function searchVessels(textAsTyped: string, position?: { lat: number; lon: number } | null): Promise<VesselSearchResult[]> {
  if (textAsTyped.trim().length < 3) return [];
  let path = `/api/vessel/search?q=${q(textAsTyped)}`;
  if (position) path += `&lat=${q(String(position.lat))}&lon=${q(String(position.lon))}`;
  const answer = await communityCall(path, {}, REQUEST_WORDS);
  return answer.ok ? parseSearchResults(answer.json) : [];
}

export type PairOutcome = Outcome<{ invited: boolean }, { unreachable?: boolean }>;

async function pairCall(path: string, body: Record<string, unknown>): Promise<PairOutcome> {
  const answer = await communityCall(path, { method: 'POST', body }, REQUEST_WORDS);
  if (!answer.ok) return { ok: false, error: answer.error, ...(answer.unreachable ? { unreachable: true } : {}) };
  return { ok: true, invited: isPlainObject(answer.json) && answer.json.invited === true };
}

export const inviteByToken = (vid: string, token: string) => pairCall('/api/friends/invite', { vid, token });
export const pairByCode = (vid: string, code: string) => pairCall('/api/friends/pair', { vid, code });
export const pairByToken = (vid: string, token: string) => pairCall('/api/friends/pair', { vid, token });

export type ResolveOutcome = Outcome<{ kind: 'person' | 'vessel'; self: boolean }, { unreachable?: boolean }>;

export async function resolvePairToken(token: string): Promise<ResolveOutcome> {
  const answer = await communityCall('/api/friends/pair/resolve', { method: 'POST', body: { token } }, REQUEST_WORDS);
  if (!answer.ok) return { ok: false, error: answer.error, ...(answer.unreachable ? { unreachable: true } : {}) };
  const o = isPlainObject(answer.json) ? answer.json : {};
  return { ok: true, kind: o.kind === 'person' ? 'person' : 'vessel', self: o.self === true };
}

// ---- Friend watch ------------------------------------------------------------------------

export async function listWatchAsksForVessel(vid: string): Promise<WatchAsk[]> {
  const uid = await requireUid();
  const snap = await cloudQuery(
    { collection: 'friendWatchAsks', where: [{ field: 'vehicleId', op: '==', value: vid }, { field: 'askedBy', op: '==', value: uid }] },
    options(),
  );
  return snap.docs.map((d) => parseWatchAsk(d.id, d.data()));
}

export async function listWatchAsksToMe(): Promise<WatchAsk[]> {
  const uid = await requireUid();
  const snap = await cloudQuery({ collection: 'friendWatchAsks', where: [{ field: 'friendUid', op: '==', value: uid }] }, options());
  return snap.docs.map((d) => parseWatchAsk(d.id, d.data())).filter((a) => a.status === 'pending');
}

export async function askFriendWatch(
  vid: string,
  vesselName: string,
  friend: Pick<Friend, 'uid' | 'email'>,
  categories: readonly string[],
  durationMs: number | null,
): Promise<WatchAsk> {
  const duration = watchDuration(durationMs);
  const answer = await cloudWrite<unknown>(
    `/api/vehicles/${seg(vid)}/friend-watch-asks`,
    { friendUid: friend.uid, friendEmail: friend.email, categories, durationMs: duration, vehicleName: vesselName },
    'POST',
    options(),
  );
  const ask = isPlainObject(answer) && isPlainObject(answer.ask) ? answer.ask : {};
  const at = now();
  return parseWatchAsk(typeof ask.id === 'string' ? ask.id : '', {
    vehicleId: vid,
    vehicleName: vesselName,
    friendUid: friend.uid,
    friendEmail: friend.email,
    categories,
    status: 'pending',
    createdAt: typeof ask.createdAt === 'number' ? ask.createdAt : at,
    expiresAt: typeof ask.expiresAt === 'number' ? ask.expiresAt : duration === null ? WATCH_UNTIL_OFF : at + duration,
  });
}

export async function acceptWatchAsk(ask: WatchAsk, categories: readonly string[], always = false): Promise<void> {
  await requireUid();
  const chosen = categories.filter((c) => ask.categories.includes(c));
  if (chosen.length === 0) throw new CloudWriteError(WATCH_TEXTS.pickToAccept, { code: 'invalid', status: 0, path: '' });
  if (!(ask.expiresAt > now())) throw new CloudWriteError(WATCH_TEXTS.askExpired, { code: 'expired', status: 0, path: '' });
  await cloudWrite(`/api/friend-watch-asks/${seg(ask.id)}/accept`, { categories: chosen, ...(always ? { always: true } : {}) }, 'POST', options());
}

export async function declineWatchAsk(id: string): Promise<void> {
  await cloudWrite(`/api/friend-watch-asks/${seg(id)}/decline`, {}, 'POST', options());
}

export async function listAutoAcceptVessels(): Promise<{ vehicleId: string; vehicleName: string }[]> {
  const uid = await requireUid();
  const vessels = await listFriendVessels();
  const out: { vehicleId: string; vehicleName: string }[] = [];
  for (const v of vessels) {
    try {
      const snap = await cloudGetDoc(`vehicles/${v.vehicleId}/friends/${uid}`, options());
      if (snap.exists() && parseFriend(uid, snap.data()).autoAccept) out.push(v);
    } catch {
      // A vessel whose record cannot be read does not accept for me.
    }
  }
  return out;
}

/** Accepts every pending, unexpired request from a vessel I let accept for me; answers how many. */
export async function autoAcceptWatchAsks(asks: readonly WatchAsk[], autoVessels: readonly { vehicleId: string }[]): Promise<number> {
  let accepted = 0;
  const at = now();
  for (const ask of asks) {
    if (ask.status !== 'pending' || !(ask.expiresAt > at)) continue;
    if (!autoVessels.some((v) => v.vehicleId === ask.vehicleId)) continue;
    try {
      await acceptWatchAsk(ask, ask.categories, true);
      accepted++;
    } catch {
      // Skipped: the request stays in the list for the user to answer.
    }
  }
  return accepted;
}
