// The safety calls: the account's blocks, a vessel's messaging blocks and reports. Each
// answers a result; a failed list read answers an empty list.

import { cloudQuery } from '../../core/cloud/cloudRead';
import { DEMO_VEHICLE_ID } from '../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap } from '../../core/store/VehicleManager';
import { isPlainObject } from '../../core/base/guards';
import { communityEnvironment } from '../communityEnvironment';
import { parseAccountBlocks, parseVesselBlock, type AccountBlock, type ReportReason, type VesselBlock } from './blocks';
import { communityCall, REQUEST_WORDS, type CallSentences } from '../api/request';
import type { Outcome } from '../../core/base/result';

const SAFETY_WORDS: CallSentences = { ...REQUEST_WORDS, refused: (status) => `Failed (${status})` };
const REPORT_WORDS: CallSentences = { ...REQUEST_WORDS, refused: (status) => `Could not send the report (${status}).` };

const outcome = (a: Outcome): Outcome => (a.ok ? { ok: true } : { ok: false, error: a.error });

export async function listAccountBlocks(): Promise<AccountBlock[]> {
  const answer = await communityCall('/api/blocks', {}, SAFETY_WORDS);
  return answer.ok ? parseAccountBlocks(answer.json) : [];
}

export async function blockAccount(target: { vid: string } | { uid: string }): Promise<Outcome> {
  return outcome(await communityCall('/api/blocks', { method: 'POST', body: target }, SAFETY_WORDS));
}

export async function unblockAccount(key: string): Promise<Outcome> {
  return outcome(await communityCall('/api/blocks/remove', { method: 'POST', body: { key } }, SAFETY_WORDS));
}

/** The vessel's messaging blocks, newest first; empty when they cannot be read. */
export async function listVesselBlocks(vid: string): Promise<VesselBlock[]> {
  if (!vid) return [];
  const env = communityEnvironment();
  try {
    const snap = await cloudQuery({ collection: `vehicles/${vid}/messagingBlocks` }, { fetchFn: env.fetchFn, getIdToken: env.getIdToken });
    return snap.docs.map((d) => parseVesselBlock(d.id, d.data())).sort((a, b) => b.blockedAt - a.blockedAt);
  } catch {
    return [];
  }
}

export async function blockVessel(b: { vid: string; blockedVid: string; report?: boolean; reason?: string }): Promise<Outcome> {
  return outcome(await communityCall('/api/messaging/block', { method: 'POST', body: b }, SAFETY_WORDS));
}

export async function unblockVessel(vid: string, blockedVid: string): Promise<Outcome> {
  return outcome(await communityCall('/api/messaging/unblock', { method: 'POST', body: { vid, blockedVid } }, SAFETY_WORDS));
}

export type ReportOutcome = Outcome<{ already: boolean }>;

/**
 * Files a report. The only vessel that goes with it is the reporter's own active vessel
 * (one of this device's vessels, never the demo vessel), read here rather than taken from
 * the caller, so a report never names someone else's vessel as the reporter's.
 */
export async function sendReport(r: { target: Record<string, unknown>; reason: ReportReason; note?: string }): Promise<ReportOutcome> {
  const body: Record<string, unknown> = { target: r.target, reason: r.reason };
  const note = (r.note ?? '').trim();
  if (note) body.note = note;
  const active = getActiveVehicleId();
  if (active && active !== DEMO_VEHICLE_ID && Object.prototype.hasOwnProperty.call(getVehiclesMap(), active)) body.vid = active;
  const answer = await communityCall('/api/reports', { method: 'POST', body }, REPORT_WORDS);
  if (!answer.ok) return { ok: false, error: answer.error };
  return { ok: true, already: isPlainObject(answer.json) && answer.json.already === true };
}
