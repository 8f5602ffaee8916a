// The voyage API: PUT /api/voyages/chunk (one numbered chunk of packed fixes, replaced when
// sent again), POST /api/voyages/create, /update and /delete (the summary document
// `vehicles/<vid>/voyages/<id>`; deleting removes its chunks too) and GET /api/voyages/fixes
// (every chunk's fixes in chunk order). Any member records; deleting needs
// `change_settings`. Faults (a failure, a `permission-denied` answer, a hang) come from the
// fake's fault list like every other path.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

const VOYAGE_ID = /^\d{13}_[a-z0-9]{6}$/;
const MAX_CHUNK_NUMBERS = 1_500;
const SUMMARY_NUMBERS = ['startedAt', 'fixCount', 'distanceM', 'maxSpeedMps', 'avgSpeedMps', 'startLat', 'startLon', 'endLat', 'endLon', 'chunkCount'] as const;

export const voyageDocPath = (vid: string, id: string) => `vehicles/${vid}/voyages/${id}`;
const chunkPath = (vid: string, id: string, n: number) => `${voyageDocPath(vid, id)}/chunks/${n}`;

export function addVoyageRoutes(router: Router, state: FakeCloudState): void {
  const member = (vid: string, uid: string) => {
    const access = vesselAccess(state.docs.get(`vehicles/${vid}`), uid);
    if (!access.member) throw refuse.denied();
    return access;
  };
  const voyageId = (v: unknown, field = 'id') => {
    const id = requireText(v, field, 40);
    if (!VOYAGE_ID.test(id)) throw refuse.badRequest(`The field ${field} is not a voyage id.`, { field });
    return id;
  };
  const summaryOf = (b: Record<string, unknown>) => {
    const out: Record<string, unknown> = { id: voyageId(b.id) };
    for (const f of SUMMARY_NUMBERS) {
      if (typeof b[f] !== 'number' || !Number.isFinite(b[f])) throw refuse.badRequest(`The field ${f} must be a number.`, { field: f });
      out[f] = b[f];
    }
    if (b.endedAt !== null && (typeof b.endedAt !== 'number' || !Number.isFinite(b.endedAt)))
      throw refuse.badRequest('The field endedAt must be a number or null.', { field: 'endedAt' });
    out.endedAt = b.endedAt;
    if (typeof b.name === 'string' && b.name !== '') out.name = b.name;
    return out;
  };

  router.add('PUT', '/api/voyages/chunk', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    member(vid, user!.uid);
    const id = voyageId(b.voyageId, 'voyageId');
    if (typeof b.n !== 'number' || !Number.isInteger(b.n) || b.n < 0) throw refuse.badRequest('The field n must be a chunk index.', { field: 'n' });
    if (!Array.isArray(b.fixes) || b.fixes.length % 3 !== 0 || b.fixes.length > MAX_CHUNK_NUMBERS || !b.fixes.every((x) => typeof x === 'number'))
      throw refuse.badRequest('A chunk holds up to 500 packed fixes.', { field: 'fixes' });
    state.docs.set(chunkPath(vid, id, b.n), { n: b.n, fixes: b.fixes, writtenBy: user!.uid, at: state.now() });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/voyages/create', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    member(vid, user!.uid);
    const summary = summaryOf(b);
    state.docs.set(voyageDocPath(vid, summary.id as string), { ...summary, createdBy: user!.uid });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/voyages/update', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    member(vid, user!.uid);
    const summary = summaryOf(b);
    const path = voyageDocPath(vid, summary.id as string);
    if (!state.docs.get(path)) throw refuse.notFound('No such voyage.');
    state.docs.merge(path, summary);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/voyages/delete', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    if (!member(vid, user!.uid).can('change_settings')) throw refuse.role();
    const id = voyageId(b.id);
    for (const path of state.docs.paths()) if (path.startsWith(voyageDocPath(vid, id) + '/')) state.docs.delete(path);
    state.docs.delete(voyageDocPath(vid, id));
    return { json: { ok: true } };
  });

  router.add('GET', '/api/voyages/fixes', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 200);
    member(vid, user!.uid);
    const id = voyageId(query.get('voyageId'), 'voyageId');
    const chunks = state.docs
      .query({ collection: `${voyageDocPath(vid, id)}/chunks`, where: [], orderBy: null, limit: null })
      .map((r) => r.data)
      .sort((a, b) => (a.n as number) - (b.n as number));
    return { json: { fixes: chunks.flatMap((c) => c.fixes as number[]) } };
  });
}
