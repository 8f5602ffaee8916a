// The marina network: marinas and docks (documents `marinas/<id>`, `docks/<id>`), their
// group threads (`messageThreads/group_marina_<id>`, `group_dock_<id>`), search (GET
// /api/marinas/search), joining (POST /api/docks/marinas/join by id or by code), marina
// requests (POST /api/docks/marinas/request, GET /api/docks/marinas/my-requests) and the
// network's stations and Home Stations (/api/network/…).
//
// As the cloud keeps it: a place's `participants` are the crews of its member vessels
// (owner, allowed users and members of each) plus its `facilityUids`, recomputed whenever
// the fake changes the place; the group thread carries the same participants. Only listed
// marinas can be joined by id (403 `marina_not_listed` otherwise); a code is the marina's
// own, compared without regard to case. A marina's code and whether it is listed are kept
// apart from the document, which every participant reads. A request names a marina not
// listed yet: one already listed answers 409 `marina_listed`, the same name twice while
// waiting `request_pending`, a fourth waiting request `too_many_pending`. Stations may be
// private (left out of a marina's list, 403 `station_private` when named); a vessel's Home
// Station is changed only by its owner or a co-owner.
//
// A server from before a marina call answers 404 "Unknown route": every path under the
// marina prefixes that no route serves answers so, and `UNKNOWN_ROUTE_FAULT` makes a served
// path answer so through the fault hook.

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, type Router } from '../http';
import type { FakeCloudState } from '../state';

export const MISSING_ROUTE_PREFIXES: readonly string[] = Object.freeze(['/api/docks/', '/api/marinas/', '/api/network/']);

/** The refusal of a server that does not know the call. */
export const UNKNOWN_ROUTE_ERROR = 'Unknown route';

/** For `cloud.fail({ path, ...UNKNOWN_ROUTE_FAULT })`: a served path answers as unknown. */
export const UNKNOWN_ROUTE_FAULT = Object.freeze({ status: 404, json: Object.freeze({ code: 'not_found', error: UNKNOWN_ROUTE_ERROR }) });

/** Whether an unserved path answers "Unknown route" (instead of the fake's own 404). */
export function isMarinaServicePath(path: string): boolean {
  return MISSING_ROUTE_PREFIXES.some((p) => path.startsWith(p));
}

export const missingRoute = () => new CloudError(404, 'not_found', UNKNOWN_ROUTE_ERROR);

export type PlaceKind = 'marina' | 'dock';

export interface FakeMarinaRequest {
  requestId: string;
  vid: string;
  status: 'pending' | 'added' | 'declined';
  name: string;
  city?: string;
  region?: string;
  country?: string;
  marinaId?: string;
  marinaName?: string;
  declineReason?: string;
  /** Every field the page sent. */
  sent: Doc;
}

export interface FakeStation {
  stationId: string;
  name: string;
  marinaId: string;
  marinaName?: string;
  private?: boolean;
}

/** Waiting requests a vessel may have at once. */
export const MAX_PENDING_REQUESTS = 3;

export interface MarinaSeed {
  id: string;
  name: string;
  /** The marina code a vessel joins with. */
  code?: string;
  /** Default true; an unlisted marina is refused to a join by id. */
  listed?: boolean;
  vehicleIds?: string[];
  adminVids?: string[];
  facilityUids?: string[];
  transientWelcome?: boolean;
  lat?: number;
  lon?: number;
  city?: string;
  region?: string;
  /** Any other fields of the document. */
  extra?: Doc;
}

export interface DockSeed {
  id: string;
  marinaId: string;
  dockLabel: string;
  code?: string;
  vehicleIds?: string[];
  adminVids?: string[];
  facilityUids?: string[];
  extra?: Doc;
}

const COLLECTION: Record<PlaceKind, string> = { marina: 'marinas', dock: 'docks' };

export const placePath = (kind: PlaceKind, id: string) => `${COLLECTION[kind]}/${id}`;
export const groupThreadId = (kind: PlaceKind, id: string) => `group_${kind}_${id}`;

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

/** The accounts with crew access to a vessel document. */
export function crewOf(vessel: Doc | undefined): string[] {
  if (!vessel) return [];
  const out = new Set<string>();
  if (typeof vessel.owner === 'string' && vessel.owner) out.add(vessel.owner);
  for (const uid of texts(vessel.allowedUsers)) out.add(uid);
  if (isRecord(vessel.members)) for (const uid of Object.keys(vessel.members)) out.add(uid);
  return [...out];
}

const normalCode = (code: string) => code.trim().toUpperCase();

export class FakeCloudMarinas {
  /** marina id → code and listing, kept out of the marina's document. */
  private readonly privateMarinas = new Map<string, { code?: string; listed: boolean }>();
  /** dock id → code. */
  private readonly dockCodes = new Map<string, string>();

  readonly requests: FakeMarinaRequest[] = [];
  readonly stations = new Map<string, FakeStation>();
  /** vid → station id. */
  readonly homeStations = new Map<string, string>();
  /** The search's credit line; null: none is sent. */
  attribution: string | null = null;
  private nextRequest = 1;

  constructor(private readonly state: FakeCloudState) {}

  reset(): void {
    this.privateMarinas.clear();
    this.dockCodes.clear();
    this.requests.length = 0;
    this.stations.clear();
    this.homeStations.clear();
    this.attribution = null;
    this.nextRequest = 1;
  }

  addStation(station: FakeStation): void {
    this.stations.set(station.stationId, { ...station });
  }

  /** Decides a waiting request as the reviewers would. */
  decideRequest(requestId: string, status: 'added' | 'declined', extra: { marinaId?: string; declineReason?: string } = {}): void {
    const r = this.requests.find((x) => x.requestId === requestId);
    if (!r) throw new Error(`no request ${requestId}`);
    r.status = status;
    if (extra.marinaId) {
      r.marinaId = extra.marinaId;
      const name = this.place('marina', extra.marinaId)?.name;
      r.marinaName = typeof name === 'string' ? name : '';
    }
    if (extra.declineReason) r.declineReason = extra.declineReason;
  }

  /** Files a marina request as the service decides it. */
  fileRequest(vid: string, b: Doc): FakeMarinaRequest {
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (name.length < 3 || name.length > 60) throw refuse.badRequest('name must be 3 to 60 characters', { field: 'name' });
    const same = (a: string) => a.trim().toLowerCase() === name.toLowerCase();
    for (const [path, doc] of this.state.docs.entries()) {
      const [collection, id, ...rest] = path.split('/');
      if (collection === 'marinas' && rest.length === 0 && typeof doc.name === 'string' && same(doc.name) && this.isListed(id)) {
        throw new CloudError(409, 'marina_listed', 'marina_listed', { marinaId: id, marinaName: doc.name });
      }
    }
    const waiting = this.requests.filter((r) => r.vid === vid && r.status === 'pending');
    if (waiting.some((r) => same(r.name))) throw new CloudError(409, 'request_pending', 'request_pending');
    if (waiting.length >= MAX_PENDING_REQUESTS) {
      throw new CloudError(409, 'too_many_pending', `This vessel already has ${MAX_PENDING_REQUESTS} requests waiting for review.`);
    }
    const request: FakeMarinaRequest = { requestId: `mr_${this.nextRequest++}`, vid, status: 'pending', name, sent: { ...b } };
    for (const key of ['city', 'region', 'country'] as const) if (typeof b[key] === 'string') request[key] = b[key] as string;
    this.requests.push(request);
    return request;
  }

  search(text: string): Doc[] {
    const want = text.trim().toLowerCase();
    const out: Doc[] = [];
    for (const [path, doc] of this.state.docs.entries()) {
      const [collection, id, ...rest] = path.split('/');
      if (collection !== 'marinas' || rest.length > 0 || typeof doc.name !== 'string') continue;
      if (!doc.name.toLowerCase().includes(want)) continue;
      const hit: Doc = { marinaId: id, name: doc.name, vessels: texts(doc.vehicleIds).length };
      if (doc.transientWelcome === true) hit.transientWelcome = true;
      hit.origin = this.isListed(id) ? 'manual' : 'automation';
      out.push(hit);
    }
    return out;
  }

  /** Seeds a marina with its group thread; participants follow its vessels and staff. */
  addMarina(seed: MarinaSeed): void {
    const doc: Doc = {
      ...(seed.extra ?? {}),
      name: seed.name,
      vehicleIds: [...(seed.vehicleIds ?? [])],
      adminVids: [...(seed.adminVids ?? [])],
      facilityUids: [...(seed.facilityUids ?? [])],
    };
    if (seed.transientWelcome !== undefined) doc.transientWelcome = seed.transientWelcome;
    if (seed.lat !== undefined) doc.lat = seed.lat;
    if (seed.lon !== undefined) doc.lon = seed.lon;
    if (seed.city !== undefined) doc.city = seed.city;
    if (seed.region !== undefined) doc.region = seed.region;
    this.privateMarinas.set(seed.id, { code: seed.code, listed: seed.listed ?? true });
    this.writePlace('marina', seed.id, doc);
  }

  /** Seeds a dock of a marina with its group thread. */
  addDock(seed: DockSeed): void {
    const marina = this.state.docs.get(placePath('marina', seed.marinaId));
    const doc: Doc = {
      ...(seed.extra ?? {}),
      marinaId: seed.marinaId,
      marinaName: typeof marina?.name === 'string' ? marina.name : '',
      dockLabel: seed.dockLabel,
      vehicleIds: [...(seed.vehicleIds ?? [])],
      adminVids: [...(seed.adminVids ?? [])],
      facilityUids: [...(seed.facilityUids ?? [])],
    };
    if (seed.code) this.dockCodes.set(seed.id, normalCode(seed.code));
    this.writePlace('dock', seed.id, doc);
  }

  place(kind: PlaceKind, id: string): Doc | undefined {
    return this.state.docs.get(placePath(kind, id));
  }

  isListed(marinaId: string): boolean {
    return !!this.place('marina', marinaId) && (this.privateMarinas.get(marinaId)?.listed ?? true);
  }

  setListed(marinaId: string, listed: boolean): void {
    const entry = this.privateMarinas.get(marinaId) ?? { listed };
    this.privateMarinas.set(marinaId, { ...entry, listed });
  }

  /** The marina whose code this is, or null. */
  marinaByCode(code: string): string | null {
    const want = normalCode(code);
    if (want === '') return null;
    for (const [id, entry] of this.privateMarinas) {
      if (entry.code !== undefined && normalCode(entry.code) === want && this.place('marina', id)) return id;
    }
    return null;
  }

  dockCode(dockId: string): string | undefined {
    return this.dockCodes.get(dockId);
  }

  setDockCode(dockId: string, code: string): void {
    this.dockCodes.set(dockId, normalCode(code));
  }

  /** The places of that kind whose `vehicleIds` hold `vid`. */
  placesOf(kind: PlaceKind, vid: string): string[] {
    const out: string[] = [];
    for (const [path, doc] of this.state.docs.entries()) {
      const [collection, id, ...rest] = path.split('/');
      if (rest.length === 0 && collection === COLLECTION[kind] && texts(doc.vehicleIds).includes(vid)) out.push(id);
    }
    return out;
  }

  /** Whether `uid` is a participant of the place (crew of a member vessel, or its staff). */
  isParticipant(kind: PlaceKind, id: string, uid: string): boolean {
    return texts(this.place(kind, id)?.participants).includes(uid);
  }

  /** Whether `vid` administers the place. */
  isAdmin(kind: PlaceKind, id: string, vid: string): boolean {
    return texts(this.place(kind, id)?.adminVids).includes(vid);
  }

  isStaff(kind: PlaceKind, id: string, uid: string): boolean {
    return texts(this.place(kind, id)?.facilityUids).includes(uid);
  }

  addVessel(kind: PlaceKind, id: string, vid: string): void {
    const doc = this.place(kind, id);
    if (!doc) throw new Error(`no ${kind} ${id}`);
    const vehicleIds = texts(doc.vehicleIds);
    if (!vehicleIds.includes(vid)) vehicleIds.push(vid);
    this.writePlace(kind, id, { ...doc, vehicleIds });
  }

  /** Takes a vessel out of the place (and its slip and admin entries). */
  removeVessel(kind: PlaceKind, id: string, vid: string): void {
    const doc = this.place(kind, id);
    if (!doc) return;
    const slips = isRecord(doc.slips) ? { ...doc.slips } : undefined;
    if (slips) delete slips[vid];
    const next: Doc = {
      ...doc,
      vehicleIds: texts(doc.vehicleIds).filter((v) => v !== vid),
      adminVids: texts(doc.adminVids).filter((v) => v !== vid),
    };
    if (slips) next.slips = slips;
    this.writePlace(kind, id, next);
  }

  /** Changes fields of a place document; participants and the group thread follow. */
  updatePlace(kind: PlaceKind, id: string, fields: Doc): void {
    const doc = this.place(kind, id);
    if (!doc) throw new Error(`no ${kind} ${id}`);
    this.writePlace(kind, id, { ...doc, ...fields });
  }

  /** Recomputes the participants of every place that holds `vid` (after its crew changed). */
  refreshVessel(vid: string): void {
    for (const kind of ['marina', 'dock'] as const) {
      for (const id of this.placesOf(kind, vid)) this.writePlace(kind, id, this.place(kind, id)!);
    }
  }

  participantsOf(doc: Doc): string[] {
    const out = new Set<string>();
    for (const vid of texts(doc.vehicleIds)) for (const uid of crewOf(this.state.docs.get(`vehicles/${vid}`))) out.add(uid);
    for (const uid of texts(doc.facilityUids)) out.add(uid);
    return [...out].sort();
  }

  private writePlace(kind: PlaceKind, id: string, doc: Doc): void {
    const participants = this.participantsOf(doc);
    const names = { ...(isRecord(doc.names) ? doc.names : {}) };
    for (const vid of texts(doc.vehicleIds)) {
      const name = this.state.docs.get(`vehicles/${vid}`)?.name;
      if (typeof name === 'string' && name !== '' && typeof names[vid] !== 'string') names[vid] = name;
    }
    this.state.docs.set(placePath(kind, id), { ...doc, names, participants });
    const threadPath = `messageThreads/${groupThreadId(kind, id)}`;
    const thread = this.state.docs.get(threadPath);
    const title = kind === 'marina' ? doc.name : doc.dockLabel;
    this.state.docs.set(threadPath, {
      lastMessageAt: 0,
      ...(thread ?? {}),
      kind: 'group',
      title: typeof title === 'string' ? title : '',
      vehicleIds: texts(doc.vehicleIds),
      names,
      participants,
    });
  }
}

export function addMarinaRoutes(router: Router, state: FakeCloudState): FakeCloudMarinas {
  const marinas = new FakeCloudMarinas(state);

  /** The vessel named in a body or query, when the caller is of its crew. */
  const crewVessel = (uid: string, vid: unknown): string => {
    if (typeof vid !== 'string' || vid === '') throw refuse.badRequest('missing or invalid vid', { field: 'vid' });
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), uid).member) throw refuse.denied('You are not crew of that vessel.');
    return vid;
  };

  router.add('POST', '/api/docks/marinas/join', ({ body, user }) => {
    const b = requireObject(body);
    const vid = crewVessel(user!.uid, b.vid);
    let marinaId: string;
    if (typeof b.code === 'string') {
      const found = marinas.marinaByCode(b.code);
      if (!found) throw new CloudError(404, 'invalid_code', 'No marina has that code.');
      marinaId = found;
    } else if (typeof b.marinaId === 'string' && b.marinaId !== '') {
      if (!marinas.place('marina', b.marinaId)) throw new CloudError(404, 'not_found', 'No such marina.');
      if (!marinas.isListed(b.marinaId)) throw new CloudError(403, 'marina_not_listed', 'marina_not_listed');
      marinaId = b.marinaId;
    } else {
      throw refuse.badRequest('missing or invalid marinaId', { field: 'marinaId' });
    }
    marinas.addVessel('marina', marinaId, vid);
    const name = marinas.place('marina', marinaId)?.name;
    return { json: { ok: true, marinaId, name: typeof name === 'string' ? name : '' } };
  });

  router.add('GET', '/api/marinas/search', ({ query }) => {
    const text = (query.get('q') ?? '').trim();
    if (text.length < 3) throw refuse.badRequest('q must be at least 3 characters', { field: 'q' });
    const json: Doc = { results: marinas.search(text) };
    if (marinas.attribution !== null) json.attribution = marinas.attribution;
    return { json };
  });

  router.add('POST', '/api/docks/marinas/request', ({ body, user }) => {
    const b = requireObject(body);
    const vid = crewVessel(user!.uid, b.vid);
    const { vid: _vid, ...fields } = b;
    const r = marinas.fileRequest(vid, fields);
    return { json: { ok: true, request: { requestId: r.requestId, status: r.status, name: r.name } } };
  });

  router.add('GET', '/api/docks/marinas/my-requests', ({ query, user }) => {
    const vid = crewVessel(user!.uid, query.get('vid'));
    const requests = marinas.requests
      .filter((r) => r.vid === vid)
      .map(({ sent: _sent, vid: _v, ...r }) => r);
    return { json: { requests } };
  });

  // ---- The network --------------------------------------------------------------------------

  const stationAnswer = (s: FakeStation) => ({ stationId: s.stationId, name: s.name, marinaId: s.marinaId, marinaName: s.marinaName ?? '' });
  const namedStation = (id: string): FakeStation => {
    const station = marinas.stations.get(id);
    if (!station) throw new CloudError(404, 'station_not_found', 'station_not_found');
    if (station.private) throw new CloudError(403, 'station_private', 'station_private');
    return station;
  };

  router.add('GET', '/api/network/vessel', ({ query, user }) => {
    const vid = crewVessel(user!.uid, query.get('vid'));
    const homeStationId = marinas.homeStations.get(vid) ?? null;
    const station = homeStationId ? marinas.stations.get(homeStationId) : undefined;
    return { json: { vid, homeStationId, station: station ? stationAnswer(station) : null } };
  });

  router.add('POST', '/api/network/home-station', ({ body, user }) => {
    const b = requireObject(body);
    const vid = crewVessel(user!.uid, b.vid);
    const access = vesselAccess(state.docs.get(`vehicles/${vid}`), user!.uid);
    if (!access.owner && access.role !== 'coowner') throw refuse.role('Only the owner or a co-owner can change the Home Station.');
    if (b.stationId === null) {
      marinas.homeStations.delete(vid);
      return { json: { ok: true, homeStationId: null } };
    }
    if (typeof b.stationId !== 'string') throw refuse.badRequest('missing or invalid stationId', { field: 'stationId' });
    const station = namedStation(b.stationId);
    marinas.homeStations.set(vid, station.stationId);
    return { json: { ok: true, homeStationId: station.stationId } };
  });

  router.add('GET', '/api/network/stations', ({ query }) => {
    const marinaId = query.get('marinaId') ?? '';
    if (marinaId === '') throw refuse.badRequest('missing or invalid marinaId', { field: 'marinaId' });
    const stations = [...marinas.stations.values()].filter((s) => s.marinaId === marinaId && !s.private).map(stationAnswer);
    return { json: { stations } };
  });

  router.add('GET', '/api/network/stations/:id', ({ params }) => ({ json: { station: stationAnswer(namedStation(params.id)) } }));

  return marinas;
}
