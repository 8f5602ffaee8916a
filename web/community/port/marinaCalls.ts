// The marina network's calls: search, joining, marina requests (through `docksApi`), and the
// network service (stations and a vessel's Home Station). Every call answers a result;
// none throws, none retries.

import { docksApi, type DocksAnswer } from '../../core/cloud/docksApi';
import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { communityCall, q, type CallAnswer, type CallSentences } from '../api/request';
import { communityEnvironment } from '../communityEnvironment';
import {
  isStationId,
  parseMarinaRequests,
  parseMarinaSearch,
  parseNetworkVessel,
  parseStation,
  type MarinaRequest,
  type MarinaSearchResult,
  type NetworkStation,
  type NetworkVessel,
} from './marinaRecords';
import type { Outcome as CoreOutcome } from '../../core/base/result';

export type Outcome<T extends object> = CoreOutcome<T, { status: number; code?: string }>;

const SERVICE_WORDS: CallSentences = Object.freeze({
  noToken: 'Sign in first.',
  refused: (status: number) => `Failed (${status})`,
  network: 'Network error',
});

function cloudOptions(): CloudCallOptions {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

/** `/api/docks/<path>` with the community's cloud options. */
export const marinaDocks = (path: string, req: Parameters<typeof docksApi>[1] = {}): Promise<DocksAnswer> =>
  docksApi(path, req, cloudOptions());

function refused(a: Extract<CallAnswer, { ok: false }>): { ok: false; status: number; error: string; code?: string } {
  return a.code ? { ok: false, status: a.status, error: a.error, code: a.code } : { ok: false, status: a.status, error: a.error };
}

const seg = (s: string) => encodeURIComponent(s);

// ---- Marinas ---------------------------------------------------------------------------------

export async function searchMarinas(text: string): Promise<Outcome<MarinaSearchResult>> {
  const a = await communityCall(`/api/marinas/search?q=${q(text)}`, {}, SERVICE_WORDS);
  if (!a.ok) return refused(a);
  return { ok: true, ...parseMarinaSearch(a.json) };
}

export const joinMarinaById = (vid: string, marinaId: string) => marinaDocks('marinas/join', { method: 'POST', body: { vid, marinaId } });

export const joinMarinaByCode = (vid: string, code: string) => marinaDocks('marinas/join', { method: 'POST', body: { vid, code } });

export const requestMarina = (vid: string, fields: Record<string, string | number>) =>
  marinaDocks('marinas/request', { method: 'POST', body: { ...fields, vid } });

export async function myMarinaRequests(vid: string): Promise<Outcome<{ requests: MarinaRequest[] }>> {
  const a = await marinaDocks('marinas/my-requests', { qs: { vid } });
  if (!a.ok) return { ok: false, status: a.status, error: a.error, ...(a.code ? { code: a.code } : {}) };
  return { ok: true, requests: parseMarinaRequests(a) };
}

// ---- The network -----------------------------------------------------------------------------

const fail = (error: string) => ({ ok: false as const, status: 0, error });

export async function fetchNetworkVessel(vid: string): Promise<Outcome<NetworkVessel>> {
  if (!vid) return fail('no vid');
  const a = await communityCall(`/api/network/vessel?vid=${q(vid)}`, {}, SERVICE_WORDS);
  return a.ok ? { ok: true, ...parseNetworkVessel(a.json) } : refused(a);
}

/** Sets (or, with null, clears) the vessel's Home Station; answers the id the service kept. */
export async function setHomeStation(vid: string, stationId: string | null): Promise<Outcome<{ homeStationId: string | null }>> {
  if (!vid) return fail('no vid');
  if (stationId !== null && !isStationId(stationId)) return fail('bad station id');
  const a = await communityCall('/api/network/home-station', { method: 'POST', body: { vid, stationId } }, SERVICE_WORDS);
  if (!a.ok) return refused(a);
  const json = a.json as { homeStationId?: unknown } | null;
  return { ok: true, homeStationId: isStationId(json?.homeStationId) ? json.homeStationId : null };
}

export async function fetchNetworkStations(marinaId: string): Promise<Outcome<{ stations: NetworkStation[] }>> {
  if (!marinaId) return fail('no marina');
  const a = await communityCall(`/api/network/stations?marinaId=${q(marinaId)}`, {}, SERVICE_WORDS);
  if (!a.ok) return refused(a);
  const list = (a.json as { stations?: unknown } | null)?.stations;
  const stations = (Array.isArray(list) ? list : [])
    .map(parseStation)
    .filter((s): s is NetworkStation => s !== null && s.marinaId === marinaId);
  return { ok: true, stations };
}

export async function fetchNetworkStation(stationId: string): Promise<Outcome<{ station: NetworkStation }>> {
  if (!isStationId(stationId)) return fail('bad station id');
  const a = await communityCall(`/api/network/stations/${seg(stationId)}`, {}, SERVICE_WORDS);
  if (!a.ok) return refused(a);
  const json = a.json as { station?: unknown } | null;
  const station = parseStation(json && typeof json.station === 'object' && json.station !== null ? json.station : json);
  if (!station || station.stationId !== stationId) return fail('unexpected response');
  return { ok: true, station };
}
