// What a vessel does inside a marina or a dock, under /api/docks/: the board (posts, notices,
// removals), event RSVPs, slips, docks (start, join by code, invite, the empty docks and
// restarting one), arrival announcements, the place's position, sharing alarms with a
// marina's staff, and leaving. With it the staff hand tests use in place of a marina's staff
// (`FakeCloudPlace`, and with `control` the /__fake/place/ routes): notices, urgent notices,
// marine warnings, events, arrivals and departures, marina alarms and their acknowledgement.
//
// As the cloud decides it: the calling account must be crew of `vid` and `vid` a member of the
// place; notices, removing others' posts, slips, dock codes and `locate` need a vessel that
// administers the place; alarm sharing needs the vessel's owner or a co-owner; a marina is not
// left while the vessel is in one of its docks; an RSVP brings 0 to 20 people and never more
// than the places left; only an empty dock without staff or a hold is restarted. Arrivals and
// departures are posted only for vessels whose presence says `announce`, marina alarms only
// in categories the vessel shares. Members come and go through the marina base
// (`FakeCloudMarinas`), which keeps each place's participants and group thread.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { isRecord, type Doc, type DocumentStore } from '../documents';
import { CloudError, refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';
import type { FakeCloudMarinas } from './marinas';

export type FakePlaceKind = 'marina' | 'dock';

/** The categories a marina's staff may be told of. */
export const FAKE_MARINA_WATCH_CATEGORIES = ['flood', 'shore_power', 'battery', 'security', 'security_zone', 'anchor', 'health', 'presence'];

const RSVP_MAX_PEOPLE = 20;
const POST_MAX = 1000;
const SLIP_MAX = 24;
const DOCK_LABEL_MAX = 40;
const CODE_CHARS = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

const collectionOf = (kind: FakePlaceKind) => (kind === 'marina' ? 'marinas' : 'docks');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

function randomFrom(alphabet: string, length: number): string {
  const bytes = randomBytes(length);
  let out = '';
  for (let i = 0; i < length; i++) out += alphabet[bytes[i] % alphabet.length];
  return out;
}

/**
 * Read rule for the documents inside a place, or null for a path this file does not rule:
 * the place and its posts and events for its participants; a vessel's presence, RSVPs and
 * marina alarms for that vessel's crew and the staff.
 */
export function placeMayRead(store: DocumentStore, path: string, uid: string): boolean | null {
  const seg = path.split('/');
  if ((seg[0] !== 'marinas' && seg[0] !== 'docks') || !seg[1]) return null;
  const place = store.get(`${seg[0]}/${seg[1]}`);
  if (!place) return false;
  const participant = texts(place.participants).includes(uid);
  const staff = texts(place.facilityUids).includes(uid);
  const crewOrStaff = (vid: unknown) => staff || (typeof vid === 'string' && vesselAccess(store.get(`vehicles/${vid}`), uid).member);
  if (seg.length === 2) return participant;
  const sub = seg[2];
  if (sub === 'posts' && seg.length === 4) return participant;
  if (sub === 'events' && seg.length === 4) return participant;
  if (sub === 'events' && seg.length === 6 && seg[4] === 'rsvps') return participant && crewOrStaff(seg[5]);
  if (sub === 'presence' && seg.length === 4) return participant && crewOrStaff(seg[3]);
  if (sub === 'alarms' && seg.length === 4) return crewOrStaff(store.get(path)?.vid);
  return null;
}

export interface StaffPost {
  body: string;
  urgent?: boolean;
  pinned?: boolean;
  /** The staff member's name shown as the author. */
  byName?: string;
}

export interface StaffEvent {
  title: string;
  body?: string;
  kind?: string;
  startAt: number;
  endAt?: number;
  allDay?: boolean;
  location?: string;
  rsvp?: boolean;
  capacity?: number;
}

export class FakeCloudPlace {
  /** An older server: grant answers (and stored grants) carry no `shareDeviceHealth`. */
  dropDeviceHealth = false;

  constructor(private readonly state: FakeCloudState) {}

  private get docs(): DocumentStore {
    return this.state.docs;
  }

  private writePost(kind: FakePlaceKind, id: string, fields: Doc): string {
    const postId = 'p_' + randomBytes(6).toString('hex');
    this.docs.set(`${collectionOf(kind)}/${id}/posts/${postId}`, { createdAt: this.state.now(), ...fields });
    return postId;
  }

  /** A notice (urgent or pinned when asked) from the place's staff. */
  postNotice(kind: FakePlaceKind, id: string, n: StaffPost): string {
    return this.writePost(kind, id, {
      kind: 'notice',
      body: n.body,
      authorUid: texts(this.docs.get(`${collectionOf(kind)}/${id}`)?.facilityUids)[0] ?? 'staff',
      authorVehicleId: '',
      vesselName: '',
      userName: n.byName ?? 'Staff',
      ...(n.urgent ? { urgent: true } : {}),
      ...(n.pinned ? { pinned: true } : {}),
    });
  }

  /** A marine warning on the board. */
  postWarning(kind: FakePlaceKind, id: string, body: string): string {
    return this.writePost(kind, id, { kind: 'weather', body, authorUid: 'staff', userName: 'Marine warnings' });
  }

  /** A marina event and its post on the board; answers the event id. */
  postEvent(marinaId: string, e: StaffEvent): string {
    const eventId = 'ev_' + randomBytes(6).toString('hex');
    const postId = this.writePost('marina', marinaId, {
      kind: 'event',
      body: e.title,
      authorUid: 'staff',
      userName: 'Staff',
      eventId,
      eventStartAt: e.startAt,
      eventEndAt: e.endAt ?? 0,
      eventAllDay: e.allDay === true,
      eventRsvp: e.rsvp === true,
    });
    this.docs.set(`marinas/${marinaId}/events/${eventId}`, {
      title: e.title,
      body: e.body ?? '',
      kind: e.kind ?? 'social',
      startAt: e.startAt,
      endAt: e.endAt ?? 0,
      allDay: e.allDay === true,
      location: e.location ?? '',
      rsvp: e.rsvp === true,
      capacity: e.capacity ?? 0,
      rsvpVessels: 0,
      rsvpHeadcount: 0,
      postId,
    });
    return eventId;
  }

  /** The vessel's arrival or departure, posted only when it announces them; answers the post id or null. */
  postMovement(kind: FakePlaceKind, id: string, vid: string, movement: 'arrival' | 'departure'): string | null {
    if (this.docs.get(`${collectionOf(kind)}/${id}/presence/${vid}`)?.announce !== true) return null;
    const place = this.docs.get(`${collectionOf(kind)}/${id}`);
    const names = isRecord(place?.names) ? place.names : {};
    const name = typeof names[vid] === 'string' ? (names[vid] as string) : vid;
    return this.writePost(kind, id, {
      kind: movement,
      body: movement === 'arrival' ? `${name} arrived` : `${name} left`,
      authorVehicleId: vid,
      authorUid: 'system',
      vesselName: name,
    });
  }

  /** Raises a marina alarm of the vessel, only in a category the vessel shares; answers its id or null. */
  raiseAlarm(marinaId: string, vid: string, category: string, headline: string): string | null {
    const grant = this.docs.get(`vehicles/${vid}/marinaWatch/${marinaId}`);
    if (!grant || !texts(grant.categories).includes(category)) return null;
    const alarmId = 'al_' + randomBytes(6).toString('hex');
    this.docs.set(`marinas/${marinaId}/alarms/${alarmId}`, { vid, category, headline, at: this.state.now(), state: 'open' });
    return alarmId;
  }

  /** The staff acknowledge a marina alarm with a note. */
  acknowledgeAlarm(marinaId: string, alarmId: string, note: string, byName = 'Staff', resolved = false): void {
    const path = `marinas/${marinaId}/alarms/${alarmId}`;
    if (!this.docs.get(path)) throw new Error(`no alarm ${path}`);
    this.docs.merge(path, { state: resolved ? 'resolved' : 'acknowledged', ackAt: this.state.now(), ackNote: note, ackByName: byName });
  }
}

interface Caller {
  uid: string;
  vid: string;
}

function placeKindOf(v: unknown): FakePlaceKind {
  if (v === 'marina' || v === 'dock') return v;
  throw refuse.badRequest('placeKind must be marina or dock.', { field: 'placeKind' });
}

export function addPlaceRoutes(router: Router, state: FakeCloudState, marinas: FakeCloudMarinas): FakeCloudPlace {
  const docs = state.docs;
  const hand = new FakeCloudPlace(state);

  /** The caller's vessel: `vid` must be one the account is crew of. */
  function caller(ctx: RequestContext, b: Record<string, unknown>): Caller {
    const vid = requireText(b.vid, 'vid', 200);
    if (!vesselAccess(docs.get(`vehicles/${vid}`), ctx.user!.uid).member) throw refuse.denied('You are not crew of that vessel.');
    return { uid: ctx.user!.uid, vid };
  }

  function placeOf(kind: FakePlaceKind, id: unknown): { id: string; doc: Doc } {
    const placeId = requireText(id, kind === 'marina' ? 'marinaId' : 'dockId', 200);
    const doc = docs.get(`${collectionOf(kind)}/${placeId}`);
    if (!doc) throw refuse.notFound(kind === 'marina' ? 'No such marina.' : 'No such dock.');
    return { id: placeId, doc };
  }

  function memberPlace(c: Caller, kind: FakePlaceKind, id: unknown): { id: string; doc: Doc; admin: boolean } {
    const p = placeOf(kind, id);
    if (!texts(p.doc.vehicleIds).includes(c.vid)) throw new CloudError(403, 'not_a_member', 'This vessel is not part of that place.');
    return { ...p, admin: texts(p.doc.adminVids).includes(c.vid) };
  }

  const placeIdField = (b: Record<string, unknown>, kind: FakePlaceKind) => (kind === 'marina' ? b.marinaId : b.dockId);
  const notAdmin = () => new CloudError(403, 'not_admin', 'Only the place’s administrators can do that.');

  function docksOfMarina(marinaId: string): { id: string; doc: Doc }[] {
    return docs
      .query({ collection: 'docks', where: [['marinaId', '==', marinaId]], orderBy: null, limit: null })
      .map((r) => ({ id: r.path.slice('docks/'.length), doc: r.data }));
  }

  const dockOfVessel = (marinaId: string, vid: string) => docksOfMarina(marinaId).find((d) => texts(d.doc.vehicleIds).includes(vid)) ?? null;

  function vesselName(vid: string): string {
    const v = docs.get(`vehicles/${vid}`);
    return typeof v?.name === 'string' ? v.name : '';
  }

  function addMember(kind: FakePlaceKind, id: string, vid: string, admin: boolean): void {
    marinas.addVessel(kind, id, vid);
    if (admin) marinas.updatePlace(kind, id, { adminVids: [...new Set([...texts(marinas.place(kind, id)?.adminVids), vid])] });
  }

  function removeMember(kind: FakePlaceKind, id: string, vid: string): void {
    marinas.removeVessel(kind, id, vid);
    docs.delete(`${collectionOf(kind)}/${id}/presence/${vid}`);
  }

  router.add('POST', '/api/docks/post', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const kind = placeKindOf(b.placeKind);
    const p = memberPlace(c, kind, placeIdField(b, kind));
    if (b.kind !== 'post' && b.kind !== 'notice') throw refuse.badRequest('kind must be post or notice.', { field: 'kind' });
    if (b.kind === 'notice' && !p.admin) throw notAdmin();
    const body = typeof b.body === 'string' ? b.body.trim() : '';
    if (body === '' || body.length > POST_MAX) throw refuse.badRequest(`A post is 1 to ${POST_MAX} characters.`, { field: 'body' });
    const user = docs.get(`users/${c.uid}`);
    const names = isRecord(p.doc.names) ? p.doc.names : {};
    const postId = 'p_' + randomBytes(6).toString('hex');
    docs.set(`${collectionOf(kind)}/${p.id}/posts/${postId}`, {
      kind: b.kind,
      body,
      authorVehicleId: c.vid,
      authorUid: c.uid,
      vesselName: typeof names[c.vid] === 'string' ? names[c.vid] : vesselName(c.vid),
      userName: typeof user?.messagingName === 'string' ? user.messagingName : '',
      createdAt: state.now(),
    });
    return { json: { ok: true, postId } };
  });

  router.add('POST', '/api/docks/post-remove', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const kind = placeKindOf(b.placeKind);
    const p = memberPlace(c, kind, placeIdField(b, kind));
    const postId = requireText(b.postId, 'postId', 200);
    const path = `${collectionOf(kind)}/${p.id}/posts/${postId}`;
    const post = docs.get(path);
    if (!post) throw refuse.notFound('No such post.');
    if (!p.admin && post.authorVehicleId !== c.vid) throw new CloudError(403, 'not_yours', 'Only its vessel or an administrator can remove that post.');
    docs.delete(path);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/docks/events/rsvp', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const p = memberPlace(c, 'marina', b.marinaId);
    const eventId = requireText(b.eventId, 'eventId', 200);
    const eventPath = `marinas/${p.id}/events/${eventId}`;
    const event = docs.get(eventPath);
    if (!event) throw refuse.notFound('No such event.');
    const headcount = b.headcount;
    if (typeof headcount !== 'number' || !Number.isInteger(headcount) || headcount < 0 || headcount > RSVP_MAX_PEOPLE) {
      throw refuse.badRequest(`An RSVP brings 0 to ${RSVP_MAX_PEOPLE} people.`, { field: 'headcount' });
    }
    if (event.rsvp !== true) throw new CloudError(409, 'no_rsvp', 'This event takes no RSVPs.');
    if (typeof event.cancelledAt === 'number' && event.cancelledAt > 0) throw new CloudError(409, 'event_cancelled', 'This event was cancelled.');
    const startAt = typeof event.startAt === 'number' ? event.startAt : 0;
    const endAt = typeof event.endAt === 'number' && event.endAt > 0 ? event.endAt : event.allDay === true ? startAt + 86_400_000 : startAt;
    if (endAt <= state.now()) throw new CloudError(409, 'event_over', 'RSVPs are closed.');
    const rsvpPath = `${eventPath}/rsvps/${c.vid}`;
    const mine = docs.get(rsvpPath);
    const before = typeof mine?.headcount === 'number' ? mine.headcount : 0;
    const all = typeof event.rsvpHeadcount === 'number' ? event.rsvpHeadcount : 0;
    const capacity = typeof event.capacity === 'number' ? event.capacity : 0;
    if (capacity > 0 && headcount > before && all - before + headcount > capacity) {
      throw new CloudError(409, 'event_full', 'Not enough places left.');
    }
    const vessels = typeof event.rsvpVessels === 'number' ? event.rsvpVessels : 0;
    if (headcount === 0) docs.delete(rsvpPath);
    else docs.set(rsvpPath, { vid: c.vid, headcount, updatedAt: state.now() });
    docs.merge(eventPath, {
      rsvpHeadcount: all - before + headcount,
      rsvpVessels: vessels + (headcount > 0 ? 1 : 0) - (before > 0 ? 1 : 0),
    });
    return { json: { ok: true, headcount } };
  });

  router.add('POST', '/api/docks/slip', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const p = memberPlace(c, 'dock', b.dockId);
    if (!p.admin) throw notAdmin();
    const vehicleId = requireText(b.vehicleId, 'vehicleId', 200);
    if (!texts(p.doc.vehicleIds).includes(vehicleId)) throw refuse.notFound('That vessel is not on this dock.');
    const slip = typeof b.slip === 'string' ? b.slip.trim() : '';
    if (slip.length > SLIP_MAX) throw refuse.badRequest(`A slip is at most ${SLIP_MAX} characters.`, { field: 'slip' });
    const slips = isRecord(p.doc.slips) ? { ...p.doc.slips } : {};
    if (slip === '') delete slips[vehicleId];
    else slips[vehicleId] = slip;
    marinas.updatePlace('dock', p.id, { slips });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/docks/create', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const m = memberPlace(c, 'marina', b.marinaId);
    const label = typeof b.dockLabel === 'string' ? b.dockLabel.trim() : '';
    if (label === '' || label.length > DOCK_LABEL_MAX) throw refuse.badRequest(`A dock's name is 1 to ${DOCK_LABEL_MAX} characters.`, { field: 'dockLabel' });
    if (dockOfVessel(m.id, c.vid)) throw new CloudError(409, 'already_in_dock', 'This vessel already has a dock in this marina.');
    const dockId = 'd_' + randomBytes(6).toString('hex');
    marinas.addDock({ id: dockId, marinaId: m.id, dockLabel: label, vehicleIds: [c.vid], adminVids: [c.vid], extra: { createdAt: state.now() } });
    return { json: { ok: true, dockId } };
  });

  router.add('POST', '/api/docks/invite', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const p = memberPlace(c, 'dock', b.dockId);
    if (!p.admin) throw notAdmin();
    let code = marinas.dockCode(p.id);
    if (!code) {
      code = randomFrom(CODE_CHARS, 5);
      marinas.setDockCode(p.id, code);
    }
    return { json: { ok: true, code } };
  });

  router.add('POST', '/api/docks/join', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const code = typeof b.code === 'string' ? b.code.trim().toUpperCase() : '';
    const dockId = code === '' ? undefined : docs.paths().map((path) => path.split('/')).find((seg) => seg.length === 2 && seg[0] === 'docks' && marinas.dockCode(seg[1]) === code)?.[1];
    const dock = dockId ? docs.get(`docks/${dockId}`) : undefined;
    if (!dockId || !dock) throw new CloudError(404, 'invalid_code', 'That code does not open any dock.');
    const marinaId = String(dock.marinaId ?? '');
    memberPlace(c, 'marina', marinaId);
    if (texts(dock.vehicleIds).includes(c.vid)) return { json: { ok: true, dockId } };
    if (dockOfVessel(marinaId, c.vid)) throw new CloudError(409, 'already_in_dock', 'This vessel already has a dock in this marina.');
    addMember('dock', dockId, c.vid, false);
    return { json: { ok: true, dockId } };
  });

  function dockSummary(id: string, doc: Doc) {
    const vessels = texts(doc.vehicleIds).length;
    const staffed = texts(doc.facilityUids).length > 0;
    const held = doc.held === true;
    return { dockId: id, name: String(doc.dockLabel ?? ''), restartable: vessels === 0 && !staffed && !held, vessels, staffed, held };
  }

  router.add('GET', '/api/docks/marinas/empty-docks', (ctx) => {
    const c = caller(ctx, { vid: ctx.query.get('vid') ?? '' });
    const m = memberPlace(c, 'marina', ctx.query.get('marinaId') ?? '');
    return { json: { ok: true, docks: docksOfMarina(m.id).map((d) => dockSummary(d.id, d.doc)).filter((d) => d.vessels === 0) } };
  });

  router.add('POST', '/api/docks/restart', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const d = placeOf('dock', b.dockId);
    const marinaId = String(d.doc.marinaId ?? '');
    memberPlace(c, 'marina', marinaId);
    if (!dockSummary(d.id, d.doc).restartable) throw new CloudError(409, 'dock_not_restartable', 'Only an empty dock without staff can be restarted.');
    if (dockOfVessel(marinaId, c.vid)) throw new CloudError(409, 'already_in_dock', 'This vessel already has a dock in this marina.');
    addMember('dock', d.id, c.vid, true);
    return { json: { ok: true, name: String(d.doc.dockLabel ?? '') } };
  });

  router.add('POST', '/api/docks/announce', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const kind = placeKindOf(b.placeKind);
    const p = memberPlace(c, kind, placeIdField(b, kind));
    if (typeof b.on !== 'boolean') throw refuse.badRequest('on must be true or false.', { field: 'on' });
    docs.set(`${collectionOf(kind)}/${p.id}/presence/${c.vid}`, { vid: c.vid, announce: b.on, updatedAt: state.now() });
    return { json: { ok: true, announce: b.on } };
  });

  router.add('POST', '/api/docks/locate', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const kind = placeKindOf(b.placeKind);
    const p = memberPlace(c, kind, placeIdField(b, kind));
    if (!p.admin) throw notAdmin();
    const { lat, lon, radiusM } = b;
    if (typeof lat !== 'number' || typeof lon !== 'number' || !Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) {
      throw refuse.badRequest('That position is not valid.', { field: 'lat' });
    }
    marinas.updatePlace(kind, p.id, { lat, lon, radiusM: typeof radiusM === 'number' && radiusM > 0 ? radiusM : 400 });
    return { json: { ok: true } };
  });

  function sharingCaller(ctx: RequestContext, b: Record<string, unknown>): Caller {
    const c = caller(ctx, b);
    const access = vesselAccess(docs.get(`vehicles/${c.vid}`), c.uid);
    if (!access.owner && access.role !== 'coowner') throw refuse.role('Only the vessel’s owner or a co-owner can change this.');
    return c;
  }

  router.add('POST', '/api/docks/watch/grant', (ctx) => {
    const b = requireObject(ctx.body);
    const c = sharingCaller(ctx, b);
    const m = memberPlace(c, 'marina', b.marinaId);
    const asked = texts(b.categories);
    const outside = asked.filter((x) => !FAKE_MARINA_WATCH_CATEGORIES.includes(x));
    if (outside.length > 0) throw refuse.badRequest(`These alarms cannot be shared: ${outside.join(', ')}.`, { field: 'categories' });
    const categories = FAKE_MARINA_WATCH_CATEGORIES.filter((x) => asked.includes(x));
    if (categories.length === 0) throw refuse.badRequest('Share at least one category.', { field: 'categories' });
    const path = `vehicles/${c.vid}/marinaWatch/${m.id}`;
    const old = docs.get(path);
    const shareDeviceHealth =
      typeof b.shareDeviceHealth === 'boolean' ? b.shareDeviceHealth : old?.shareDeviceHealth === true;
    const now = state.now();
    const grant: Doc = {
      marinaId: m.id,
      marinaName: String(m.doc.name ?? ''),
      categories,
      grantedBy: typeof old?.grantedBy === 'string' ? old.grantedBy : c.uid,
      grantedAt: typeof old?.grantedAt === 'number' ? old.grantedAt : now,
      updatedAt: now,
    };
    if (!hand.dropDeviceHealth) grant.shareDeviceHealth = shareDeviceHealth;
    docs.set(path, grant);
    return { json: hand.dropDeviceHealth ? { ok: true, categories } : { ok: true, categories, shareDeviceHealth } };
  });

  router.add('POST', '/api/docks/watch/revoke', (ctx) => {
    const b = requireObject(ctx.body);
    const c = sharingCaller(ctx, b);
    const marinaId = requireText(b.marinaId, 'marinaId', 200);
    docs.delete(`vehicles/${c.vid}/marinaWatch/${marinaId}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/docks/marinas/leave', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const m = memberPlace(c, 'marina', b.marinaId);
    const dock = dockOfVessel(m.id, c.vid);
    if (dock) throw new CloudError(409, 'in_dock', `Leave ${String(dock.doc.dockLabel ?? 'your dock')} first.`);
    removeMember('marina', m.id, c.vid);
    docs.delete(`vehicles/${c.vid}/marinaWatch/${m.id}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/docks/leave', (ctx) => {
    const b = requireObject(ctx.body);
    const c = caller(ctx, b);
    const d = memberPlace(c, 'dock', b.dockId);
    removeMember('dock', d.id, c.vid);
    return { json: { ok: true } };
  });

  return hand;
}

/** POST /__fake/place/<action>: the staff hand for tests in another process. */
export function addPlaceControlRoutes(router: Router, hand: FakeCloudPlace): void {
  const open = { auth: false };
  const kindOf = (b: Record<string, unknown>): FakePlaceKind => (b.placeKind === 'dock' ? 'dock' : 'marina');
  const id = (b: Record<string, unknown>) => requireText(b.placeId ?? b.marinaId, 'placeId', 200);

  router.add('POST', '/__fake/place/notice', ({ body }) => {
    const b = requireObject(body);
    const postId = hand.postNotice(kindOf(b), id(b), { body: String(b.body ?? ''), urgent: b.urgent === true, pinned: b.pinned === true, byName: typeof b.byName === 'string' ? b.byName : undefined });
    return { json: { ok: true, postId } };
  }, open);
  router.add('POST', '/__fake/place/warning', ({ body }) => {
    const b = requireObject(body);
    return { json: { ok: true, postId: hand.postWarning(kindOf(b), id(b), String(b.body ?? '')) } };
  }, open);
  router.add('POST', '/__fake/place/event', ({ body }) => {
    const b = requireObject(body);
    const event = requireObject(b.event, 'event') as unknown as StaffEvent;
    return { json: { ok: true, eventId: hand.postEvent(id(b), event) } };
  }, open);
  router.add('POST', '/__fake/place/movement', ({ body }) => {
    const b = requireObject(body);
    const movement = b.movement === 'departure' ? 'departure' : 'arrival';
    return { json: { ok: true, postId: hand.postMovement(kindOf(b), id(b), requireText(b.vid, 'vid', 200), movement) } };
  }, open);
  router.add('POST', '/__fake/place/alarm', ({ body }) => {
    const b = requireObject(body);
    return { json: { ok: true, alarmId: hand.raiseAlarm(id(b), requireText(b.vid, 'vid', 200), String(b.category ?? ''), String(b.headline ?? '')) } };
  }, open);
  router.add('POST', '/__fake/place/ack', ({ body }) => {
    const b = requireObject(body);
    hand.acknowledgeAlarm(id(b), requireText(b.alarmId, 'alarmId', 200), String(b.note ?? ''), typeof b.byName === 'string' ? b.byName : undefined, b.resolved === true);
    return { json: { ok: true } };
  }, open);
  router.add('POST', '/__fake/place/older-server', ({ body }) => {
    hand.dropDeviceHealth = requireObject(body).on === true;
    return { json: { ok: true } };
  }, open);
}
