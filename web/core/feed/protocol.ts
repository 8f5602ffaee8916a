// The realtime feed's wire protocol: which topics exist, which topics and subscription
// parameters a document path belongs to, the frames the page sends and the server's frames
// the page accepts. Everything here is pure so both the client and the fake cloud use it.

import { isPlainObject } from '../base/guards';

export const FEED_SUBPROTOCOL = 'qb.feed.v1';
export const TOKEN_SUBPROTOCOL_PREFIX = 'qb.token.';
export const FEED_PATH = '/api/feed?v=1';
export const FEED_SSE_PATH = '/api/feed/sse?v=1';
export const FEED_CTL_PATH = '/api/feed/ctl';
/** A connection that hears nothing (not even a pong) for this long is taken as gone. */
export const SILENCE_LIMIT_MS = 60_000;
export const HUB_WATCH_PATH = '/api/hub/watch';

export const CLOSE_CODES = Object.freeze({
  normal: 1000,
  /** Used by the page itself for transport failures; never sent by the server. */
  transportFailure: 1006,
  restarting: 1012,
  badFrame: 4400,
  authentication: 4401,
  disabled: 4403,
  superseded: 4409,
  rateLimited: 4429,
});

/** The reasons the page gives when it closes the connection itself. */
export const CLOSE_REASONS = Object.freeze({
  clientStopped: 'client stopped',
  hidden: 'hidden',
  noReady: 'no ready',
  noPong: 'no pong',
});

export const PING_FRAME = '{"t":"ping"}';
export const PONG_FRAME = '{"t":"pong"}';

export function subprotocolsFor(token: string): string[] {
  return [FEED_SUBPROTOCOL, TOKEN_SUBPROTOCOL_PREFIX + token];
}

/** The token carried in a sub-protocol list, or null when none is there. */
export function tokenFromSubprotocols(protocols: readonly string[]): string | null {
  const entry = protocols.find((p) => p.startsWith(TOKEN_SUBPROTOCOL_PREFIX));
  return entry === undefined ? null : entry.slice(TOKEN_SUBPROTOCOL_PREFIX.length);
}

// ---- Topics ------------------------------------------------------------------------------

const ID_RE = /^[A-Za-z0-9_-]{1,128}$/;
const TOPIC_RE = /^(?:user|(?:vessel|thread|place:marina|place:dock):[A-Za-z0-9_-]{1,128})$/;

export type Topic = string;

export function isValidId(id: unknown): id is string {
  return typeof id === 'string' && ID_RE.test(id);
}

export function isTopic(text: unknown): text is Topic {
  return typeof text === 'string' && TOPIC_RE.test(text);
}

export function vesselTopic(vid: string): Topic {
  return 'vessel:' + vid;
}

export function pathSegments(path: string): string[] {
  return path.split('/').filter((s) => s.length > 0);
}

/** The first path segment: the top-level collection a document belongs to. */
export function topCollection(path: string): string {
  // As pathSegments(path)[0], without splitting the whole path: it is asked of every document.
  let start = 0;
  while (path.charCodeAt(start) === 47) start++;
  const end = path.indexOf('/', start);
  return path.slice(start, end < 0 ? path.length : end);
}

const USER_COLLECTIONS = new Set([
  'users',
  'verifiedContacts',
  'messageReads',
  'invites',
  'messageMutes',
  'facilityRequests',
]);

/** The topics that may carry the document (or collection) at `path`, most specific first. */
export function topicsForPath(path: string): Topic[] {
  const seg = pathSegments(path);
  const first = seg[0];
  const n = seg.length;
  const candidates: string[] = [];
  if (first === 'vehicles') {
    if (n === 1) candidates.push('user');
    else if (n === 2) candidates.push(vesselTopic(seg[1]), 'user');
    else candidates.push(vesselTopic(seg[1]));
  } else if (first !== undefined && USER_COLLECTIONS.has(first)) {
    if (n <= 2) candidates.push('user');
  } else if (first === 'messageThreads') {
    if (n <= 2) candidates.push('user');
    else if (seg[2] === 'messages') candidates.push('thread:' + seg[1]);
  } else if (first === 'marinas' || first === 'docks') {
    if (n <= 2) candidates.push('user');
    else candidates.push((first === 'marinas' ? 'place:marina:' : 'place:dock:') + seg[1]);
  }
  return candidates.filter(isTopic);
}

// ---- Subscription parameters -------------------------------------------------------------

export type FeedParams = Record<string, unknown>;

export interface WhereClause {
  field: string;
  op: string;
  value: unknown;
}

const PLACE_VID_COLLECTIONS = new Set(['alarms', 'stays', 'serviceRequests']);

/** What the server needs to know to include the document at `path` in its topic. */
export function paramsForPath(path: string): FeedParams | undefined {
  const seg = pathSegments(path);
  const n = seg.length;
  if (seg[0] === 'vehicles' && n === 4 && seg[2] === 'alarmEpisodes') {
    return isValidId(seg[1]) && isValidId(seg[3]) ? { episodes: [seg[3]] } : undefined;
  }
  if (seg[0] === 'invites' && n === 2) {
    return isValidId(seg[1]) ? { inviteId: seg[1] } : undefined;
  }
  if ((seg[0] === 'marinas' || seg[0] === 'docks') && n >= 4 && isValidId(seg[1])) {
    if (seg[2] === 'events' && n === 4) {
      return isValidId(seg[3]) ? { events: [seg[3]] } : undefined;
    }
    if (seg[2] === 'events' && n === 6 && seg[4] === 'rsvps') {
      return isValidId(seg[3]) && isValidId(seg[5]) ? { vid: seg[5], events: [seg[3]] } : undefined;
    }
    if (seg[2] === 'serviceRequests' && seg[4] === 'messages' && (n === 5 || n === 6)) {
      return isValidId(seg[3]) && (n === 5 || isValidId(seg[5])) ? { requests: [seg[3]] } : undefined;
    }
  }
  return undefined;
}

/** Parameters of a query: those of its collection, plus the vessel a place collection is filtered by. */
export function paramsForQuery(collection: string, where: readonly WhereClause[] | undefined): FeedParams | undefined {
  const fromPath = paramsForPath(collection);
  const seg = pathSegments(collection);
  if ((seg[0] === 'marinas' || seg[0] === 'docks') && seg.length === 3 && isValidId(seg[1]) && PLACE_VID_COLLECTIONS.has(seg[2])) {
    const clause = (where ?? []).find((w) => w.field === 'vid' && w.op === '==' && isValidId(w.value));
    if (clause) return { ...(fromPath ?? {}), vid: clause.value };
  }
  return fromPath;
}

/** Unites list values (sorted) and lets the last holder win for every other value. */
export function mergeParams(all: Iterable<FeedParams | undefined>): FeedParams | undefined {
  const out: FeedParams = {};
  let any = false;
  for (const params of all) {
    if (!params) continue;
    for (const [key, value] of Object.entries(params)) {
      any = true;
      const prev = out[key];
      if (Array.isArray(value) && Array.isArray(prev)) {
        out[key] = [...new Set([...prev, ...value])].sort();
      } else if (Array.isArray(value)) {
        out[key] = [...new Set(value)].sort();
      } else {
        out[key] = value;
      }
    }
  }
  return any ? out : undefined;
}

export function sameParams(a: FeedParams | undefined, b: FeedParams | undefined): boolean {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

// ---- Frames from the page ----------------------------------------------------------------

export interface FeedPosition {
  epoch: string;
  seq: number;
}

export function subFrame(topic: Topic, since: FeedPosition | null, params: FeedParams | undefined): string {
  const frame: Record<string, unknown> = { t: 'sub', topic };
  if (since) frame.since = { epoch: since.epoch, seq: since.seq };
  if (params && Object.keys(params).length > 0) frame.params = params;
  return JSON.stringify(frame);
}

export function unsubFrame(topic: Topic): string {
  return JSON.stringify({ t: 'unsub', topic });
}

export function leaseFrame(vid: string, leaseSec: number): string {
  return JSON.stringify({ t: 'lease', vid, leaseSec });
}

export function authFrame(token: string, client: string, app: string): string {
  return JSON.stringify({ t: 'auth', token, client, app });
}

// ---- Frames from the server --------------------------------------------------------------

export interface FeedDoc {
  path: string;
  data: Record<string, unknown> | null;
}

export type ServerMessage =
  | { t: 'pong' }
  | { t: 'ready'; topic?: undefined; uid: string; serverTime: number; session?: string }
  | { t: 'topic_ready'; topic: Topic; epoch: string; seq: number }
  | {
      t: 'snapshot';
      topic: Topic;
      epoch: string;
      seq: number;
      docs: FeedDoc[];
      parts?: number;
      part?: number;
      partial?: string[];
    }
  | { t: 'patch'; topic: Topic; epoch: string; seq: number; ops: FeedDoc[] }
  | { t: 'error'; topic?: Topic; code: string; message: string }
  | { t: 'lease_ack'; vid: string; ok: boolean; leaseUntil?: number; disabled?: true; error?: string };

function parseDocs(v: unknown): FeedDoc[] | null {
  if (!Array.isArray(v)) return null;
  const out: FeedDoc[] = [];
  for (const d of v) {
    if (!isPlainObject(d)) return null;
    if (typeof d.path !== 'string' || d.path.length === 0) return null;
    if (d.data !== null && !isPlainObject(d.data)) return null;
    out.push({ path: d.path, data: d.data as Record<string, unknown> | null });
  }
  return out;
}

function isSeq(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0;
}

/** Parses one text frame from the server; null when it breaks its message's rule. */
export function parseServerMessage(text: string): ServerMessage | null {
  if (text === PONG_FRAME) return { t: 'pong' };
  let m: unknown;
  try {
    m = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(m) || typeof m.t !== 'string') return null;
  const hasTopic = m.topic !== undefined;
  const positioned = (): { topic: Topic; epoch: string; seq: number } | null =>
    isTopic(m.topic) && typeof m.epoch === 'string' && isSeq(m.seq) ? { topic: m.topic, epoch: m.epoch, seq: m.seq } : null;

  switch (m.t) {
    case 'ready': {
      if (!hasTopic) {
        const out: ServerMessage = {
          t: 'ready',
          uid: typeof m.uid === 'string' ? m.uid : '',
          serverTime: typeof m.serverTime === 'number' ? m.serverTime : 0,
        };
        if (typeof m.session === 'string') out.session = m.session;
        return out;
      }
      const pos = positioned();
      return pos ? { t: 'topic_ready', ...pos } : null;
    }
    case 'snapshot': {
      const pos = positioned();
      const docs = parseDocs(m.docs);
      if (!pos || !docs) return null;
      const out: ServerMessage = { t: 'snapshot', ...pos, docs };
      if (m.parts !== undefined) {
        if (typeof m.parts !== 'number' || !Number.isInteger(m.parts) || m.parts < 1) return null;
        if (m.parts > 1) {
          if (typeof m.part !== 'number' || !Number.isInteger(m.part) || m.part < 1 || m.part > m.parts) return null;
          out.part = m.part;
        }
        out.parts = m.parts;
      }
      if (m.partial !== undefined) {
        if (!Array.isArray(m.partial) || !m.partial.every(isValidId)) return null;
        out.partial = [...(m.partial as string[])];
      }
      return out;
    }
    case 'patch': {
      const pos = positioned();
      const ops = parseDocs(m.ops);
      return pos && ops ? { t: 'patch', ...pos, ops } : null;
    }
    case 'error': {
      if (hasTopic && !isTopic(m.topic)) return null;
      const out: ServerMessage = {
        t: 'error',
        code: typeof m.code === 'string' ? m.code : 'internal',
        message: typeof m.message === 'string' ? m.message : '',
      };
      if (hasTopic) out.topic = m.topic as Topic;
      return out;
    }
    case 'lease_ack': {
      if (typeof m.vid !== 'string') return null;
      const out: ServerMessage = { t: 'lease_ack', vid: m.vid, ok: m.ok === true };
      if (typeof m.leaseUntil === 'number') out.leaseUntil = m.leaseUntil;
      if (m.disabled === true) out.disabled = true;
      if (typeof m.error === 'string') out.error = m.error;
      return out;
    }
    default:
      return null;
  }
}
