// Messaging: threads (`messageThreads/<id>`, read by the uids in `participants`), their
// messages (`messageThreads/<id>/messages/<mid>`), each user's read marks and mutes
// (`messageReads/<uid>`, `messageMutes/<uid>`, read by that uid only) and a vessel's group
// invitations (`vehicles/<vid>/groupInvites/<threadId>`, read by its crew).
//
//   GET  /api/messaging/resolve ?vid&target            may the vessel message that vessel
//   GET  /api/messaging/dm-targets ?vid?&targetVid     who aboard takes direct messages
//   GET  /api/messaging/resolve-person ?vid&uid        may the vessel reach that friend directly
//   POST /api/messaging/send                           {vid?, kind, text, targetVehicleId?, threadId?, targetUid?}
//   POST /api/messaging/group, group-invite, group-respond, group-remove, group-moderator, group-leave
//   POST /api/messaging/hide, mutes, read, friend-accepted
//
// As the cloud decides it: the acting `vid` must be a vessel the caller is crew of; the demo
// vessel is never written; a vessel conversation follows the target's own settings (all
// off, crew only, no other vessels, friends / nearby / anyone / nobody) and its messaging
// blocks (a new friendship clears those); a direct message needs the person's own opening of
// direct messages and crosses no account block either way; group actions follow the role
// table below, written apart from the page's. Thread participants are the crews of the
// thread's vessels (a direct message: its two people), recomputed when a crew changes.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';
import { DEMO_VESSEL_ID } from './community';
import type { FakeCloudSafety } from './safety';

const MAX_TEXT = 2000;
const MAX_TITLE = 60;

export const REFUSALS = Object.freeze({
  blockedByTarget: 'This vessel is not taking messages from yours.',
  blockedByYou: 'You blocked this vessel. Unblock it to message it.',
  notTaking: 'This vessel is not taking messages from other vessels.',
  friendsOnly: 'This vessel takes messages from friends only.',
  nearbyOnly: 'This vessel takes messages only from boats nearby.',
  noDm: 'They have not opened direct messages.',
  accountBlock: 'You can’t message this person.',
  notFriend: 'They are not a friend of this vessel.',
});

export interface FakeCloudMessaging {
  /** Every friend-accepted notice: the accepting vessel and the inviting vessel. */
  readonly friendAccepted: { vid: string; friendVehicleId: string }[];
  /** Recomputes the participants of every conversation of the vessel from its crew. */
  syncCrew(vid: string): void;
}

const newId = (prefix: string) => prefix + randomBytes(8).toString('hex');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const unique = (list: string[]) => [...new Set(list)];

/** The crew of a vessel: its owner, allowed users and member entries. */
export function crewUids(vessel: Doc | undefined): string[] {
  if (!vessel) return [];
  const out: string[] = [];
  if (typeof vessel.owner === 'string') out.push(vessel.owner);
  out.push(...texts(vessel.allowedUsers));
  if (isRecord(vessel.members)) out.push(...Object.keys(vessel.members));
  return unique(out);
}

function milesBetween(a: { lat: number; lon: number }, b: { lat: number; lon: number }): number {
  const r = (d: number) => (d * Math.PI) / 180;
  const h = Math.sin(r(b.lat - a.lat) / 2) ** 2 + Math.cos(r(a.lat)) * Math.cos(r(b.lat)) * Math.sin(r(b.lon - a.lon) / 2) ** 2;
  return 2 * 3958.8 * Math.asin(Math.sqrt(h));
}

export function addMessagingRoutes(router: Router, state: FakeCloudState, safety: FakeCloudSafety): FakeCloudMessaging {
  const docs = state.docs;
  const friendAccepted: { vid: string; friendVehicleId: string }[] = [];
  const threadPath = (id: string) => `messageThreads/${id}`;

  const vesselName = (vid: string): string => {
    const p = docs.get(`vesselProfiles/${vid}`)?.publicName;
    // A vessel's own name lives in its synced settings (`lt_vessel_name`).
    const v = docs.get(`vehicles/${vid}`);
    const n = typeof v?.name === 'string' && v.name !== '' ? v.name : v?.lt_vessel_name;
    return typeof p === 'string' && p !== '' ? p : typeof n === 'string' ? n : '';
  };
  const userName = (uid: string): string => {
    const n = docs.get(`users/${uid}`)?.messagingName;
    return typeof n === 'string' ? n : '';
  };
  const isCrew = (vid: string, uid: string) => vesselAccess(docs.get(`vehicles/${vid}`), uid).member;

  /** The vessel the caller acts for: one they are crew of; `write` also refuses the demo vessel. */
  const acting = (vid: unknown, uid: string, write: boolean): string => {
    const v = requireText(vid, 'vid', 200);
    if (!isCrew(v, uid)) throw refuse.denied('You can only act for a vessel you are crew of.');
    if (write && v === DEMO_VESSEL_ID) throw new CloudError(403, 'demo_read_only', 'The demo vessel is read-only.');
    return v;
  };

  /** Vessel `a` and vessel `b` are friends when one friended someone of the other's crew. */
  const friends = (a: string, b: string): boolean => {
    const friendOf = (v: string, other: string) => crewUids(docs.get(`vehicles/${other}`)).some((u) => docs.get(`vehicles/${v}/friends/${u}`));
    return friendOf(a, b) || friendOf(b, a);
  };

  const positionOf = (vid: string): { lat: number; lon: number } | null => {
    const p = docs.get(`vehicles/${vid}/livePosition/current`);
    return p && typeof p.lat === 'number' && typeof p.lon === 'number' ? { lat: p.lat, lon: p.lon } : null;
  };

  const listed = (vid: string) => {
    const v = docs.get(`vesselProfiles/${vid}`)?.visibility;
    return v === 'radius' || v === 'public';
  };

  /** Why `from` may not message vessel `to`, or null. */
  const vesselRefusal = (from: string, to: string): string | null => {
    if (docs.get(`vehicles/${to}/messagingBlocks/${from}`)) return REFUSALS.blockedByTarget;
    if (docs.get(`vehicles/${from}/messagingBlocks/${to}`)) return REFUSALS.blockedByYou;
    const p = docs.get(`vesselProfiles/${to}`) ?? {};
    if (p.messagingAllOff === true || p.messagingCrewOnly === true || p.disableExternalVessel === true) return REFUSALS.notTaking;
    const from_ = typeof p.allowMessagesFrom === 'string' ? p.allowMessagesFrom : 'friends';
    if (from_ === 'nobody') return REFUSALS.notTaking;
    if (from_ === 'anyone' || friends(from, to)) return null;
    if (from_ === 'radius') {
      const a = positionOf(from);
      const b = positionOf(to);
      const radius = typeof p.messagingRadiusMiles === 'number' ? p.messagingRadiusMiles : 1;
      return listed(from) && listed(to) && a && b && milesBetween(a, b) <= radius ? null : REFUSALS.nearbyOnly;
    }
    return REFUSALS.friendsOnly;
  };

  /** Either person blocked the other, or a vessel of the other. */
  const accountBlocked = (a: string, b: string, aVid: string | null, bVid: string | null): boolean => {
    if (safety.blockedBetween(a, b)) return true;
    const vesselBlocked = (who: string, vid: string | null) => !!vid && (safety.accountBlocks.get(who) ?? []).some((x) => x.kind === 'vessel' && x.vid === vid);
    return vesselBlocked(a, bVid) || vesselBlocked(b, aVid);
  };

  /** Why `uid` (from `fromVid`, null without a vessel) may not write directly to `target` aboard `targetVid`, or null. */
  const dmRefusal = (uid: string, fromVid: string | null, target: string, targetVid: string): string | null => {
    if (target === uid) return REFUSALS.noDm;
    if (accountBlocked(uid, target, fromVid, targetVid)) return REFUSALS.accountBlock;
    if (fromVid && docs.get(`vehicles/${targetVid}/messagingBlocks/${fromVid}`)) return REFUSALS.blockedByTarget;
    const p = docs.get(`vesselProfiles/${targetVid}`) ?? {};
    if (p.messagingAllOff === true || p.messagingCrewOnly === true) return REFUSALS.noDm;
    if (isCrew(targetVid, target)) {
      if (docs.get(`vehicles/${targetVid}/dmOptIn/${target}`)?.allowDm !== true) return REFUSALS.noDm;
    } else if (docs.get(`users/${target}`)?.socialAllowDm !== true) {
      return REFUSALS.noDm;
    }
    return null;
  };

  const participantsOf = (t: Doc): string[] =>
    t.kind === 'dm' ? texts(t.userIds) : unique(texts(t.vehicleIds).flatMap((v) => crewUids(docs.get(`vehicles/${v}`))));

  const saveThread = (id: string, fields: Doc): Doc => {
    const before = docs.get(threadPath(id)) ?? {};
    const next = { ...before, ...fields };
    next.participants = participantsOf(next);
    docs.set(threadPath(id), next);
    return next;
  };

  const namesWith = (t: Doc | undefined, add: Record<string, string>): Record<string, string> => {
    const names = isRecord(t?.names) ? { ...(t!.names as Record<string, string>) } : {};
    for (const [k, v] of Object.entries(add)) if (v) names[k] = v;
    return names;
  };

  const pairId = (prefix: string, a: string, b: string) => prefix + [a, b].sort().join('__');

  const vesselThread = (from: string, to: string): string => {
    const id = pairId('vessel_', from, to);
    const t = docs.get(threadPath(id));
    if (!t) saveThread(id, { kind: 'vessel', vehicleIds: [from, to], lastMessageAt: 0, names: namesWith(undefined, { [from]: vesselName(from), [to]: vesselName(to) }) });
    return id;
  };

  const dmThread = (a: string, b: string, vids: string[]): string => {
    const id = pairId('dm_', a, b);
    const t = docs.get(threadPath(id));
    const names: Record<string, string> = { [a]: userName(a), [b]: userName(b) };
    for (const v of vids) names[v] = vesselName(v);
    saveThread(id, { kind: 'dm', userIds: [a, b], vehicleIds: unique([...texts(t?.vehicleIds), ...vids]), lastMessageAt: t?.lastMessageAt ?? 0, names: namesWith(t, names) });
    return id;
  };

  const crewThread = (vid: string): string => {
    const id = `crew_${vid}`;
    if (!docs.get(threadPath(id))) saveThread(id, { kind: 'crew', vehicleIds: [vid], lastMessageAt: 0, names: { [vid]: vesselName(vid) } });
    return id;
  };

  const post = (threadId: string, uid: string, vid: string | null, text: string) => {
    const now = state.now();
    docs.set(`${threadPath(threadId)}/messages/${newId('m_')}`, {
      authorUid: uid,
      authorVehicleId: vid ?? '',
      vesselName: vid ? vesselName(vid) : '',
      userName: userName(uid),
      text,
      sentAt: now,
      deletedFor: [],
    });
    saveThread(threadId, { lastMessageAt: now });
    // The author has seen their own message.
    markRead(uid, threadId, now);
  };

  /** Marks only move forward. */
  const markRead = (uid: string, threadId: string, at: number) => {
    const path = `messageReads/${uid}`;
    const threads = isRecord(docs.get(path)?.threads) ? { ...(docs.get(path)!.threads as Doc) } : {};
    const before = typeof threads[threadId] === 'number' ? (threads[threadId] as number) : 0;
    threads[threadId] = Math.max(before, at);
    docs.set(path, { threads });
  };

  const messageText = (v: unknown): string => {
    if (typeof v !== 'string' || v.trim() === '') throw refuse.badRequest('Type a message first.', { field: 'text' });
    if (v.trim().length > MAX_TEXT) throw refuse.badRequest('Messages are limited to 2000 characters.', { field: 'text' });
    return v;
  };

  const refused = (reason: string) => new CloudError(403, 'messaging_refused', reason, { reason });

  // ---- Reaching someone -------------------------------------------------------------------

  router.add('GET', '/api/messaging/resolve', (ctx) => {
    const uid = ctx.user!.uid;
    const vid = acting(ctx.query.get('vid') ?? '', uid, false);
    const target = requireText(ctx.query.get('target') ?? '', 'target', 200);
    if (!docs.get(`vehicles/${target}`) || target === vid) return { json: { ok: false, reason: 'That vessel cannot be messaged.' } };
    const reason = vesselRefusal(vid, target);
    if (reason) return { json: { ok: false, reason } };
    return { json: { ok: true, threadId: vesselThread(vid, target), name: vesselName(target) } };
  });

  router.add('GET', '/api/messaging/dm-targets', (ctx) => {
    const uid = ctx.user!.uid;
    const from = ctx.query.has('vid') ? acting(ctx.query.get('vid'), uid, false) : null;
    const targetVid = requireText(ctx.query.get('targetVid') ?? '', 'targetVid', 200);
    if (!from && !docs.get(`vehicles/${targetVid}/friends/${uid}`)) throw refuse.denied(REFUSALS.notFriend);
    const targets = crewUids(docs.get(`vehicles/${targetVid}`))
      .filter((u) => dmRefusal(uid, from, u, targetVid) === null)
      .map((u) => ({ uid: u, name: userName(u) }));
    return { json: { targets } };
  });

  router.add('GET', '/api/messaging/resolve-person', (ctx) => {
    const uid = ctx.user!.uid;
    const vid = acting(ctx.query.get('vid') ?? '', uid, false);
    const person = requireText(ctx.query.get('uid') ?? '', 'uid', 200);
    if (!docs.get(`vehicles/${vid}/friends/${person}`)) return { json: { ok: false, reason: REFUSALS.notFriend } };
    const reason = dmRefusal(uid, vid, person, vid);
    if (reason) return { json: { ok: false, reason } };
    return { json: { ok: true, threadId: dmThread(uid, person, [vid]), name: userName(person) } };
  });

  router.add('POST', '/api/messaging/send', ({ body, user }) => {
    const b = requireObject(body);
    const uid = user!.uid;
    const text = messageText(b.text);
    if (b.vid === undefined) {
      // A person without a vessel writes to a friend vessel's crew member.
      if (b.kind !== 'dm') throw refuse.badRequest('Without a vessel only direct messages can be sent.');
      const targetVid = requireText(b.targetVehicleId, 'targetVehicleId', 200);
      const target = requireText(b.targetUid, 'targetUid', 200);
      if (!docs.get(`vehicles/${targetVid}/friends/${uid}`)) throw refused(REFUSALS.notFriend);
      if (!isCrew(targetVid, target)) throw refuse.badRequest('They are not aboard that vessel.');
      const reason = dmRefusal(uid, null, target, targetVid);
      if (reason) throw refused(reason);
      const threadId = dmThread(uid, target, [targetVid]);
      post(threadId, uid, null, text);
      return { json: { ok: true, threadId } };
    }
    const vid = acting(b.vid, uid, true);
    let threadId: string;
    switch (b.kind) {
      case 'crew':
        threadId = crewThread(vid);
        break;
      case 'vessel': {
        const target = requireText(b.targetVehicleId, 'targetVehicleId', 200);
        if (target === vid || !docs.get(`vehicles/${target}`)) throw refuse.badRequest('That vessel cannot be messaged.');
        const reason = vesselRefusal(vid, target);
        if (reason) throw refused(reason);
        threadId = vesselThread(vid, target);
        break;
      }
      case 'group': {
        threadId = requireText(b.threadId, 'threadId', 200);
        const t = docs.get(threadPath(threadId));
        if (!t || t.kind !== 'group') throw refuse.notFound('No such group.');
        if (!texts(t.vehicleIds).includes(vid)) throw refuse.denied('Your vessel is not in this group.');
        break;
      }
      case 'dm': {
        const target = requireText(b.targetUid, 'targetUid', 200);
        const targetVid = requireText(b.targetVehicleId, 'targetVehicleId', 200);
        if (!isCrew(targetVid, target)) throw refuse.badRequest('They are not aboard that vessel.');
        const reason = dmRefusal(uid, vid, target, targetVid);
        if (reason) throw refused(reason);
        threadId = dmThread(uid, target, unique([vid, targetVid]));
        break;
      }
      default:
        throw refuse.badRequest('kind must be crew, vessel, group or dm.', { field: 'kind' });
    }
    post(threadId, uid, vid, text);
    return { json: { ok: true, threadId } };
  });

  // ---- Groups -------------------------------------------------------------------------------

  const groupOf = (id: unknown): { id: string; t: Doc } => {
    const threadId = requireText(id, 'threadId', 200);
    const t = docs.get(threadPath(threadId));
    if (!t || t.kind !== 'group') throw refuse.notFound('No such group.');
    return { id: threadId, t };
  };
  // The cloud's role table: owner, moderator or member of one group.
  const roleIn = (t: Doc, vid: string): 'owner' | 'moderator' | 'member' | null => {
    if (!texts(t.vehicleIds).includes(vid) && t.ownerVid !== vid) return null;
    if (t.ownerVid === vid) return 'owner';
    return texts(t.moderatorVids).includes(vid) ? 'moderator' : 'member';
  };
  const invite = (threadId: string, t: Doc, from: string, to: string) => {
    docs.set(`vehicles/${to}/groupInvites/${threadId}`, { threadId, title: typeof t.title === 'string' ? t.title : '', fromVehicleId: from, invitedAt: state.now() });
  };

  router.add('POST', '/api/messaging/group', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, true);
    const title = typeof b.title === 'string' ? b.title.trim() : '';
    if (title === '' || title.length > MAX_TITLE) throw refuse.badRequest('Give the group a name of at most 60 characters.', { field: 'title' });
    const invited = unique(texts(b.vehicleIds)).filter((v) => v !== vid);
    for (const v of invited) if (!friends(vid, v)) throw refuse.denied('You can only invite vessels you are friends with.');
    const id = newId('group_');
    const names: Record<string, string> = { [vid]: vesselName(vid) };
    for (const v of invited) names[v] = vesselName(v);
    const t = saveThread(id, { kind: 'group', title, vehicleIds: [vid], ownerVid: vid, moderatorVids: [], invitedVids: invited, lastMessageAt: 0, names });
    for (const v of invited) invite(id, t, vid, v);
    return { json: { ok: true, threadId: id } };
  });

  router.add('POST', '/api/messaging/group-invite', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, true);
    const { id, t } = groupOf(b.threadId);
    const target = requireText(b.vehicleId, 'vehicleId', 200);
    if (!roleIn(t, vid)) throw refuse.denied('Your vessel is not in this group.');
    if (texts(t.vehicleIds).includes(target) || texts(t.invitedVids).includes(target)) throw refuse.badRequest('That vessel is already here or already invited.');
    if (!friends(vid, target)) throw refuse.denied('You can only invite vessels you are friends with.');
    const next = saveThread(id, { invitedVids: [...texts(t.invitedVids), target], names: namesWith(t, { [target]: vesselName(target) }) });
    invite(id, next, vid, target);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/group-respond', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, b.accept === true);
    const { id, t } = groupOf(b.threadId);
    if (!texts(t.invitedVids).includes(vid)) throw refuse.notFound('No such invitation.');
    const invitedVids = texts(t.invitedVids).filter((v) => v !== vid);
    saveThread(id, b.accept === true ? { invitedVids, vehicleIds: unique([...texts(t.vehicleIds), vid]) } : { invitedVids });
    docs.delete(`vehicles/${vid}/groupInvites/${id}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/group-remove', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, true);
    const { id, t } = groupOf(b.threadId);
    const target = requireText(b.vehicleId, 'vehicleId', 200);
    const mine = roleIn(t, vid);
    const invited = texts(t.invitedVids).includes(target);
    const theirs = invited ? 'member' : roleIn(t, target);
    if (!theirs) throw refuse.notFound('That vessel is not in this group.');
    const allowed = target !== vid && (mine === 'owner' || mine === 'moderator') && theirs !== 'owner' && !(mine === 'moderator' && theirs === 'moderator');
    if (!allowed) throw refuse.role('Your vessel’s role in this group does not allow that.');
    saveThread(id, {
      vehicleIds: texts(t.vehicleIds).filter((v) => v !== target),
      invitedVids: texts(t.invitedVids).filter((v) => v !== target),
      moderatorVids: texts(t.moderatorVids).filter((v) => v !== target),
    });
    docs.delete(`vehicles/${target}/groupInvites/${id}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/group-moderator', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, true);
    const { id, t } = groupOf(b.threadId);
    const target = requireText(b.vehicleId, 'vehicleId', 200);
    const theirs = roleIn(t, target);
    if (roleIn(t, vid) !== 'owner' || !theirs || theirs === 'owner') throw refuse.role('Only the group’s owner names moderators.');
    const others = texts(t.moderatorVids).filter((v) => v !== target);
    saveThread(id, { moderatorVids: b.on === true ? [...others, target] : others });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/group-leave', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, true);
    const { id, t } = groupOf(b.threadId);
    if (!texts(t.vehicleIds).includes(vid)) throw refuse.denied('Your vessel is not in this group.');
    saveThread(id, {
      vehicleIds: texts(t.vehicleIds).filter((v) => v !== vid),
      moderatorVids: texts(t.moderatorVids).filter((v) => v !== vid),
      ...(t.ownerVid === vid ? { ownerVid: '' } : {}),
    });
    return { json: { ok: true } };
  });

  // ---- The user's own records ---------------------------------------------------------------

  const participantThread = (ctx: RequestContext, id: unknown): string => {
    const threadId = requireText(id, 'threadId', 200);
    const t = docs.get(threadPath(threadId));
    if (!t || !texts(t.participants).includes(ctx.user!.uid)) throw refuse.denied();
    return threadId;
  };

  router.add('POST', '/api/messaging/hide', (ctx) => {
    const b = requireObject(ctx.body);
    const threadId = participantThread(ctx, b.threadId);
    const path = `${threadPath(threadId)}/messages/${requireText(b.messageId, 'messageId', 200)}`;
    const m = docs.get(path);
    if (!m) throw refuse.notFound('No such message.');
    docs.set(path, { ...m, deletedFor: unique([...texts(m.deletedFor), ctx.user!.uid]) });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/mutes', ({ body, user }) => {
    const b = requireObject(body);
    for (const f of ['threadIds', 'vehicleIds', 'userIds']) {
      if (!Array.isArray(b[f]) || texts(b[f]).length !== (b[f] as unknown[]).length) throw refuse.badRequest(`${f} must be a list of texts.`, { field: f });
    }
    docs.set(`messageMutes/${user!.uid}`, { threadIds: b.threadIds, vehicleIds: b.vehicleIds, userIds: b.userIds });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/read', (ctx) => {
    const b = requireObject(ctx.body);
    const threadId = participantThread(ctx, b.threadId);
    if (typeof b.lastMessageAt !== 'number' || !Number.isFinite(b.lastMessageAt) || b.lastMessageAt <= 0) {
      throw refuse.badRequest('lastMessageAt must be a positive number.', { field: 'lastMessageAt' });
    }
    markRead(ctx.user!.uid, threadId, b.lastMessageAt);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/friend-accepted', ({ body, user }) => {
    const b = requireObject(body);
    const vid = acting(b.vid, user!.uid, false);
    friendAccepted.push({ vid, friendVehicleId: requireText(b.friendVehicleId, 'friendVehicleId', 200) });
    return { json: { ok: true } };
  });

  return {
    friendAccepted,
    syncCrew: (vid) => {
      for (const [path, t] of docs.entries()) {
        const m = /^messageThreads\/([^/]+)$/.exec(path);
        if (m && t.kind !== 'dm' && texts(t.vehicleIds).includes(vid)) saveThread(m[1], {});
      }
    },
  };
}
