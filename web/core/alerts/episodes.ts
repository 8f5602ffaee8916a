// Alarm episodes: the cloud's record of one alarm of a vessel (written by the cloud under
// `vehicles/<vid>/alarmEpisodes/<id>`), read through the realtime feed, and the actions a
// member sends on one (acknowledge, dismiss, resolve, comment). Actions never throw: their
// answers carry the sentence to show.

import { isPlainObject, messageOf } from '../base/guards';
import { cloudCall, currentIdToken, type CloudCallOptions, type CloudFetch } from '../cloud/cloudClient';
import type { DocSnapshot, QuerySnapshot } from '../cloud/cloudSnapshots';
import { subscribeDoc, subscribeQuery } from '../feed/index';
import { DEFAULT_WORKER_URL } from '../base/constants';
import type { Outcome } from '../base/result';

export type EpisodeState = 'active' | 'acknowledged' | 'resolved';

export interface EpisodeComment {
  by: string;
  name: string;
  text: string;
  at: number;
}

export interface AlarmEpisode {
  id: string;
  vid: string;
  episodeId: string;
  kind: string;
  category: string;
  state: EpisodeState;
  startedAt: number;
  headline: string;
  body: string;
  friendEscalation: string;
  escalatedAt: number;
  ackByName: string;
  ackAt: number;
  resolvedBy: string;
  resolvedByName: string;
  resolvedAt: number;
  comments: EpisodeComment[];
  dismissible: boolean;
  dismissedBy: string[];
}

export const EPISODE_DOC_ID = /^e_[0-9a-f]{32}$/;
export const EPISODE_ID = /^[0-9a-f]{16,64}$/;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The document read as an episode, or null when its `episodeId` is not one. */
export function normalizeEpisode(id: string, data: unknown): AlarmEpisode | null {
  if (!isPlainObject(data)) return null;
  const episodeId = text(data.episodeId);
  if (!EPISODE_ID.test(episodeId)) return null;
  const state = data.state === 'acknowledged' || data.state === 'resolved' ? data.state : 'active';
  const comments = Array.isArray(data.comments)
    ? data.comments
        .filter((c): c is Record<string, unknown> => isPlainObject(c) && typeof c.text === 'string')
        .map((c) => ({ by: text(c.by), name: text(c.name), text: c.text as string, at: num(c.at) }))
    : [];
  return {
    id,
    vid: text(data.vid),
    episodeId,
    kind: text(data.kind),
    category: text(data.category),
    state,
    startedAt: num(data.startedAt),
    headline: text(data.headline),
    body: text(data.body),
    friendEscalation: text(data.friendEscalation),
    escalatedAt: num(data.escalatedAt),
    ackByName: text(data.ackByName),
    ackAt: num(data.ackAt),
    resolvedBy: text(data.resolvedBy),
    resolvedByName: text(data.resolvedByName),
    resolvedAt: num(data.resolvedAt),
    comments,
    dismissible: data.dismissible === true,
    dismissedBy: Array.isArray(data.dismissedBy) ? data.dismissedBy.filter((u): u is string => typeof u === 'string' && u !== '') : [],
  };
}

export const episodesCollection = (vid: string) => `vehicles/${vid}/alarmEpisodes`;

export interface EpisodeRef {
  vid: string;
  episode: string;
}

export type SubscribeDocFn = (path: string, onNext: (snap: DocSnapshot) => void, onError?: (e: unknown) => void) => () => void;
export type SubscribeQueryFn = typeof subscribeQuery;

/** Follows one episode: the normalised episode, or null when missing or unreadable. */
export function subscribeEpisode(
  ref: EpisodeRef,
  onEpisode: (episode: AlarmEpisode | null) => void,
  subscribe: SubscribeDocFn = subscribeDoc,
): () => void {
  return subscribe(
    `${episodesCollection(ref.vid)}/${ref.episode}`,
    (snap) => onEpisode(snap.exists() ? normalizeEpisode(snap.id, snap.data()) : null),
    () => onEpisode(null),
  );
}

export const OPEN_EPISODES_LIMIT = 20;

/** The open episodes in a query answer: active or acknowledged, newest start first, at most 20. */
export function openEpisodesOf(snapshot: Pick<QuerySnapshot, 'docs'>): AlarmEpisode[] {
  return snapshot.docs
    .map((d) => normalizeEpisode(d.id, d.data()))
    .filter((e): e is AlarmEpisode => e !== null && e.state !== 'resolved')
    .sort((a, b) => b.startedAt - a.startedAt)
    .slice(0, OPEN_EPISODES_LIMIT);
}

/** Follows a vessel's open episodes; an unreadable list is empty. */
export function subscribeOpenEpisodes(
  vid: string,
  onEpisodes: (episodes: AlarmEpisode[]) => void,
  subscribe: SubscribeQueryFn = subscribeQuery,
): () => void {
  // Every episode is read and filtered here: a state the cloud adds later ("escalated")
  // still counts as active, which a query on the stored state would miss.
  return subscribe(
    { collection: episodesCollection(vid), orderBy: { field: 'startedAt', dir: 'desc' } },
    (snap) => onEpisodes(openEpisodesOf(snap)),
    () => onEpisodes([]),
  );
}

// ---- Actions -----------------------------------------------------------------------------

export type EpisodeAction = 'ack' | 'dismiss' | 'resolve' | 'comment';

export interface EpisodeActionRef extends EpisodeRef {
  episodeId: string;
}

export type EpisodeActionAnswer = Outcome<{ already: boolean; keepsRepeating?: true }, { status?: number; ended?: boolean }>;

export const SIGN_IN_FIRST = 'Sign in first.';

export interface EpisodeActionOptions extends CloudCallOptions {
  fetchFn?: CloudFetch;
}

export async function acknowledgeEpisode(
  action: EpisodeAction,
  ref: EpisodeActionRef,
  via: 'app' | 'push' = 'app',
  comment?: string,
  opts: EpisodeActionOptions = {},
): Promise<EpisodeActionAnswer> {
  const token = await currentIdToken(opts.getIdToken);
  if (!token) return { ok: false, error: SIGN_IN_FIRST };
  const body: Record<string, unknown> = { vid: ref.vid, episode: ref.episode, episodeId: ref.episodeId, via };
  if (comment !== undefined) body.comment = comment;
  let answer;
  try {
    answer = await cloudCall(`/api/alarms/${action}`, {
      token,
      method: 'POST',
      body,
      base: opts.workerBase ?? DEFAULT_WORKER_URL,
      timeoutMs: opts.timeoutMs,
      fetchFn: opts.fetchFn,
    });
  } catch (e) {
    return { ok: false, error: messageOf(e) || 'Network error' };
  }
  const json = isPlainObject(answer.json) ? answer.json : {};
  if (answer.status >= 200 && answer.status < 300) {
    return { ok: true, already: json.already === true, ...(json.keepsRepeating === true ? { keepsRepeating: true as const } : {}) };
  }
  return {
    ok: false,
    status: answer.status,
    ended: json.code === 'episode_ended',
    error: typeof json.error === 'string' && json.error !== '' ? json.error : `Failed (${answer.status})`,
  };
}
