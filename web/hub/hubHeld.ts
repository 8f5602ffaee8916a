// Commands the cloud relay holds for a hub that is offline. The relay answers such a command
// with an acknowledgement (202, `held` true); from then on the cloud reports the command's
// state: "held" (waiting for the hub), "sending", and one end state — "delivered" (the
// hub's own answer is attached), "expired" (its time ran out first), "cancelled",
// "superseded" (a newer command took its place) or "failed" (the hub's connection dropped).
// Parsing is strict: a record that lacks a field the screens rely on is not a held command.

import { CloudWriteError } from '../core/cloud/cloudClient';
import { cloudRequest, idTokenOf, isRecord, nonEmptyString, withQuery, type HubContext } from './hubContext';
import { hubEnvironment } from './hubEnvironment';

export const HELD_STATES = ['held', 'sending', 'delivered', 'expired', 'cancelled', 'superseded', 'failed'] as const;
export type HeldState = (typeof HELD_STATES)[number];
export type HeldAction = 'open' | 'close';

export interface HeldAck {
  id: string;
  devId: string;
  action: string;
  /** ms since the epoch (the time it was acknowledged here when the relay gave none). */
  heldAt: number;
  until: number;
}

export interface HeldView {
  id: string;
  devId: string;
  action: HeldAction;
  state: HeldState;
  until: number;
  heldAt: number;
  at?: number;
  /** The hub's HTTP status, for a command that reached it. */
  status?: number;
  /** The hub's answer text. */
  body?: string;
  notSent?: true;
  supersededBy?: string;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Whether the command is still waiting for the hub. */
export function isHoldPending(state: unknown): state is 'held' | 'sending' {
  return state === 'held' || state === 'sending';
}

export function isHeldEndState(state: unknown): boolean {
  return typeof state === 'string' && (HELD_STATES as readonly string[]).includes(state) && !isHoldPending(state);
}

/** A held-command view, or null when the record is not one. */
export function parseHeldView(v: unknown): HeldView | null {
  if (!isRecord(v)) return null;
  const { id, devId, action, state, until } = v;
  if (typeof id !== 'string' || typeof devId !== 'string') return null;
  if (action !== 'open' && action !== 'close') return null;
  if (typeof state !== 'string' || !(HELD_STATES as readonly string[]).includes(state)) return null;
  if (!finite(until)) return null;
  const view: HeldView = { id, devId, action, state: state as HeldState, until, heldAt: finite(v.heldAt) ? v.heldAt : 0 };
  if (finite(v.at)) view.at = v.at;
  if (typeof v.status === 'number') view.status = v.status;
  if (typeof v.body === 'string') view.body = v.body;
  if (v.notSent === true) view.notSent = true;
  if (typeof v.supersededBy === 'string') view.supersededBy = v.supersededBy;
  return view;
}

/**
 * The relay's answer to a command sent with a hold, read as an acknowledgement: only a 202
 * with `held` true, an id, a finite `until` and the very device and action that were sent.
 * Anything else means the command went through at once (or was not held).
 */
export function parseHeldAck(
  status: number,
  body: unknown,
  sent: { devId?: unknown; action?: unknown },
  now: number,
): HeldAck | null {
  if (status !== 202 || !isRecord(body) || body.held !== true) return null;
  if (!nonEmptyString(body.id) || !finite(body.until)) return null;
  if (body.devId !== sent.devId || body.action !== sent.action) return null;
  return {
    id: body.id,
    devId: String(body.devId),
    action: String(body.action),
    heldAt: finite(body.heldAt) ? body.heldAt : now,
    until: body.until,
  };
}

export type HeldPoll = { kind: 'view'; view: HeldView } | { kind: 'unknown' } | { kind: 'error' };

export const HELD_WAIT_MAX_SECS = 25;
const HELD_LIST_MS = 15_000;
const HELD_GRACE_MS = 15_000;

/** The wait the cloud is asked for: whole seconds from 0 to 25. */
export function clampHeldWait(waitSecs: unknown): number {
  const n = Number(waitSecs);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return Math.min(HELD_WAIT_MAX_SECS, Math.floor(n));
}

async function heldCloud(path: string, init: { method?: 'GET' | 'POST'; body?: unknown; timeoutMs: number }, ctx: HubContext) {
  const token = await idTokenOf(ctx);
  if (!token) return null;
  try {
    return await cloudRequest(path, token, init, ctx);
  } catch (e) {
    if (e instanceof CloudWriteError) return null;
    throw e;
  }
}

/** One (long) poll of a held command's state; the cloud answers when it changes or the wait ends. */
export async function pollHeldCommand(vid: string, id: string, waitSecs = 0, ctx: HubContext = {}): Promise<HeldPoll> {
  const wait = clampHeldWait(waitSecs);
  try {
    const answer = await heldCloud(
      withQuery('/api/hub/held', { vid, id, wait: wait > 0 ? wait : undefined }),
      { timeoutMs: wait * 1000 + HELD_GRACE_MS },
      ctx,
    );
    if (!answer) return { kind: 'error' };
    if (answer.status === 404) {
      return isRecord(answer.json) && answer.json.state === 'unknown' ? { kind: 'unknown' } : { kind: 'error' };
    }
    if (!answer.ok) return { kind: 'error' };
    const view = parseHeldView(answer.json);
    return view ? { kind: 'view', view } : { kind: 'error' };
  } catch {
    return { kind: 'error' };
  }
}

/** Every held command the cloud reports for the vessel (valid views only), or null on failure. */
export async function listHeldCommands(vid: string, ctx: HubContext = {}): Promise<HeldView[] | null> {
  try {
    const answer = await heldCloud(withQuery('/api/hub/held', { vid }), { timeoutMs: HELD_LIST_MS }, ctx);
    if (!answer || !answer.ok || !isRecord(answer.json) || !Array.isArray(answer.json.holds)) return null;
    return answer.json.holds.map(parseHeldView).filter((v): v is HeldView => v !== null);
  } catch {
    return null;
  }
}

export type HeldCancel =
  | { kind: 'cancelled'; view: HeldView }
  | { kind: 'already'; view: HeldView | null }
  | { kind: 'unknown' }
  | { kind: 'error' };

export async function cancelHeldCommand(vid: string, id: string, ctx: HubContext = {}): Promise<HeldCancel> {
  try {
    const answer = await heldCloud('/api/hub/held/cancel', { method: 'POST', body: { vid, id }, timeoutMs: HELD_LIST_MS }, ctx);
    if (!answer) return { kind: 'error' };
    const body = isRecord(answer.json) ? answer.json : {};
    if (answer.status === 200 && body.cancelled === true) {
      const view = parseHeldView(body.view ?? body);
      return view ? { kind: 'cancelled', view } : { kind: 'error' };
    }
    if (answer.status === 409) return { kind: 'already', view: parseHeldView(body.view ?? body) };
    if (answer.status === 404) return { kind: 'unknown' };
    return { kind: 'error' };
  } catch {
    return { kind: 'error' };
  }
}

/** The current time on the hub link's clock (for acknowledgements without `heldAt`). */
export function heldNow(): number {
  return hubEnvironment().clock.now();
}
