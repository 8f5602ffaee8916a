// Blocks and reports: an account's blocks of people and vessels (GET/POST /api/blocks, POST
// /api/blocks/remove), a vessel's messaging blocks for its whole crew (POST
// /api/messaging/block and /unblock, documents `vehicles/<vid>/messagingBlocks/<blocked>`) and
// reports (POST /api/reports, recorded; the same report twice answers `already`).
//
// As the cloud decides it: a vessel block needs crew of the blocking vessel with
// `change_settings`; a report's `vid` must be a vessel the reporter is crew of; the demo vessel
// is never written.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { CloudError, refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';
import { DEMO_VESSEL_ID } from './community';

export interface FakeAccountBlock {
  key: string;
  kind: 'person' | 'vessel';
  uid?: string;
  vid?: string;
  name: string;
}

export interface FakeReport {
  by: string;
  target: Record<string, unknown>;
  reason: string;
  note?: string;
  vid?: string;
}

const REASONS = ['spam', 'harassment', 'inappropriate', 'other'];

export class FakeCloudSafety {
  /** uid → the account's blocks. */
  readonly accountBlocks = new Map<string, FakeAccountBlock[]>();
  readonly reports: FakeReport[] = [];

  /** Whether either account blocked the other person. */
  blockedBetween(a: string, b: string): boolean {
    return (this.accountBlocks.get(a) ?? []).some((x) => x.uid === b) || (this.accountBlocks.get(b) ?? []).some((x) => x.uid === a);
  }
}

export function addSafetyRoutes(router: Router, state: FakeCloudState): FakeCloudSafety {
  const safety = new FakeCloudSafety();
  const accessTo = (vid: string, uid: string) => vesselAccess(state.docs.get(`vehicles/${vid}`), uid);

  router.add('GET', '/api/blocks', ({ user }) => ({ json: { blocks: safety.accountBlocks.get(user!.uid) ?? [] } }));

  router.add('POST', '/api/blocks', ({ body, user }) => {
    const b = requireObject(body);
    const uid = user!.uid;
    const list = safety.accountBlocks.get(uid) ?? [];
    let block: FakeAccountBlock;
    if (typeof b.uid === 'string' && b.uid !== '') {
      if (b.uid === uid) throw refuse.badRequest('You cannot block yourself.');
      const name = state.docs.get(`users/${b.uid}`)?.messagingName;
      block = { key: 'b_' + randomBytes(6).toString('hex'), kind: 'person', uid: b.uid, name: typeof name === 'string' ? name : '' };
    } else {
      const vid = requireText(b.vid, 'vid', 200);
      const name = state.docs.get(`vesselProfiles/${vid}`)?.publicName;
      block = { key: 'b_' + randomBytes(6).toString('hex'), kind: 'vessel', vid, name: typeof name === 'string' ? name : '' };
    }
    safety.accountBlocks.set(uid, [...list.filter((x) => (block.uid ? x.uid !== block.uid : x.vid !== block.vid)), block]);
    return { json: { ok: true, key: block.key } };
  });

  router.add('POST', '/api/blocks/remove', ({ body, user }) => {
    const key = requireText(requireObject(body).key, 'key', 200);
    const list = safety.accountBlocks.get(user!.uid) ?? [];
    if (!list.some((x) => x.key === key)) throw refuse.notFound('No such block.');
    safety.accountBlocks.set(user!.uid, list.filter((x) => x.key !== key));
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/block', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const blockedVid = requireText(b.blockedVid, 'blockedVid', 200);
    const access = accessTo(vid, user!.uid);
    if (!access.member) throw refuse.denied();
    if (!access.can('change_settings')) throw refuse.role();
    if (vid === DEMO_VESSEL_ID) throw new CloudError(403, 'demo_read_only', 'The demo vessel is read-only.');
    if (blockedVid === vid) throw refuse.badRequest('A vessel cannot block itself.');
    state.docs.set(`vehicles/${vid}/messagingBlocks/${blockedVid}`, { blockedAt: state.now(), blockedBy: user!.uid, reported: b.report === true });
    if (b.report === true) safety.reports.push({ by: user!.uid, target: { type: 'vesselProfile', vid: blockedVid }, reason: 'other', note: typeof b.reason === 'string' ? b.reason : undefined, vid });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/messaging/unblock', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const access = accessTo(vid, user!.uid);
    if (!access.member) throw refuse.denied();
    if (!access.can('change_settings')) throw refuse.role();
    state.docs.delete(`vehicles/${vid}/messagingBlocks/${requireText(b.blockedVid, 'blockedVid', 200)}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/reports', ({ body, user }) => {
    const b = requireObject(body);
    const target = requireObject(b.target, 'target');
    if (!REASONS.includes(b.reason as string)) throw refuse.badRequest('Choose a reason.', { field: 'reason' });
    if (b.vid !== undefined && !accessTo(requireText(b.vid, 'vid', 200), user!.uid).member) {
      throw refuse.denied('A report can only come from a vessel you are crew of.');
    }
    const report: FakeReport = { by: user!.uid, target, reason: b.reason as string, ...(typeof b.note === 'string' ? { note: b.note } : {}), ...(typeof b.vid === 'string' ? { vid: b.vid } : {}) };
    const already = safety.reports.some((r) => r.by === report.by && JSON.stringify(r.target) === JSON.stringify(target));
    if (!already) safety.reports.push(report);
    return { json: { ok: true, already } };
  });

  return safety;
}
