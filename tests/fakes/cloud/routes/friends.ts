// Friendship and friend watch: invitations (from a search result's token, a typed pairing
// code or a scanned link), accepting and declining them, a vessel's friend records, the
// friend's own "accept automatically" choice, watch requests and their answers, and the
// name search of public vessels.
//
// As the cloud decides it: everything a vessel's crew does to friends needs `add_friend`;
// only the invited person accepts or declines an invitation, and not once it has expired;
// only the asked friend answers a watch request; a watch is asked only of a friend and only
// for the four watchable alerts; no request crosses an account block (either way); the name search lists only public vessels; the demo vessel
// is never written.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';
import { DEMO_VESSEL_ID, type FakeCloudCommunity } from './community';
import type { FakeCloudSafety } from './safety';

const INVITE_MS = 14 * 24 * 3600_000;
const WATCHABLE = ['anchor', 'flood', 'battery', 'presence'];
const UNTIL_OFF = 8_640_000_000_000_000;

const newId = (prefix: string) => prefix + randomBytes(8).toString('hex');

export function addFriendRoutes(router: Router, state: FakeCloudState, community: FakeCloudCommunity, safety: FakeCloudSafety): void {
  const manage = (vid: string, uid: string) => {
    const access = vesselAccess(state.docs.get(`vehicles/${vid}`), uid);
    if (!access.member) throw refuse.denied();
    if (!access.can('add_friend')) throw refuse.role('Your role on this vessel does not allow managing friends.');
    if (vid === DEMO_VESSEL_ID) throw new CloudError(403, 'demo_read_only', 'The demo vessel is read-only.');
  };

  const vesselName = (vid: string): string => {
    const profile = state.docs.get(`vesselProfiles/${vid}`) ?? {};
    const vessel = state.docs.get(`vehicles/${vid}`) ?? {};
    return typeof profile.publicName === 'string' && profile.publicName !== ''
      ? profile.publicName
      : typeof vessel.name === 'string'
        ? vessel.name
        : '';
  };

  const invite = (vid: string, by: string, friendUid: string) => {
    if (safety.blockedBetween(by, friendUid)) throw refuse.denied('You can’t send a friend request to this account.');
    if (vesselAccess(state.docs.get(`vehicles/${vid}`), friendUid).member) throw refuse.badRequest('They are already crew of this vessel.');
    if (state.docs.get(`vehicles/${vid}/friends/${friendUid}`)) throw refuse.badRequest('You are already friends.');
    const id = newId('fi_');
    state.docs.set(`friendInvites/${id}`, {
      vehicleId: vid,
      vehicleName: vesselName(vid),
      friendUid,
      friendEmail: state.emails.get(friendUid) ?? '',
      invitedBy: by,
      status: 'pending',
      createdAt: state.now(),
      expiresAt: state.now() + INVITE_MS,
    });
    return { json: { ok: true, invited: true, inviteId: id } };
  };

  const ownerOf = (vid: string): string => {
    const owner = state.docs.get(`vehicles/${vid}`)?.owner;
    if (typeof owner !== 'string') throw refuse.notFound('That vessel is gone.');
    return owner;
  };

  // ---- Invitations -----------------------------------------------------------------------

  router.add('POST', '/api/friend-invites/:id/accept', ({ params, user }) => {
    const path = `friendInvites/${params.id}`;
    const inv = state.docs.get(path);
    if (!inv || inv.friendUid !== user!.uid) throw refuse.notFound('No such invitation.');
    if (inv.status !== 'pending') throw refuse.badRequest('This invitation was already answered.');
    if (typeof inv.expiresAt !== 'number' || inv.expiresAt <= state.now()) {
      throw new CloudError(410, 'expired', 'This invitation has expired. Ask them to send a new one.');
    }
    state.docs.set(`vehicles/${inv.vehicleId}/friends/${user!.uid}`, {
      email: inv.friendEmail ?? '',
      categories: [],
      categoriesExpireAt: 0,
      autoAccept: false,
      inviteId: params.id,
      addedAt: state.now(),
    });
    state.docs.merge(path, { status: 'accepted', answeredAt: state.now() });
    // A new friendship clears a messaging block between the two vessels of the invitation.
    for (const [p] of state.docs.entries()) {
      const m = /^vehicles\/([^/]+)\/messagingBlocks\/([^/]+)$/.exec(p);
      if (m && (m[1] === inv.vehicleId || m[2] === inv.vehicleId) && vesselAccess(state.docs.get(`vehicles/${m[1] === inv.vehicleId ? m[2] : m[1]}`), user!.uid).member) {
        state.docs.delete(p);
      }
    }
    return { json: { ok: true } };
  });

  router.add('POST', '/api/friend-invites/:id/decline', ({ params, user }) => {
    const path = `friendInvites/${params.id}`;
    const inv = state.docs.get(path);
    if (!inv) throw refuse.notFound('No such invitation.');
    const uid = user!.uid;
    if (inv.friendUid === uid) state.docs.merge(path, { status: 'declined', answeredAt: state.now() });
    else {
      manage(String(inv.vehicleId), uid);
      state.docs.merge(path, { status: 'cancelled', answeredAt: state.now() });
    }
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/vehicles/:vid/friends/:uid', ({ params, user }) => {
    manage(params.vid, user!.uid);
    state.docs.delete(`vehicles/${params.vid}/friends/${params.uid}`);
    return { json: { ok: true } };
  });

  router.add('PATCH', '/api/vehicles/:vid/friends/me', ({ params, body, user }) => {
    const b = requireObject(body);
    const path = `vehicles/${params.vid}/friends/${user!.uid}`;
    if (!state.docs.get(path)) throw refuse.denied('You are not a friend of this vessel.');
    if (typeof b.autoAccept !== 'boolean') throw refuse.badRequest('autoAccept must be true or false.', { field: 'autoAccept' });
    state.docs.merge(path, { autoAccept: b.autoAccept });
    return { json: { ok: true } };
  });

  // ---- Finding someone -------------------------------------------------------------------

  router.add('GET', '/api/vessel/search', ({ query }) => {
    const text = (query.get('q') ?? '').trim().toLowerCase();
    if (text.length < 3) return { json: { results: [] } };
    const lat = Number(query.get('lat'));
    const lon = Number(query.get('lon'));
    const results: Doc[] = [];
    for (const [path, profile] of state.docs.entries()) {
      const m = /^vesselProfiles\/([^/]+)$/.exec(path);
      if (!m || profile.visibility !== 'public') continue;
      const name = typeof profile.publicName === 'string' ? profile.publicName : '';
      if (!name.toLowerCase().includes(text)) continue;
      let token = [...community.searchTokens.entries()].find(([, v]) => v === m[1])?.[0];
      if (!token) {
        token = newId('st_');
        community.searchTokens.set(token, m[1]);
      }
      let distanceMeters: number | null = null;
      if (Number.isFinite(lat) && Number.isFinite(lon) && typeof profile.lat === 'number' && typeof profile.lon === 'number') {
        distanceMeters = Math.round(Math.hypot((profile.lat - lat) * 111_320, (profile.lon - lon) * 111_320 * Math.cos((lat * Math.PI) / 180)));
      }
      results.push({ id: m[1], name, token, distanceMeters });
    }
    return { json: { results } };
  });

  router.add('POST', '/api/friends/invite', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    manage(vid, user!.uid);
    const target = community.searchTokens.get(requireText(b.token, 'token', 200));
    if (!target) throw refuse.notFound('That vessel can no longer be found.');
    if (target === vid) throw refuse.badRequest('That is this vessel.');
    return invite(vid, user!.uid, ownerOf(target));
  });

  router.add('POST', '/api/friends/pair', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    manage(vid, user!.uid);
    const record =
      typeof b.code === 'string'
        ? community.findPairing({ code: b.code }, state.now())
        : community.findPairing({ token: requireText(b.token, 'token', 64) }, state.now());
    if (!record) throw refuse.notFound(typeof b.code === 'string' ? 'That code isn’t right.' : 'That pairing link has expired — ask them to show their code again.');
    const friendUid = record.kind === 'person' ? record.uid : ownerOf(record.vid!);
    if (record.vid === vid || friendUid === user!.uid) throw refuse.badRequest('That’s your own code — it’s for someone else to scan.');
    return invite(vid, user!.uid, friendUid);
  });

  router.add('POST', '/api/friends/pair/resolve', ({ body, user }) => {
    const token = requireText(requireObject(body).token, 'token', 64);
    const record = community.findPairing({ token }, state.now());
    if (!record) throw refuse.notFound('That pairing link has expired — ask them to show their code again.');
    const uid = user!.uid;
    const self = record.kind === 'person' ? record.uid === uid : vesselAccess(state.docs.get(`vehicles/${record.vid}`), uid).member;
    return { json: { kind: record.kind, self } };
  });

  // ---- Friend watch ----------------------------------------------------------------------

  router.add('POST', '/api/vehicles/:vid/friend-watch-asks', ({ params, body, user }) => {
    const vid = params.vid;
    manage(vid, user!.uid);
    const b = requireObject(body);
    const friendUid = requireText(b.friendUid, 'friendUid', 200);
    if (!state.docs.get(`vehicles/${vid}/friends/${friendUid}`)) throw refuse.badRequest('A watch can only be asked of a friend.');
    const cats = b.categories;
    if (!Array.isArray(cats) || cats.length === 0 || cats.some((c) => !WATCHABLE.includes(c as string))) {
      throw refuse.badRequest('Those alerts can’t be watched by a friend.', { field: 'categories' });
    }
    if (b.durationMs !== null && (typeof b.durationMs !== 'number' || b.durationMs <= 0)) {
      throw refuse.badRequest('durationMs must be a positive number or null.', { field: 'durationMs' });
    }
    const id = newId('wa_');
    const createdAt = state.now();
    const expiresAt = b.durationMs === null ? UNTIL_OFF : createdAt + (b.durationMs as number);
    state.docs.set(`friendWatchAsks/${id}`, {
      vehicleId: vid,
      vehicleName: typeof b.vehicleName === 'string' ? b.vehicleName : vesselName(vid),
      askedBy: user!.uid,
      friendUid,
      friendEmail: typeof b.friendEmail === 'string' ? b.friendEmail : '',
      categories: [...new Set(cats as string[])],
      status: 'pending',
      createdAt,
      expiresAt,
    });
    return { json: { ok: true, ask: { id, createdAt, expiresAt } } };
  });

  router.add('POST', '/api/friend-watch-asks/:id/accept', ({ params, body, user }) => {
    const path = `friendWatchAsks/${params.id}`;
    const ask = state.docs.get(path);
    if (!ask || ask.friendUid !== user!.uid) throw refuse.notFound('No such request.');
    if (ask.status !== 'pending') throw refuse.badRequest('This request was already answered.');
    if (typeof ask.expiresAt !== 'number' || ask.expiresAt <= state.now()) {
      throw new CloudError(410, 'expired', 'This request has expired. Ask them to send a new one.');
    }
    const b = requireObject(body);
    const asked = Array.isArray(ask.categories) ? (ask.categories as string[]) : [];
    const chosen = Array.isArray(b.categories) ? (b.categories as unknown[]).filter((c): c is string => asked.includes(c as string)) : [];
    if (chosen.length === 0) throw refuse.badRequest('Pick at least one alert to watch.');
    const friendPath = `vehicles/${ask.vehicleId}/friends/${user!.uid}`;
    if (!isRecord(state.docs.get(friendPath))) throw refuse.denied('You are no longer a friend of this vessel.');
    state.docs.merge(friendPath, { categories: chosen, categoriesExpireAt: ask.expiresAt, ...(b.always === true ? { autoAccept: true } : {}) });
    state.docs.merge(path, { status: 'accepted', answeredAt: state.now() });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/friend-watch-asks/:id/decline', ({ params, user }) => {
    const path = `friendWatchAsks/${params.id}`;
    const ask = state.docs.get(path);
    if (!ask || ask.friendUid !== user!.uid) throw refuse.notFound('No such request.');
    state.docs.merge(path, { status: 'declined', answeredAt: state.now() });
    return { json: { ok: true } };
  });
}
