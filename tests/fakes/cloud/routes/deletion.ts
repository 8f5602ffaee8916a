// Deleting for good, in the cloud's two-step form:
//   DELETE /api/vehicles/:vid   without ?dryRun=false only describes the deletion ({dryRun: true});
//                               with it deletes the vessel ({dryRun: false}); needs the owner,
//                               and `precondition_failed` while others are aboard
//   DELETE /api/me              the same for the caller's data: vessels solely theirs deleted,
//                               shared ones left, the user document removed; refused while
//                               they own a vessel others are aboard. The identity user stays:
//                               deleting it is the page's own step.
//   DELETE /api/netcred?vid&deviceId   forgets a router credential
// Switches: `incomplete` answers the confirming form with that error (nothing deleted);
// `describeOnly` answers it with `dryRun` true (a server that did not delete).

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, type Router } from '../http';
import type { FakeCloudState } from '../state';

export interface FakeCloudDeletion {
  incomplete: boolean;
  describeOnly: boolean;
  /** Router credentials, `${vid} ${deviceId}`; a test seeds and reads them. */
  readonly netCreds: Set<string>;
  /** What was deleted, in order. */
  readonly deleted: string[];
}

function uidsOf(doc: Doc): Set<string> {
  const out = new Set<string>();
  if (Array.isArray(doc.allowedUsers)) for (const u of doc.allowedUsers) if (typeof u === 'string') out.add(u);
  if (isRecord(doc.members)) for (const u of Object.keys(doc.members)) out.add(u);
  return out;
}

export function addDeletionRoutes(router: Router, state: FakeCloudState): FakeCloudDeletion {
  const d: FakeCloudDeletion = { incomplete: false, describeOnly: false, netCreds: new Set(), deleted: [] };

  function deleteVesselData(vid: string): void {
    for (const [path] of [...state.docs.entries()]) {
      if (path === `vehicles/${vid}` || path.startsWith(`vehicles/${vid}/`)) state.docs.delete(path);
    }
    state.secrets.delete(vid);
    d.deleted.push(`vehicles/${vid}`);
  }

  const confirming = (query: URLSearchParams) => query.get('dryRun') === 'false';
  const refuseIncomplete = () => new CloudError(500, 'incomplete', 'The deletion did not finish.');

  router.add('DELETE', '/api/vehicles/:vid', ({ params, query, user }) => {
    const vid = params.vid;
    const doc = state.docs.get(`vehicles/${vid}`);
    if (!doc) throw refuse.notFound('No such vessel.');
    const access = vesselAccess(doc, user!.uid);
    if (!access.member) throw refuse.denied();
    const others = [...uidsOf(doc)].filter((u) => u !== user!.uid);
    if (!confirming(query)) return { json: { dryRun: true, wouldDelete: [vid], othersAboard: others.length } };
    if (others.length > 0 || (typeof doc.owner === 'string' && doc.owner !== user!.uid)) {
      throw new CloudError(412, 'precondition_failed', 'Someone else is aboard this vessel.');
    }
    if (d.incomplete) throw refuseIncomplete();
    if (d.describeOnly) return { json: { dryRun: true } };
    deleteVesselData(vid);
    return { json: { dryRun: false, deleted: [vid] } };
  });

  router.add('DELETE', '/api/me', ({ query, user }) => {
    const uid = user!.uid;
    const mine = [...state.docs.entries()].filter(([path, doc]) => /^vehicles\/[^/]+$/.test(path) && uidsOf(doc).has(uid));
    const toDelete: string[] = [];
    const toLeave: string[] = [];
    for (const [path, doc] of mine) {
      const vid = path.slice('vehicles/'.length);
      const others = [...uidsOf(doc)].filter((u) => u !== uid);
      if (others.length === 0) toDelete.push(vid);
      else if (doc.owner === uid) throw new CloudError(412, 'precondition_failed', 'You own a vessel others are aboard.');
      else toLeave.push(vid);
    }
    if (!confirming(query)) return { json: { dryRun: true, wouldDelete: toDelete, wouldLeave: toLeave } };
    if (d.incomplete) throw refuseIncomplete();
    if (d.describeOnly) return { json: { dryRun: true } };
    for (const vid of toDelete) deleteVesselData(vid);
    for (const vid of toLeave) {
      const doc = state.docs.get(`vehicles/${vid}`)!;
      const members = isRecord(doc.members) ? { ...doc.members } : {};
      delete members[uid];
      const allowed = Array.isArray(doc.allowedUsers) ? doc.allowedUsers.filter((u) => u !== uid) : [];
      state.docs.merge(`vehicles/${vid}`, { members, allowedUsers: allowed });
    }
    state.docs.delete(`users/${uid}`);
    state.docs.delete(`verifiedContacts/${uid}`);
    d.deleted.push(`users/${uid}`);
    return { json: { dryRun: false, deleted: toDelete, left: toLeave } };
  });

  router.add('DELETE', '/api/netcred', ({ query, user }) => {
    const vid = query.get('vid') ?? '';
    const deviceId = query.get('deviceId') ?? '';
    if (!vid || !deviceId) throw refuse.badRequest('vid and deviceId are needed.');
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), user!.uid).can('change_secrets')) throw refuse.role();
    d.netCreds.delete(`${vid} ${deviceId}`);
    return { json: { ok: true } };
  });

  return d;
}
