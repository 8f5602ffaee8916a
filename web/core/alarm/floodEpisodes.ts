// The flood episodes of this page: one per vessel while its flood is unacknowledged. Every
// flood report for a vessel whose flood is already active joins that episode (a sensor that
// keeps reporting, the gateway and the sensor's own hook reporting the same water, a reading
// that follows a hook); only the first report of an episode raises the alarm. Acknowledging
// ends the episode, and the next report starts a new one. What an episode keeps is bounded
// by count: its reporting sources (at most MAX_EPISODE_SOURCES) and a report counter, never
// one record per report. The episodes are kept in web storage (`lt_flood_alarm`, an account
// key, so another account's sign-in wipes it) so that a page loaded again after its web
// process ended brings the flood back still unacknowledged.

import type { StorageLike } from '../base/webStorage';

export const FLOOD_EPISODES_KEY = 'lt_flood_alarm';
/** Sources remembered per episode; further sources still join it. */
export const MAX_EPISODE_SOURCES = 8;
/** Vessels with an episode at once (the vessels whose secret this device holds are few). */
export const MAX_EPISODES = 8;

export interface FloodEpisode {
  id: string;
  vid: string;
  startedAt: number;
  /** The latest report that joined it. */
  lastReportAt: number;
  /** Reports that joined it, the first included. */
  reports: number;
  /** Who reported it ("flood-alarm", "shelly:<id>", "simulator"), in order, at most MAX_EPISODE_SOURCES. */
  sources: readonly string[];
  /** Brought back from storage after the page was loaded again. */
  restored: boolean;
}

export interface FloodReport {
  vid: string;
  source: string;
  /** The device record that reported, when known (its log gets the alarm's line). */
  deviceId?: string;
}

export type EpisodeStep = { kind: 'new'; episode: FloodEpisode } | { kind: 'joined'; episode: FloodEpisode } | { kind: 'refused' };

/** A report against the vessel's current episode (or none). */
export function stepFloodReport(current: FloodEpisode | undefined, report: FloodReport, now: number, newId: () => string, openEpisodes: number): EpisodeStep {
  if (current) {
    const sources = current.sources.includes(report.source) || current.sources.length >= MAX_EPISODE_SOURCES ? current.sources : [...current.sources, report.source];
    return { kind: 'joined', episode: { ...current, lastReportAt: now, reports: current.reports + 1, sources } };
  }
  if (openEpisodes >= MAX_EPISODES) return { kind: 'refused' };
  return { kind: 'new', episode: { id: newId(), vid: report.vid, startedAt: now, lastReportAt: now, reports: 1, sources: [report.source], restored: false } };
}

// ---- Storage ------------------------------------------------------------------------------

interface StoredEpisode {
  id: string;
  vid: string;
  startedAt: number;
  sources: string[];
}

function isStored(v: unknown): v is StoredEpisode {
  if (typeof v !== 'object' || v === null) return false;
  const e = v as Record<string, unknown>;
  return (
    typeof e.id === 'string' &&
    e.id !== '' &&
    typeof e.vid === 'string' &&
    e.vid !== '' &&
    typeof e.startedAt === 'number' &&
    Number.isFinite(e.startedAt) &&
    Array.isArray(e.sources) &&
    e.sources.every((s) => typeof s === 'string')
  );
}

/** The stored episodes (unreadable entries left out), marked restored. */
export function readStoredEpisodes(storage: StorageLike): FloodEpisode[] {
  let list: unknown;
  try {
    const raw = storage.getItem(FLOOD_EPISODES_KEY);
    list = raw ? JSON.parse(raw) : [];
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: FloodEpisode[] = [];
  for (const e of list) {
    if (!isStored(e) || seen.has(e.vid) || out.length >= MAX_EPISODES) continue;
    seen.add(e.vid);
    const sources = e.sources.slice(0, MAX_EPISODE_SOURCES);
    out.push({ id: e.id, vid: e.vid, startedAt: e.startedAt, lastReportAt: e.startedAt, reports: 0, sources, restored: true });
  }
  return out;
}

/** Stores the open episodes; none removes the key. A full storage keeps what it had. */
export function writeStoredEpisodes(storage: StorageLike, episodes: readonly FloodEpisode[]): void {
  try {
    if (episodes.length === 0) storage.removeItem(FLOOD_EPISODES_KEY);
    else storage.setItem(FLOOD_EPISODES_KEY, JSON.stringify(episodes.map(({ id, vid, startedAt, sources }) => ({ id, vid, startedAt, sources }))));
  } catch {
    // The episode still holds in this page; only a reload would lose it.
  }
}
