// The marina network's records as the page reads them (search hits, the vessel's marina
// requests, stations and the vessel's network record), the marina request form's checks in
// their order, and the sentences each answer gives. All pure.

import { isPlainObject } from '../../core/base/guards';
import type { Outcome } from '../../core/base/result';

const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

// ---- Search hits ---------------------------------------------------------------------------

export interface MarinaHit {
  marinaId: string;
  name: string;
  /** Member vessels; 0 unless the answer gave a whole number above 0. */
  vessels: number;
  transientWelcome?: true;
  origin?: 'automation' | 'manual';
  closed?: true;
}

export function parseMarinaHit(raw: unknown): MarinaHit | null {
  if (!isPlainObject(raw) || !nonEmpty(raw.marinaId) || !nonEmpty(raw.name)) return null;
  const hit: MarinaHit = {
    marinaId: raw.marinaId,
    name: raw.name,
    vessels: typeof raw.vessels === 'number' && Number.isInteger(raw.vessels) && raw.vessels > 0 ? raw.vessels : 0,
  };
  if (raw.transientWelcome === true) hit.transientWelcome = true;
  if (raw.origin === 'automation' || raw.origin === 'manual') hit.origin = raw.origin;
  if (raw.closed === true) hit.closed = true;
  return hit;
}

export interface MarinaSearchResult {
  hits: MarinaHit[];
  /** A credit for the search's data source, shown under the hits. */
  attribution: string | null;
}

export function parseMarinaSearch(json: unknown): MarinaSearchResult {
  const o = isPlainObject(json) ? json : {};
  const hits = Array.isArray(o.results) ? o.results.map(parseMarinaHit).filter((h): h is MarinaHit => h !== null) : [];
  return { hits, attribution: nonEmpty(trimmed(o.attribution)) ? trimmed(o.attribution) : null };
}

export const vesselCount = (n: number) => `${n} ${n === 1 ? 'vessel' : 'vessels'}`;

/** "⚓ <name> · <n> vessel(s)". */
export const hitLine = (hit: MarinaHit) => `⚓ ${hit.name} · ${vesselCount(hit.vessels)}`;

// ---- Marina requests -----------------------------------------------------------------------

export type MarinaRequestStatus = 'pending' | 'added' | 'declined';

export const REQUEST_STATUS_LABELS: Readonly<Record<MarinaRequestStatus, string>> = Object.freeze({
  pending: 'Waiting for review',
  added: 'Added',
  declined: 'Declined',
});

export interface MarinaRequest {
  requestId: string;
  status: MarinaRequestStatus;
  name: string;
  city: string;
  region: string;
  /** When added: the marina it became. */
  marinaId: string;
  marinaName: string;
  declineReason: string;
}

export function parseMarinaRequest(raw: unknown): MarinaRequest | null {
  if (!isPlainObject(raw) || !nonEmpty(trimmed(raw.requestId))) return null;
  const status = raw.status;
  if (status !== 'pending' && status !== 'added' && status !== 'declined') return null;
  return {
    requestId: trimmed(raw.requestId),
    status,
    name: trimmed(raw.name),
    city: trimmed(raw.city),
    region: trimmed(raw.region),
    marinaId: status === 'added' ? trimmed(raw.marinaId) : '',
    marinaName: status === 'added' ? trimmed(raw.marinaName) : '',
    declineReason: trimmed(raw.declineReason),
  };
}

export function parseMarinaRequests(json: unknown): MarinaRequest[] {
  const list = isPlainObject(json) && Array.isArray(json.requests) ? json.requests : [];
  return list.map(parseMarinaRequest).filter((r): r is MarinaRequest => r !== null);
}

/** The marina name when added, else the requested name, else "Marina"; then " · city, region". */
export function requestLabel(r: MarinaRequest): string {
  const name = (r.status === 'added' && r.marinaName) || r.name || 'Marina';
  const where = [r.city, r.region].filter((x) => x !== '').join(', ');
  return where ? `${name} · ${where}` : name;
}

// ---- The request form ------------------------------------------------------------------------

export interface MarinaRequestFields {
  name?: string;
  city?: string;
  region?: string;
  country?: string;
  website?: string;
  phone?: string;
  notes?: string;
  directoryRef?: string;
  lat?: number | null;
  lon?: number | null;
}

export const REQUEST_LIMITS = Object.freeze({ name: 60, place: 80, website: 200, phone: 40, notes: 1000 });

export const REQUEST_TEXTS = Object.freeze({
  nameMissing: 'Enter the marina’s name.',
  nameTooLong: 'The marina’s name can be at most 60 characters.',
  badDirectoryRef: 'That directory entry is not valid.',
  whereMissing: 'Enter the city or the state / region, so we can find it.',
  tooLong: (label: string, max: number) => `${label} can be at most ${max} characters.`,
  badPosition: 'That position is not valid.',
  sent: (name: string | null) => `Request sent${name ? ` for ${name}` : ''}. We’ll let you know when it’s on Quaybright.`,
  notAvailable: 'Marina requests aren’t available yet — please try again later.',
  pending: 'You’ve already requested this marina — it’s waiting for review.',
  listed: (name: string | null) => `${name || 'This marina'} is already on Quaybright — you can join it.`,
  tooManyPending: 'This vessel already has several requests waiting for review.',
  failed: 'Could not send the request.',
});

const DIRECTORY_REF = /^osm:(?:node|way|relation):\d+$/;

export type MarinaRequestCheck = Outcome<{ body: Record<string, string | number> }>;

/**
 * The form's checks in their order, on trimmed values; the body holds only the non-empty
 * fields (and the position when both halves are given).
 */
export function checkMarinaRequest(fields: MarinaRequestFields): MarinaRequestCheck {
  const v = {
    name: trimmed(fields.name),
    city: trimmed(fields.city),
    region: trimmed(fields.region),
    country: trimmed(fields.country),
    website: trimmed(fields.website),
    phone: trimmed(fields.phone),
    notes: trimmed(fields.notes),
    directoryRef: trimmed(fields.directoryRef),
  };
  const fail = (error: string): MarinaRequestCheck => ({ ok: false, error });
  const T = REQUEST_TEXTS;
  if (v.name.length < 3) return fail(T.nameMissing);
  if (v.name.length > REQUEST_LIMITS.name) return fail(T.nameTooLong);
  if (v.directoryRef !== '' && !DIRECTORY_REF.test(v.directoryRef)) return fail(T.badDirectoryRef);
  if (v.directoryRef === '' && v.city === '' && v.region === '') return fail(T.whereMissing);
  for (const [key, label] of [
    ['city', 'City'],
    ['region', 'State / region'],
    ['country', 'Country'],
  ] as const) {
    if (v[key].length > REQUEST_LIMITS.place) return fail(T.tooLong(label, REQUEST_LIMITS.place));
  }
  if (v.website.length > REQUEST_LIMITS.website) return fail(T.tooLong('Website', REQUEST_LIMITS.website));
  if (v.phone.length > REQUEST_LIMITS.phone) return fail(T.tooLong('Phone', REQUEST_LIMITS.phone));
  if (v.notes.length > REQUEST_LIMITS.notes) return fail(T.tooLong('Notes', REQUEST_LIMITS.notes));
  const lat = fields.lat ?? null;
  const lon = fields.lon ?? null;
  if ((lat === null) !== (lon === null)) return fail(T.badPosition);
  if (lat !== null && lon !== null && !(Number.isFinite(lat) && Number.isFinite(lon))) return fail(T.badPosition);

  const body: Record<string, string | number> = {};
  for (const [key, value] of Object.entries(v)) if (value !== '') body[key] = value;
  if (lat !== null && lon !== null) {
    body.lat = lat;
    body.lon = lon;
  }
  return { ok: true, body };
}

/** What a request's answer means for the form. */
export type MarinaRequestOutcome =
  | { kind: 'sent'; text: string }
  | { kind: 'listed'; text: string; marinaId: string; name: string }
  | { kind: 'error'; text: string };

/** The answer as the service sent it: ok with its fields, or ok false with status, error and code. */
export interface ServiceAnswer {
  ok: boolean;
  status?: number;
  error?: string;
  code?: string;
  [field: string]: unknown;
}

export function marinaRequestOutcome(answer: ServiceAnswer): MarinaRequestOutcome {
  const T = REQUEST_TEXTS;
  if (answer.ok) {
    const request = isPlainObject(answer.request) ? answer.request : {};
    const name = trimmed(request.name);
    return { kind: 'sent', text: T.sent(name || null) };
  }
  const error = trimmed(answer.error);
  if (answer.status === 404) return { kind: 'error', text: T.notAvailable };
  if (answer.status === 409) {
    if (answer.code === 'request_pending') return { kind: 'error', text: T.pending };
    if (answer.code === 'marina_listed' && nonEmpty(trimmed(answer.marinaId))) {
      const name = trimmed(answer.marinaName) || trimmed(answer.name);
      return { kind: 'listed', text: T.listed(name || null), marinaId: trimmed(answer.marinaId), name };
    }
    if (answer.code === 'too_many_pending') return { kind: 'error', text: error || T.tooManyPending };
  }
  return { kind: 'error', text: error || T.failed };
}

// ---- Stations and the Home Station ---------------------------------------------------------

const STATION_ID = /^st_[A-Za-z0-9_-]{20}$/;

export const isStationId = (v: unknown): v is string => typeof v === 'string' && STATION_ID.test(v);

export interface NetworkStation {
  stationId: string;
  name: string;
  marinaId: string;
  marinaName: string;
}

export function parseStation(raw: unknown): NetworkStation | null {
  if (!isPlainObject(raw) || !isStationId(raw.stationId)) return null;
  const name = trimmed(raw.name);
  if (name === '') return null;
  return { stationId: raw.stationId, name, marinaId: trimmed(raw.marinaId), marinaName: trimmed(raw.marinaName) };
}

export interface NetworkVessel {
  homeStationId: string | null;
  /** The station record, only when its id is the home station's. */
  station: NetworkStation | null;
}

export function parseNetworkVessel(json: unknown): NetworkVessel {
  const o = isPlainObject(json) ? json : {};
  const homeStationId = isStationId(o.homeStationId) ? o.homeStationId : null;
  const station = parseStation(o.station);
  return { homeStationId, station: station && homeStationId !== null && station.stationId === homeStationId ? station : null };
}

export const HOME_STATION_TEXTS = Object.freeze({
  notFound: 'That station is no longer available.',
  private: 'That station is private.',
  notOwner: 'Only the vessel’s owner or a co-owner can change this.',
  failed: 'Could not save that.',
});

/** A refused Home Station call in the user's words. */
export function homeStationErrorText(answer: { status?: number; error?: string; code?: string } | null | undefined): string {
  const T = HOME_STATION_TEXTS;
  const words = [answer?.code, answer?.error];
  if (words.includes('station_not_found')) return T.notFound;
  if (words.includes('station_private')) return T.private;
  if (answer?.status === 403) return T.notOwner;
  return T.failed;
}

/** "<station name> · <marina name>" (the marina part only when known). */
export const stationLine = (s: NetworkStation) => (s.marinaName ? `${s.name} · ${s.marinaName}` : s.name);
