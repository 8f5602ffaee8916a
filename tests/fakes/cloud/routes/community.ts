// The community's profile routes: how a vessel appears (its social profile, whether it is
// listed, its photo and its card as another vessel sees it), the person profile's photo,
// the pairing codes, the direct-message choice and the vessel's public status page.
//
// Who may do what, as the cloud decides it: a vessel's profile is read by its crew and
// changed by crew with `change_settings` (a member's own name in messages by any member);
// pairing codes need `add_friend`; the status page is read by the crew and changed only by
// the owner and co-owners (403 for anyone else); a card or photo asked "as" a vessel needs
// the caller to be crew of that vessel; a person's photo is shown only to the person and to
// the crews of vessels the person is a friend of; the shared demo vessel is never written.

import { randomBytes } from 'node:crypto';

import { vesselAccess, type VesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';

export const DEMO_VESSEL_ID = 'demo-vehicle';
const RADII = [1, 2, 5, 10, 25, 50];
const PAIRING_CODE_MS = 7 * 24 * 3600_000;
const VIEW_TICKET_MS = 10 * 60_000;
const MAX_PHOTO_BYTES = 2 * 1024 * 1024;

const BASE32 = 'abcdefghijklmnopqrstuvwxyz234567';
const CODE_CHARS = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const TOKEN_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-';

function randomFrom(alphabet: string, length: number): string {
  const bytes = randomBytes(length);
  let out = '';
  for (let i = 0; i < length; i++) out += alphabet[bytes[i] % alphabet.length];
  return out;
}

export interface PairingCodeRecord {
  kind: 'vessel' | 'person';
  /** The vessel the code adds (vessel codes). */
  vid: string | null;
  /** Who asked for it (person codes: the person). */
  uid: string;
  code: string;
  /** The pairing link's token. */
  token: string;
  expiresAt: number;
}

export interface StoredPhoto {
  bytes: Buffer;
  contentType: string;
}

export class FakeCloudCommunity {
  /** The host of the share site the status-page tickets point at. */
  shareHost = 'share.quorbit.com';
  /** The origin pairing links open. */
  appOrigin = 'https://app.quorbit.com';
  /** "vessel:<vid>" or "person:<uid>" → the current code. */
  readonly pairingCodes = new Map<string, PairingCodeRecord>();
  /** "vessel:<vid>" or "person:<uid>" → photo. */
  readonly photos = new Map<string, StoredPhoto>();
  /** A search result's invitation token → the vessel it names. */
  readonly searchTokens = new Map<string, string>();
  /** ticket → the vessel whose status page it opens. */
  readonly viewTickets = new Map<string, { vid: string; expiresAt: number }>();

  /** The unexpired code record a typed code or a link token names, or null. */
  findPairing(by: { code?: string; token?: string }, now: number): PairingCodeRecord | null {
    for (const r of this.pairingCodes.values()) {
      if (r.expiresAt <= now) continue;
      if (by.code !== undefined && r.code === by.code.trim().toUpperCase()) return r;
      if (by.token !== undefined && r.token === by.token) return r;
    }
    return null;
  }
}

const profilePath = (vid: string) => `vesselProfiles/${vid}`;
const statusPath = (vid: string) => `statusPages/${vid}`;

function textField(v: unknown, field: string, max: number): string {
  if (typeof v !== 'string' || v.length > max) throw refuse.badRequest(`The field ${field} must be a text of at most ${max} characters.`, { field });
  return v;
}

function boolField(v: unknown, field: string): boolean {
  if (typeof v !== 'boolean') throw refuse.badRequest(`The field ${field} must be true or false.`, { field });
  return v;
}

function radiusField(v: unknown, field: string): number {
  if (typeof v !== 'number' || !RADII.includes(v)) throw refuse.badRequest(`The field ${field} must be one of ${RADII.join(', ')}.`, { field });
  return v;
}

export function addCommunityRoutes(router: Router, state: FakeCloudState): FakeCloudCommunity {
  const community = new FakeCloudCommunity();

  const accessTo = (vid: string, uid: string): VesselAccess => vesselAccess(state.docs.get(`vehicles/${vid}`), uid);

  const crewOf = (vid: string, uid: string): VesselAccess => {
    const access = accessTo(vid, uid);
    if (!access.member) throw refuse.denied();
    return access;
  };

  const writable = (vid: string) => {
    if (vid === DEMO_VESSEL_ID) throw new CloudError(403, 'demo_read_only', 'The demo vessel is read-only.');
  };

  const needs = (access: VesselAccess, capability: string) => {
    if (!access.can(capability)) throw refuse.role();
  };

  const ownerOrCoowner = (vid: string, uid: string) => {
    const access = crewOf(vid, uid);
    if (!access.owner && access.role !== 'coowner') {
      throw new CloudError(403, 'forbidden_role', 'Only the vessel’s owner or a co-owner can change its status page.');
    }
  };

  /** `as=`: the vessel the caller looks from must be one they are crew of. */
  const viewingVessel = (ctx: RequestContext): string => {
    const as = ctx.query.get('as') ?? '';
    if (as === '' || !accessTo(as, ctx.user!.uid).member) throw refuse.denied('You can only look from a vessel you are crew of.');
    return as;
  };

  const profileOf = (vid: string): Doc => state.docs.get(profilePath(vid)) ?? {};

  const vidParam = (ctx: RequestContext): string => {
    const vid = ctx.query.get('vid') ?? '';
    if (vid === '') throw refuse.badRequest('vid is required.', { field: 'vid' });
    return vid;
  };

  // ---- Vessel profile --------------------------------------------------------------------

  router.add('GET', '/api/vessel/profile', (ctx) => {
    const vid = vidParam(ctx);
    const uid = ctx.user!.uid;
    crewOf(vid, uid);
    const p = profileOf(vid);
    const me = state.docs.get(`users/${uid}`) ?? {};
    const dm = state.docs.get(`vehicles/${vid}/dmOptIn/${uid}`);
    return {
      json: {
        publicName: p.publicName ?? '',
        homePort: p.homePort ?? '',
        vesselType: p.vesselType ?? '',
        loa: p.loa ?? '',
        messagingName: typeof me.messagingName === 'string' ? me.messagingName : '',
        hasPhoto: community.photos.has(`vessel:${vid}`),
        visibility: p.visibility ?? 'private',
        radiusMiles: p.radiusMiles ?? 1,
        allowMessagesFrom: p.allowMessagesFrom ?? 'friends',
        messagingRadiusMiles: p.messagingRadiusMiles ?? 1,
        disableExternalVessel: p.disableExternalVessel === true,
        messagingCrewOnly: p.messagingCrewOnly === true,
        messagingAllOff: p.messagingAllOff === true,
        allowDm: dm?.allowDm === true,
      },
    };
  });

  router.add('POST', '/api/vessel/profile', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const uid = user!.uid;
    const access = crewOf(vid, uid);
    writable(vid);
    const vessel: Doc = {};
    let messagingName: string | null | undefined;
    for (const [k, v] of Object.entries(b)) {
      if (k === 'vid') continue;
      if (k === 'messagingName') messagingName = v === null ? null : textField(v, k, 40).trim();
      else if (k === 'publicName' || k === 'vesselType') vessel[k] = textField(v, k, 40);
      else if (k === 'homePort') vessel[k] = textField(v, k, 60);
      else if (k === 'loa') vessel[k] = textField(v, k, 16);
      else if (k === 'allowMessagesFrom') {
        if (!['anyone', 'radius', 'friends', 'nobody'].includes(v as string)) throw refuse.badRequest('allowMessagesFrom has the wrong form.', { field: k });
        vessel[k] = v;
      } else if (k === 'messagingRadiusMiles') vessel[k] = radiusField(v, k);
      else if (k === 'disableExternalVessel' || k === 'messagingCrewOnly' || k === 'messagingAllOff') vessel[k] = boolField(v, k);
      else throw refuse.badRequest(`Unknown field ${k}.`, { field: k });
    }
    if (Object.keys(vessel).length > 0) needs(access, 'change_settings');
    if (Object.keys(vessel).length > 0) state.docs.merge(profilePath(vid), vessel);
    if (messagingName !== undefined) state.docs.merge(`users/${uid}`, { messagingName: messagingName === '' ? null : messagingName });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/location/discovery/opt-in', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    needs(crewOf(vid, user!.uid), 'change_settings');
    writable(vid);
    const discoverable = boolField(b.discoverable, 'discoverable');
    if (!discoverable) {
      if (b.visibility !== undefined || b.radiusMiles !== undefined) throw refuse.badRequest('A private vessel has no visibility or distance.');
      state.docs.merge(profilePath(vid), { visibility: 'private' });
    } else {
      if (b.visibility !== 'radius' && b.visibility !== 'public') throw refuse.badRequest('visibility must be radius or public.', { field: 'visibility' });
      state.docs.merge(profilePath(vid), { visibility: b.visibility, radiusMiles: radiusField(b.radiusMiles, 'radiusMiles') });
    }
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/dm-opt-in', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    crewOf(vid, user!.uid);
    writable(vid);
    state.docs.set(`vehicles/${vid}/dmOptIn/${user!.uid}`, { allowDm: boolField(b.allowDm, 'allowDm'), updatedAt: state.now() });
    return { json: { ok: true } };
  });

  // ---- Photos and cards ------------------------------------------------------------------

  const takePhoto = (ctx: RequestContext): StoredPhoto => {
    const contentType = String(ctx.headers['content-type'] ?? '');
    if (!/^image\/(jpeg|png|webp)$/i.test(contentType)) throw refuse.badRequest('Send the photo as JPEG, PNG or WebP.');
    const bytes = ctx.raw ?? Buffer.alloc(0);
    if (bytes.length === 0) throw refuse.badRequest('The photo is empty.');
    if (bytes.length > MAX_PHOTO_BYTES) throw new CloudError(413, 'payload_too_large', 'That photo is too large.');
    return { bytes, contentType };
  };

  router.add('POST', '/api/vessel/photo', (ctx) => {
    const vid = vidParam(ctx);
    needs(crewOf(vid, ctx.user!.uid), 'change_settings');
    writable(vid);
    community.photos.set(`vessel:${vid}`, takePhoto(ctx));
    return { json: { ok: true } };
  });

  router.add('GET', '/api/vessel/photo', (ctx) => {
    const vid = vidParam(ctx);
    viewingVessel(ctx);
    const photo = community.photos.get(`vessel:${vid}`);
    if (!photo) throw refuse.notFound('No photo.');
    return { bytes: photo.bytes, contentType: photo.contentType };
  });

  router.add('GET', '/api/vessel/card', (ctx) => {
    const vid = vidParam(ctx);
    viewingVessel(ctx);
    if (!state.docs.get(`vehicles/${vid}`)) throw refuse.notFound();
    const p = profileOf(vid);
    return {
      json: {
        publicName: p.publicName ?? '',
        homePort: p.homePort ?? '',
        vesselType: p.vesselType ?? '',
        loa: p.loa ?? '',
        hasPhoto: community.photos.has(`vessel:${vid}`),
      },
    };
  });

  router.add('POST', '/api/person/photo', (ctx) => {
    const uid = ctx.user!.uid;
    community.photos.set(`person:${uid}`, takePhoto(ctx));
    state.docs.merge(`users/${uid}`, { socialPhotoKey: `person/${uid}/${state.now()}` });
    return { json: { ok: true } };
  });

  /** Whether `viewer` is crew of a vessel that `person` is a friend of. */
  const crewOfAFriendVessel = (viewer: string, person: string): boolean => {
    for (const [path] of state.docs.entries()) {
      const m = /^vehicles\/([^/]+)\/friends\/([^/]+)$/.exec(path);
      if (m && m[2] === person && accessTo(m[1], viewer).member) return true;
    }
    return false;
  };

  router.add('GET', '/api/person/photo', (ctx) => {
    const person = ctx.query.get('uid') ?? '';
    const viewer = ctx.user!.uid;
    if (person === '') throw refuse.badRequest('uid is required.', { field: 'uid' });
    if (person !== viewer && !crewOfAFriendVessel(viewer, person)) throw refuse.denied('Only people connected to them can see their photo.');
    const photo = community.photos.get(`person:${person}`);
    if (!photo) throw refuse.notFound('No photo.');
    return { bytes: photo.bytes, contentType: photo.contentType };
  });

  // ---- Pairing codes ---------------------------------------------------------------------

  const issueCode = (key: string, base: Omit<PairingCodeRecord, 'code' | 'token' | 'expiresAt'>, rotate: boolean) => {
    const now = state.now();
    let record = community.pairingCodes.get(key);
    if (!record || rotate || record.expiresAt <= now) {
      record = { ...base, code: randomFrom(CODE_CHARS, 4), token: randomFrom(TOKEN_CHARS, 22), expiresAt: now + PAIRING_CODE_MS };
      community.pairingCodes.set(key, record);
    }
    return { json: { code: record.code, pairUrl: `${community.appOrigin}/?pair=${record.token}`, expiresAt: record.expiresAt } };
  };

  router.add('POST', '/api/friends/pairing-code', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    needs(crewOf(vid, user!.uid), 'add_friend');
    writable(vid);
    return issueCode(`vessel:${vid}`, { kind: 'vessel', vid, uid: user!.uid }, b.rotate === true);
  });

  router.add('POST', '/api/person/pairing-code', ({ body, user }) => {
    const b = requireObject(body);
    return issueCode(`person:${user!.uid}`, { kind: 'person', vid: null, uid: user!.uid }, b.rotate === true);
  });

  // ---- Status page -----------------------------------------------------------------------

  const pageUrl = (token: string) => `https://${community.shareHost}/v/${token}`;

  const statusAnswer = (vid: string) => {
    const page = state.docs.get(statusPath(vid));
    if (!page) return { json: { token: null, url: null, audiences: {} } };
    return { json: { token: page.token, url: pageUrl(String(page.token)), audiences: page.audiences ?? {} } };
  };

  const checkAudiences = (raw: unknown): Doc => {
    const a = requireObject(raw, 'audiences');
    const out: Doc = {};
    for (const [field, row] of Object.entries(a)) {
      if (!['position', 'lastSeen', 'name', 'photo'].includes(field) || !isRecord(row)) throw refuse.badRequest(`Unknown field ${field}.`, { field });
      const cells: Doc = {};
      for (const [aud, on] of Object.entries(row)) {
        if (!['friends', 'marina', 'public'].includes(aud) || typeof on !== 'boolean') throw refuse.badRequest(`Unknown audience ${aud}.`, { field });
        cells[aud] = on;
      }
      out[field] = cells;
    }
    return out;
  };

  router.add('GET', '/api/vessel/status-page', (ctx) => {
    const vid = vidParam(ctx);
    crewOf(vid, ctx.user!.uid);
    return statusAnswer(vid);
  });

  router.add('PUT', '/api/vessel/status-page', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    ownerOrCoowner(vid, user!.uid);
    writable(vid);
    const audiences = checkAudiences(b.audiences);
    const before = state.docs.get(statusPath(vid));
    state.docs.set(statusPath(vid), { token: before?.token ?? randomFrom(BASE32, 32), audiences, updatedAt: state.now() });
    return statusAnswer(vid);
  });

  router.add('POST', '/api/vessel/status-page/reset', ({ body, user }) => {
    const vid = requireText(requireObject(body).vid, 'vid', 200);
    ownerOrCoowner(vid, user!.uid);
    writable(vid);
    const before = state.docs.get(statusPath(vid)) ?? {};
    state.docs.set(statusPath(vid), { ...before, token: randomFrom(BASE32, 32), updatedAt: state.now() });
    return statusAnswer(vid);
  });

  router.add('POST', '/api/vessel/status-page/view-ticket', ({ body }) => {
    const token = requireText(requireObject(body).token, 'token', 64);
    for (const [path, page] of state.docs.entries()) {
      const m = /^statusPages\/([^/]+)$/.exec(path);
      if (!m || page.token !== token) continue;
      const ticket = randomFrom(BASE32, 32);
      const expiresAt = state.now() + VIEW_TICKET_MS;
      community.viewTickets.set(ticket, { vid: m[1], expiresAt });
      return { json: { ticket, expiresAt, url: `https://${community.shareHost}/s/${ticket}` } };
    }
    throw refuse.notFound('That status page link no longer works.');
  });

  return community;
}
