// A marina's stays and service requests, as the cloud keeps them: documents
// `marinas/<id>/stays/<stayId>` and `marinas/<id>/serviceRequests/<requestId>` (with
// `messages`), the vessel's calls under /api/docks/ (stays/…, services, requests/…) and the
// staff hand that moves them along (methods here, and /__fake/marina-staff/… routes with
// `control`).
//
// Who reads them is the read rule in access.ts: the crew of the record's `vid` and the
// marina's staff. The calls refuse what the cloud refuses: a slip request where the marina
// takes no visiting boats, another vessel's stay, an away window from a vessel without a
// seasonal slip there, services for a vessel that is neither a member nor staying there,
// requests where the marina takes none in the app (code `requests_not_offered`), fields
// breaking the rules (400), more than the daily count (429), cancelling what can no longer
// be cancelled (409). Refusals carry machine words as their `error`, as the service does.

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, type Router } from '../http';
import type { FakeCloudState } from '../state';

const DAY_MS = 86_400_000;

/** The refusal code of a marina that takes no service requests in the app. */
export const REQUESTS_NOT_OFFERED = 'requests_not_offered';

const STAY_POWER = new Set(['30A', '50A', '100A', 'none']);
const SERVICE_KIND = /^(?:maintenance|boat_wash|fuel_delivery|pump_out|food_to_go|food_delivery|provisions|dockhand_assist|launch_haul|trash_pickup|laundry|package_hold|transport|reservation|general_office|custom:[a-z0-9_-]{1,40})$/;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

const DAILY_LIMITS = Object.freeze({ slipRequests: 5, serviceRequests: 20 });

export interface FakeServiceEntry {
  kind: string;
  label: string;
  description?: string;
  hours?: string;
  priceNote?: string;
  leadTimeMin?: number;
  schedule?: 'none' | 'optional' | 'required';
  deliverToBoat?: boolean;
  menuText?: string;
  menuUrl?: string;
}

export interface StaffAuthor {
  uid: string;
  authorName?: string;
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

function isDate(v: unknown): v is string {
  if (typeof v !== 'string' || !DATE.test(v)) return false;
  const d = new Date(`${v}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === v;
}

const dayNumber = (date: string) => Math.round(Date.parse(`${date}T00:00:00Z`) / DAY_MS);
const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

const bad = (word: string, field?: string) => new CloudError(400, 'invalid_argument', word, field ? { field } : {});
const conflict = (word: string) => new CloudError(409, 'failed_precondition', word);

function onlyKeys(b: Record<string, unknown>, allowed: readonly string[]): void {
  for (const key of Object.keys(b)) if (!allowed.includes(key)) throw bad('unexpected_field', key);
}

export class FakeCloudStays {
  /** Marina id → the vessels holding a seasonal slip there. */
  readonly seasonalHolders = new Map<string, Set<string>>();
  /** Marina id → its catalogue; a marina without one lists nothing. */
  readonly catalogues = new Map<string, { available: boolean; services: FakeServiceEntry[] }>();
  /** The calls a vessel may make in one UTC day. */
  readonly dailyLimits: { slipRequests: number; serviceRequests: number } = { ...DAILY_LIMITS };
  /** Every `requests/read` asked for, in order. */
  readonly reads: { vid: string; marinaId: string; requestId: string }[] = [];
  private counts = new Map<string, number>();
  private next = 1;

  constructor(private readonly state: FakeCloudState) {}

  reset(): void {
    this.seasonalHolders.clear();
    this.catalogues.clear();
    this.reads.length = 0;
    this.counts.clear();
    Object.assign(this.dailyLimits, DAILY_LIMITS);
  }

  addSeasonalHolder(marinaId: string, vid: string): void {
    const set = this.seasonalHolders.get(marinaId) ?? new Set<string>();
    set.add(vid);
    this.seasonalHolders.set(marinaId, set);
  }

  setCatalogue(marinaId: string, services: FakeServiceEntry[], available = true): void {
    this.catalogues.set(marinaId, { available, services });
  }

  marina(marinaId: string): Doc | undefined {
    return this.state.docs.get(`marinas/${marinaId}`);
  }

  stay(marinaId: string, stayId: string): Doc | undefined {
    return this.state.docs.get(`marinas/${marinaId}/stays/${stayId}`);
  }

  request(marinaId: string, requestId: string): Doc | undefined {
    return this.state.docs.get(`marinas/${marinaId}/serviceRequests/${requestId}`);
  }

  /** A vessel member of the marina, or confirmed or arrived there today. */
  mayUseServices(marinaId: string, vid: string): boolean {
    if (texts(this.marina(marinaId)?.vehicleIds).includes(vid)) return true;
    const today = utcDate(this.state.now());
    return this.recordsOf('stays', vid).some(
      ({ marinaId: m, doc }) =>
        m === marinaId &&
        (doc.state === 'confirmed' || doc.state === 'arrived') &&
        typeof doc.arrive === 'string' &&
        typeof doc.depart === 'string' &&
        // The vessel's own zone may be a day either side of UTC.
        dayNumber(doc.arrive) - 1 <= dayNumber(today) &&
        dayNumber(today) <= dayNumber(doc.depart) + 1,
    );
  }

  /** The records of one kind that name `vid`, across all marinas. */
  recordsOf(kind: 'stays' | 'serviceRequests', vid: string): { marinaId: string; id: string; doc: Doc }[] {
    const out: { marinaId: string; id: string; doc: Doc }[] = [];
    for (const [path, doc] of this.state.docs.entries()) {
      const [top, marinaId, sub, id, ...rest] = path.split('/');
      if (top === 'marinas' && sub === kind && rest.length === 0 && doc.vid === vid) out.push({ marinaId, id, doc });
    }
    return out;
  }

  // ---- the staff hand ---------------------------------------------------------------------

  confirmStay(marinaId: string, stayId: string, slipLabel?: string): void {
    this.moveStay(marinaId, stayId, ['requested'], 'confirmed', slipLabel ? { slipLabel, slipId: `slip-${slipLabel}` } : {});
  }

  declineStay(marinaId: string, stayId: string, reason: string): void {
    this.moveStay(marinaId, stayId, ['requested', 'confirmed'], 'declined', { declineReason: reason });
  }

  markArrived(marinaId: string, stayId: string): void {
    this.moveStay(marinaId, stayId, ['confirmed'], 'arrived');
  }

  markDeparted(marinaId: string, stayId: string): void {
    this.moveStay(marinaId, stayId, ['arrived'], 'departed');
  }

  acknowledgeRequest(marinaId: string, requestId: string, assigneeName?: string): void {
    this.moveRequest(marinaId, requestId, ['new'], 'acknowledged', assigneeName ? { assigneeName } : {});
  }

  scheduleRequest(marinaId: string, requestId: string, scheduledAt: number): void {
    this.moveRequest(marinaId, requestId, ['new', 'acknowledged', 'scheduled'], 'scheduled', { scheduledAt });
  }

  startRequest(marinaId: string, requestId: string): void {
    this.moveRequest(marinaId, requestId, ['new', 'acknowledged', 'scheduled'], 'in_progress');
  }

  finishRequest(marinaId: string, requestId: string): void {
    this.moveRequest(marinaId, requestId, ['new', 'acknowledged', 'scheduled', 'in_progress'], 'done', { closedAt: this.state.now() });
  }

  declineRequest(marinaId: string, requestId: string, reason: string): void {
    this.moveRequest(marinaId, requestId, ['new', 'acknowledged', 'scheduled', 'in_progress'], 'declined', {
      declineReason: reason,
      closedAt: this.state.now(),
    });
  }

  /** A staff message on a request; the request turns unread for its crew. */
  staffMessage(marinaId: string, requestId: string, author: StaffAuthor, body: string): string {
    const request = this.request(marinaId, requestId);
    if (!request) throw refuse.notFound('no_such_request');
    const id = this.nextId('msg');
    const at = this.state.now();
    this.state.docs.set(`marinas/${marinaId}/serviceRequests/${requestId}/messages/${id}`, {
      by: 'staff',
      uid: author.uid,
      authorName: author.authorName ?? '',
      body,
      at,
    });
    this.state.docs.set(`marinas/${marinaId}/serviceRequests/${requestId}`, { ...request, unreadForCrew: true, lastMessageAt: at, updatedAt: at });
    return id;
  }

  private moveStay(marinaId: string, stayId: string, from: string[], to: string, fields: Doc = {}): void {
    const stay = this.stay(marinaId, stayId);
    if (!stay) throw refuse.notFound('no_such_stay');
    if (!from.includes(String(stay.state))) throw conflict('bad_state');
    this.state.docs.set(`marinas/${marinaId}/stays/${stayId}`, { ...stay, ...fields, state: to, updatedAt: this.state.now() });
  }

  private moveRequest(marinaId: string, requestId: string, from: string[], to: string, fields: Doc = {}): void {
    const request = this.request(marinaId, requestId);
    if (!request) throw refuse.notFound('no_such_request');
    if (!from.includes(String(request.status))) throw conflict('bad_state');
    this.state.docs.set(`marinas/${marinaId}/serviceRequests/${requestId}`, { ...request, ...fields, status: to, updatedAt: this.state.now() });
  }

  nextId(prefix: string): string {
    return `${prefix}${String(this.next++).padStart(4, '0')}`;
  }

  /** Counts one call of a kind for the vessel today; refuses above the daily limit. */
  count(kind: 'slipRequests' | 'serviceRequests', vid: string): void {
    const key = `${kind}\n${vid}\n${utcDate(this.state.now())}`;
    const n = (this.counts.get(key) ?? 0) + 1;
    if (n > this.dailyLimits[kind]) throw new CloudError(429, 'resource_exhausted', 'daily_limit');
    this.counts.set(key, n);
  }
}

export function addStayRoutes(router: Router, state: FakeCloudState, opts: { control?: boolean } = {}): FakeCloudStays {
  const stays = new FakeCloudStays(state);
  const now = () => state.now();

  const crewVessel = (uid: string, vid: unknown): string => {
    if (typeof vid !== 'string' || vid === '') throw bad('missing or invalid vid', 'vid');
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), uid).member) throw refuse.denied('not_crew');
    return vid;
  };
  const marinaOf = (marinaId: unknown): { id: string; doc: Doc } => {
    if (typeof marinaId !== 'string' || marinaId === '') throw bad('missing or invalid marinaId', 'marinaId');
    const doc = stays.marina(marinaId);
    if (!doc) throw refuse.notFound('no_such_marina');
    return { id: marinaId, doc };
  };
  const nameOf = (doc: Doc) => (typeof doc.name === 'string' ? doc.name : '');
  const vesselName = (vid: string) => {
    const name = state.docs.get(`vehicles/${vid}`)?.name;
    return typeof name === 'string' ? name : '';
  };
  const withMarina = (kind: 'stays' | 'serviceRequests', vid: string) =>
    stays.recordsOf(kind, vid).map(({ marinaId, id, doc }) => ({
      ...doc,
      [kind === 'stays' ? 'stayId' : 'requestId']: id,
      marinaId,
      marinaName: nameOf(stays.marina(marinaId) ?? {}),
    }));
  const checkDatePair = (b: Record<string, unknown>) => {
    if (!isDate(b.arrive)) throw bad('invalid_arrive', 'arrive');
    if (!isDate(b.depart)) throw bad('invalid_depart', 'depart');
    // The vessel's "today" may be a day behind UTC.
    if (dayNumber(b.arrive) < dayNumber(utcDate(now())) - 1) throw bad('arrive_passed', 'arrive');
    if (b.depart <= b.arrive) throw bad('depart_before_arrive', 'depart');
    return { arrive: b.arrive, depart: b.depart };
  };

  router.add('GET', '/api/docks/stays/mine', ({ query, user }) => {
    const vid = crewVessel(user!.uid, query.get('vid'));
    return { json: { ok: true, stays: withMarina('stays', vid) } };
  });

  router.add('POST', '/api/docks/stays/request', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'arrive', 'depart', 'power', 'notes', 'contact']);
    const vid = crewVessel(user!.uid, b.vid);
    const marina = marinaOf(b.marinaId);
    if (marina.doc.transientWelcome !== true) throw new CloudError(403, 'transient_not_welcome', 'transient_not_welcome');
    const { arrive, depart } = checkDatePair(b);
    if (b.power !== undefined && !(typeof b.power === 'string' && STAY_POWER.has(b.power))) throw bad('invalid_power', 'power');
    if (b.notes !== undefined && (typeof b.notes !== 'string' || b.notes.trim() === '' || b.notes.length > 1000)) throw bad('invalid_notes', 'notes');
    const contact = b.contact === undefined ? {} : b.contact;
    if (!isRecord(contact)) throw bad('invalid_contact', 'contact');
    onlyKeys(contact, ['name', 'phone', 'email']);
    const limits: Record<string, number> = { name: 80, phone: 32, email: 254 };
    for (const [key, value] of Object.entries(contact)) {
      if (typeof value !== 'string' || value.trim() === '' || value.length > limits[key]) throw bad(`invalid_contact_${key}`, 'contact');
    }
    if (typeof contact.email === 'string' && !EMAIL_SHAPE.test(contact.email)) throw bad('invalid_contact_email', 'contact');
    if ((contact.phone !== undefined || contact.email !== undefined) && contact.name === undefined) throw bad('contact_name_required', 'contact');
    stays.count('slipRequests', vid);
    const stayId = stays.nextId('stay');
    const at = now();
    state.docs.set(`marinas/${marina.id}/stays/${stayId}`, {
      vid,
      marinaId: marina.id,
      state: 'requested',
      arrive,
      depart,
      nights: dayNumber(depart) - dayNumber(arrive),
      ...(b.power !== undefined ? { power: b.power } : {}),
      ...(b.notes !== undefined ? { notes: b.notes } : {}),
      contact,
      vesselName: vesselName(vid),
      createdAt: at,
      updatedAt: at,
    });
    return { json: { ok: true, stayId } };
  });

  const cancelStay = (b: Record<string, unknown>, uid: string, away: boolean) => {
    onlyKeys(b, ['vid', 'marinaId', 'stayId']);
    const vid = crewVessel(uid, b.vid);
    const marina = marinaOf(b.marinaId);
    const stayId = typeof b.stayId === 'string' ? b.stayId : '';
    const stay = stayId ? stays.stay(marina.id, stayId) : undefined;
    if (!stay) throw refuse.notFound('no_such_stay');
    if (stay.vid !== vid) throw refuse.denied('not_your_stay');
    const allowed = away ? ['away'] : ['requested', 'confirmed'];
    if (!allowed.includes(String(stay.state))) throw conflict('not_cancellable');
    state.docs.set(`marinas/${marina.id}/stays/${stayId}`, { ...stay, state: 'cancelled', updatedAt: now() });
    return { json: { ok: true } };
  };

  router.add('POST', '/api/docks/stays/cancel', ({ body, user }) => cancelStay(requireObject(body), user!.uid, false));
  router.add('POST', '/api/docks/stays/away-cancel', ({ body, user }) => cancelStay(requireObject(body), user!.uid, true));

  router.add('POST', '/api/docks/stays/away', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'arrive', 'depart']);
    const vid = crewVessel(user!.uid, b.vid);
    const marina = marinaOf(b.marinaId);
    if (!stays.seasonalHolders.get(marina.id)?.has(vid)) throw new CloudError(403, 'not_seasonal_holder', 'not_seasonal_holder');
    const { arrive, depart } = checkDatePair(b);
    const stayId = stays.nextId('away');
    const at = now();
    state.docs.set(`marinas/${marina.id}/stays/${stayId}`, {
      vid,
      marinaId: marina.id,
      state: 'away',
      arrive,
      depart,
      nights: dayNumber(depart) - dayNumber(arrive),
      vesselName: vesselName(vid),
      createdAt: at,
      updatedAt: at,
    });
    return { json: { ok: true, stayId } };
  });

  /** The marina and its catalogue for a vessel that may use its services. */
  const serviceMarina = (uid: string, vidIn: unknown, marinaIdIn: unknown) => {
    const vid = crewVessel(uid, vidIn);
    const marina = marinaOf(marinaIdIn);
    if (!stays.mayUseServices(marina.id, vid)) throw refuse.denied('not_at_marina');
    const catalogue = stays.catalogues.get(marina.id) ?? { available: true, services: [] };
    return { vid, marina, catalogue };
  };

  router.add('GET', '/api/docks/services', ({ query, user }) => {
    const { marina, catalogue } = serviceMarina(user!.uid, query.get('vid'), query.get('marinaId'));
    return {
      json: { ok: true, available: catalogue.available, marinaName: nameOf(marina.doc), services: catalogue.available ? catalogue.services : [] },
    };
  });

  router.add('POST', '/api/docks/requests/create', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'kind', 'details', 'wantedAt', 'deliverToBoat', 'fields', 'priority']);
    const { vid, marina, catalogue } = serviceMarina(user!.uid, b.vid, b.marinaId);
    if (!catalogue.available) throw new CloudError(403, REQUESTS_NOT_OFFERED, REQUESTS_NOT_OFFERED);
    if (typeof b.kind !== 'string' || !SERVICE_KIND.test(b.kind)) throw bad('invalid_kind', 'kind');
    const entry = catalogue.services.find((s) => s.kind === b.kind);
    if (!entry) throw bad('service_not_listed', 'kind');
    const details = typeof b.details === 'string' ? b.details : '';
    if (typeof b.details !== 'string' || details.length > 2000) throw bad('invalid_details', 'details');
    const schedule = entry.schedule ?? 'none';
    if (b.wantedAt !== undefined) {
      if (schedule === 'none' || typeof b.wantedAt !== 'number' || !Number.isFinite(b.wantedAt)) throw bad('invalid_wantedAt', 'wantedAt');
      if (b.wantedAt < now() + (entry.leadTimeMin ?? 0) * 60_000 - 120_000) throw bad('too_soon', 'wantedAt');
    } else if (schedule === 'required') {
      throw bad('wantedAt_required', 'wantedAt');
    }
    if (b.deliverToBoat !== undefined && !(b.deliverToBoat === true && entry.deliverToBoat === true)) throw bad('invalid_deliverToBoat', 'deliverToBoat');
    if (b.priority !== undefined && b.priority !== 'urgent' && b.priority !== 'normal') throw bad('invalid_priority', 'priority');
    if (b.fields !== undefined) {
      if (!isRecord(b.fields) || Object.keys(b.fields).length > 10) throw bad('invalid_fields', 'fields');
      for (const v of Object.values(b.fields)) {
        const ok = (typeof v === 'string' && v.length <= 200) || (typeof v === 'number' && Number.isFinite(v));
        if (!ok) throw bad('invalid_fields', 'fields');
      }
    }
    stays.count('serviceRequests', vid);
    const requestId = stays.nextId('req');
    const at = now();
    state.docs.set(`marinas/${marina.id}/serviceRequests/${requestId}`, {
      vid,
      marinaId: marina.id,
      status: 'new',
      kind: b.kind,
      kindLabel: entry.label,
      details,
      ...(b.wantedAt !== undefined ? { wantedAt: b.wantedAt } : {}),
      ...(b.deliverToBoat === true ? { deliverToBoat: true } : {}),
      ...(b.fields !== undefined ? { fields: b.fields } : {}),
      priority: b.priority === 'urgent' ? 'urgent' : 'normal',
      ...(entry.priceNote ? { priceNote: entry.priceNote } : {}),
      marinaName: nameOf(marina.doc),
      vesselName: vesselName(vid),
      createdAt: at,
      updatedAt: at,
    });
    return { json: { ok: true, requestId } };
  });

  /** The vessel's own request named in a body. */
  const ownRequest = (b: Record<string, unknown>, uid: string) => {
    const vid = crewVessel(uid, b.vid);
    const marina = marinaOf(b.marinaId);
    const requestId = typeof b.requestId === 'string' ? b.requestId : '';
    const request = requestId ? stays.request(marina.id, requestId) : undefined;
    if (!request) throw refuse.notFound('no_such_request');
    if (request.vid !== vid) throw refuse.denied('not_your_request');
    return { vid, marina, requestId, request, path: `marinas/${marina.id}/serviceRequests/${requestId}` };
  };

  router.add('POST', '/api/docks/requests/cancel', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'requestId']);
    const r = ownRequest(b, user!.uid);
    if (!['new', 'acknowledged', 'scheduled'].includes(String(r.request.status))) throw conflict('not_cancellable');
    const at = now();
    state.docs.set(r.path, { ...r.request, status: 'cancelled', closedAt: at, updatedAt: at });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/docks/requests/message', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'requestId', 'body']);
    const r = ownRequest(b, user!.uid);
    if (typeof b.body !== 'string' || b.body.trim() === '' || b.body.length > 2000) throw bad('invalid_body', 'body');
    const id = stays.nextId('msg');
    const at = now();
    const name = typeof user!.claims.name === 'string' ? user!.claims.name : '';
    state.docs.set(`${r.path}/messages/${id}`, { by: 'crew', uid: user!.uid, authorName: name, body: b.body, at });
    state.docs.set(r.path, { ...r.request, lastMessageAt: at, updatedAt: at });
    return { json: { ok: true, messageId: id } };
  });

  router.add('POST', '/api/docks/requests/read', ({ body, user }) => {
    const b = requireObject(body);
    onlyKeys(b, ['vid', 'marinaId', 'requestId']);
    const r = ownRequest(b, user!.uid);
    stays.reads.push({ vid: r.vid, marinaId: r.marina.id, requestId: r.requestId });
    if (r.request.unreadForCrew === true) state.docs.set(r.path, { ...r.request, unreadForCrew: false });
    return { json: { ok: true } };
  });

  router.add('GET', '/api/docks/requests/mine', ({ query, user }) => {
    const vid = crewVessel(user!.uid, query.get('vid'));
    return { json: { ok: true, requests: withMarina('serviceRequests', vid) } };
  });

  if (opts.control) addStaffControlRoutes(router, stays);
  return stays;
}

/**
 * POST /__fake/marina-staff/<action> for a test in another process: {marinaId, stayId, …} or
 * {marinaId, requestId, …}; `holder` {marinaId, vid} and `catalogue` {marinaId, services,
 * available} seed the marina.
 */
function addStaffControlRoutes(router: Router, stays: FakeCloudStays): void {
  const open = { auth: false };
  const text = (b: Record<string, unknown>, key: string): string => {
    const v = b[key];
    if (typeof v !== 'string' || v === '') throw refuse.badRequest(`Send ${key}.`);
    return v;
  };
  const actions: Record<string, (b: Record<string, unknown>) => unknown> = {
    holder: (b) => stays.addSeasonalHolder(text(b, 'marinaId'), text(b, 'vid')),
    catalogue: (b) => stays.setCatalogue(text(b, 'marinaId'), (Array.isArray(b.services) ? b.services : []) as FakeServiceEntry[], b.available !== false),
    confirm: (b) => stays.confirmStay(text(b, 'marinaId'), text(b, 'stayId'), typeof b.slipLabel === 'string' ? b.slipLabel : undefined),
    decline: (b) => stays.declineStay(text(b, 'marinaId'), text(b, 'stayId'), text(b, 'reason')),
    arrived: (b) => stays.markArrived(text(b, 'marinaId'), text(b, 'stayId')),
    departed: (b) => stays.markDeparted(text(b, 'marinaId'), text(b, 'stayId')),
    acknowledge: (b) => stays.acknowledgeRequest(text(b, 'marinaId'), text(b, 'requestId')),
    schedule: (b) => stays.scheduleRequest(text(b, 'marinaId'), text(b, 'requestId'), Number(b.scheduledAt)),
    start: (b) => stays.startRequest(text(b, 'marinaId'), text(b, 'requestId')),
    finish: (b) => stays.finishRequest(text(b, 'marinaId'), text(b, 'requestId')),
    'decline-request': (b) => stays.declineRequest(text(b, 'marinaId'), text(b, 'requestId'), text(b, 'reason')),
    message: (b) => ({ messageId: stays.staffMessage(text(b, 'marinaId'), text(b, 'requestId'), { uid: text(b, 'uid'), authorName: typeof b.authorName === 'string' ? b.authorName : '' }, text(b, 'body')) }),
  };
  router.add(
    'POST',
    '/__fake/marina-staff/:action',
    ({ params, body }) => {
      const act = actions[params.action];
      if (!act) throw refuse.notFound(`No staff action ${params.action}.`);
      const out = act(requireObject(body));
      return { json: { ok: true, ...(isRecord(out) ? out : {}) } };
    },
    open,
  );
  router.add(
    'GET',
    '/__fake/marina-staff/records',
    ({ query }) => {
      const vid = query.get('vid') ?? '';
      return { json: { stays: stays.recordsOf('stays', vid), requests: stays.recordsOf('serviceRequests', vid), reads: stays.reads } };
    },
    open,
  );
}
