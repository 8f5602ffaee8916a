// The voyage's cloud calls: chunks of fixes (PUT /api/voyages/chunk), the summary document
// `vehicles/<vid>/voyages/<id>` (POST /api/voyages/create and /update), the fixes read back
// (GET /api/voyages/fixes) and the deletion. A call is made only when signed in, for a vessel
// and a valid voyage id; otherwise it does nothing and a read answers empty. Every write is
// chained after the one before, so chunks reach the cloud in the order they were made.

import { CLIENT_CODES, CLIENT_MESSAGES, CloudWriteError, cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { cloudGetDoc, cloudQuery } from '../../core/cloud/cloudRead';
import { isPlainObject, messageOf } from '../../core/base/guards';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { removePhoneGpsHolder } from '../position/sources';
import { isVoyageId, newVoyageId, packFixes, unpackFixes, voyageStats, type VoyageFix } from './voyage';
import { isSignedIn } from './voyagesEnvironment';
import {
  chunkCountOf,
  clearActiveVoyage,
  freshVoyageState,
  markChunkSent,
  readActiveVoyage,
  recordedFixCount,
  writeActiveVoyage,
  type VoyageChunk,
  type VoyageTrackerState,
} from './voyageState';
import { navigationEnvironment } from '../navigationEnvironment';

export const VOYAGE_UPDATED = WINDOW_EVENTS.voyageUpdated;

export const START_LOCAL_TEXT = 'Could not start the voyage in the cloud — recording locally.';
export const FINISH_FAILED_TEXT = 'Could not finish the voyage. Your fixes are still stored on this device — try again.';

export interface VoyageSummary {
  id: string;
  name: string;
  startedAt: number;
  endedAt: number | null;
  fixCount: number;
  distanceM: number;
  maxSpeedMps: number;
  avgSpeedMps: number;
  startLat: number;
  startLon: number;
  endLat: number;
  endLon: number;
  chunkCount: number;
}

export const voyagesPath = (vid: string) => `vehicles/${vid}/voyages`;

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function readVoyageSummary(id: string, data: Record<string, unknown>): VoyageSummary {
  return {
    id,
    name: typeof data.name === 'string' ? data.name : '',
    startedAt: num(data.startedAt),
    endedAt: typeof data.endedAt === 'number' && Number.isFinite(data.endedAt) ? data.endedAt : null,
    fixCount: num(data.fixCount),
    distanceM: num(data.distanceM),
    maxSpeedMps: num(data.maxSpeedMps),
    avgSpeedMps: num(data.avgSpeedMps),
    startLat: num(data.startLat),
    startLon: num(data.startLon),
    endLat: num(data.endLat),
    endLon: num(data.endLon),
    chunkCount: num(data.chunkCount),
  };
}

/** The body of a create or update: the vessel and the summary, the name only when not empty. */
function summaryBody(vid: string, s: VoyageSummary): Record<string, unknown> {
  const { name, ...rest } = s;
  return { vid, ...rest, ...(name !== '' ? { name } : {}) };
}

const cloudOptions = (options?: CloudCallOptions): CloudCallOptions => options ?? navigationEnvironment().voyages.cloud;

async function mayCall(vid: string, id: string, options: CloudCallOptions): Promise<boolean> {
  return vid !== '' && isVoyageId(id) && (await isSignedIn(options));
}

let uploads: Promise<unknown> = Promise.resolve();

/** Runs `work` after every write queued before it; its own failure reaches only its caller. */
export function chainVoyageWrite<T>(work: () => Promise<T>): Promise<T> {
  const run = uploads.then(work, work);
  uploads = run.catch(() => undefined);
  return run;
}

/** Writes one chunk; answers false when the call was not made (signed out, no vessel or id). Throws its failure. */
export async function putVoyageChunk(vid: string, voyageId: string, chunk: VoyageChunk, options?: CloudCallOptions): Promise<boolean> {
  const opts = cloudOptions(options);
  if (!(await mayCall(vid, voyageId, opts))) return false;
  await cloudWrite('/api/voyages/chunk', { vid, voyageId, n: chunk.n, fixes: packFixes(chunk.fixes) }, 'PUT', opts);
  return true;
}

/** Writes a step's chunks in order, each after the writes before it; failures are left for the next flush. */
export function queueChunkWrites(vid: string, voyageId: string, chunks: readonly VoyageChunk[], closedBelow: number, options?: CloudCallOptions): Promise<void> {
  const runs = chunks.map((chunk) =>
    chainVoyageWrite(async () => {
      const sent = await putVoyageChunk(vid, voyageId, chunk, options);
      if (sent && chunk.n < closedBelow) markChunkSent(voyageId, chunk.n);
    }).catch(() => undefined),
  );
  return Promise.all(runs).then(() => undefined);
}

export interface StartVoyageResult {
  state: VoyageTrackerState | null;
  error: string;
}

export async function startVoyage(vid: string, name: string, now: number, options?: CloudCallOptions): Promise<StartVoyageResult> {
  const opts = cloudOptions(options);
  const state = freshVoyageState(newVoyageId(now), vid, name.trim(), Math.floor(now));
  writeActiveVoyage(state);
  raiseWindowEvent(VOYAGE_UPDATED);
  if (!(await mayCall(vid, state.id, opts))) return { state, error: '' };
  const pos = readVehicleLocation();
  const summary: VoyageSummary = {
    id: state.id,
    name: state.name,
    startedAt: state.startedAt,
    endedAt: null,
    fixCount: 0,
    distanceM: 0,
    maxSpeedMps: 0,
    avgSpeedMps: 0,
    startLat: pos?.lat ?? 0,
    startLon: pos?.lon ?? 0,
    endLat: pos?.lat ?? 0,
    endLon: pos?.lon ?? 0,
    chunkCount: 0,
  };
  try {
    await chainVoyageWrite(() => cloudWrite('/api/voyages/create', summaryBody(vid, summary), 'POST', opts));
    return { state, error: '' };
  } catch (e) {
    if (e instanceof CloudWriteError && e.code === 'permission-denied') {
      if (readActiveVoyage()?.id === state.id) clearActiveVoyage();
      raiseWindowEvent(VOYAGE_UPDATED);
      return { state: null, error: e.message };
    }
    return { state, error: messageOf(e) || START_LOCAL_TEXT };
  }
}

async function readFixes(vid: string, id: string, opts: CloudCallOptions): Promise<VoyageFix[]> {
  const q = `?vid=${encodeURIComponent(vid)}&voyageId=${encodeURIComponent(id)}`;
  const answer = await cloudWrite('/api/voyages/fixes' + q, undefined, 'GET', opts);
  return unpackFixes(isPlainObject(answer) ? answer.fixes : undefined);
}

/** The voyage's fixes as the cloud holds them (empty when the call cannot be made). */
export async function fetchVoyageFixes(vid: string, id: string, options?: CloudCallOptions): Promise<VoyageFix[]> {
  const opts = cloudOptions(options);
  if (!(await mayCall(vid, id, opts))) return [];
  return readFixes(vid, id, opts);
}

/**
 * Sends what the cloud lacks (unsent closed chunks, then the open chunk), reads the fixes
 * back, writes the completed summary and only then forgets the voyage on this device. It
 * refuses, keeping the voyage, when signed out or without a vessel: the fixes would
 * otherwise be dropped while nothing reached the cloud.
 */
export function finishVoyage(state: VoyageTrackerState, vid: string, now: number, options?: CloudCallOptions): Promise<VoyageSummary> {
  const opts = cloudOptions(options);
  return chainVoyageWrite(async () => {
    const v = state.vid || vid;
    if (!v || !isVoyageId(state.id)) throw new Error(FINISH_FAILED_TEXT);
    if (!(await isSignedIn(opts))) throw new CloudWriteError(CLIENT_MESSAGES.noAuth, { code: CLIENT_CODES.noAuth, status: 0, path: '/api/voyages/update' });
    // The stored record may hold fixes taken since the caller read it.
    const stored = readActiveVoyage();
    const cur = stored?.id === state.id ? stored : state;
    for (const chunk of cur.unsentChunks) {
      await cloudWrite('/api/voyages/chunk', { vid: v, voyageId: cur.id, n: chunk.n, fixes: packFixes(chunk.fixes) }, 'PUT', opts);
      markChunkSent(cur.id, chunk.n);
    }
    if (cur.chunkFixes.length > 0) {
      await cloudWrite('/api/voyages/chunk', { vid: v, voyageId: cur.id, n: cur.chunkIndex, fixes: packFixes(cur.chunkFixes) }, 'PUT', opts);
    }
    const fixes = await readFixes(v, cur.id, opts);
    const stats = voyageStats(fixes);
    const first = fixes[0];
    const last = fixes[fixes.length - 1];
    const summary: VoyageSummary = {
      id: cur.id,
      name: cur.name,
      startedAt: cur.startedAt,
      endedAt: Math.floor(now),
      fixCount: fixes.length || recordedFixCount(cur),
      distanceM: stats.distanceM,
      maxSpeedMps: stats.maxSpeedMps,
      avgSpeedMps: stats.avgSpeedMps,
      startLat: first?.lat ?? 0,
      startLon: first?.lon ?? 0,
      endLat: last?.lat ?? 0,
      endLon: last?.lon ?? 0,
      chunkCount: chunkCountOf(cur),
    };
    const exists = (await cloudGetDoc(`${voyagesPath(v)}/${cur.id}`, opts)).exists();
    await cloudWrite(exists ? '/api/voyages/update' : '/api/voyages/create', summaryBody(v, summary), 'POST', opts);
    if (readActiveVoyage()?.id === cur.id) clearActiveVoyage();
    removePhoneGpsHolder('voyage');
    raiseWindowEvent(VOYAGE_UPDATED);
    return summary;
  });
}

/** The vessel's voyages, newest first. Throws when the cloud could not be read. */
export async function listVoyages(vid: string, options?: CloudCallOptions): Promise<VoyageSummary[]> {
  const opts = cloudOptions(options);
  if (!vid || !(await isSignedIn(opts))) return [];
  const snap = await cloudQuery({ collection: voyagesPath(vid) }, opts);
  return snap.docs
    .filter((d) => isVoyageId(d.id))
    .map((d) => readVoyageSummary(d.id, d.data() ?? {}))
    .sort((a, b) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
}

export async function readVoyage(vid: string, id: string, options?: CloudCallOptions): Promise<VoyageSummary | null> {
  const opts = cloudOptions(options);
  if (!(await mayCall(vid, id, opts))) return null;
  const snap = await cloudGetDoc(`${voyagesPath(vid)}/${id}`, opts);
  const data = snap.data();
  return data ? readVoyageSummary(id, data) : null;
}

export async function deleteVoyage(vid: string, id: string, options?: CloudCallOptions): Promise<void> {
  const opts = cloudOptions(options);
  if (!(await mayCall(vid, id, opts))) return;
  await cloudWrite('/api/voyages/delete', { vid, id }, 'POST', opts);
}
