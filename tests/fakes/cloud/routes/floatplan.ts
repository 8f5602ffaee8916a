// The float plan API: PUT/DELETE /api/floatplan (the published copy of a route, document
// `vehicles/<vid>/floatPlan/current`), PUT/DELETE /api/floatplan/share (one friend's
// `vehicles/<vid>/floatPlanShares/<uid>`) and POST /api/floatplan/shares/prune (deletes the
// expired shares). Publishing and sharing need `change_settings` on the vessel. Each route
// fails on command through the fake's faults like every other path.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

const finiteOrNull = (v: unknown, field: string): number | null => {
  if (v === null || v === undefined) return null;
  if (typeof v !== 'number' || !Number.isFinite(v)) throw refuse.badRequest(`The field ${field} must be a number or null.`, { field });
  return v;
};

export function addFloatPlanRoutes(router: Router, state: FakeCloudState): void {
  const allowed = (vid: string, uid: string) => {
    const access = vesselAccess(state.docs.get(`vehicles/${vid}`), uid);
    if (!access.member) throw refuse.denied();
    if (!access.can('change_settings')) throw refuse.role();
  };

  router.add('PUT', '/api/floatplan', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    allowed(vid, user!.uid);
    const id = requireText(b.id, 'id', 200);
    if (!Array.isArray(b.waypoints) || b.waypoints.length < 1 || b.waypoints.length > 500)
      throw refuse.badRequest('A float plan needs 1 to 500 waypoints.', { field: 'waypoints' });
    const waypoints = b.waypoints.map((w, i) => {
      const o = requireObject(w, `Waypoint ${i + 1}`);
      const lat = o.lat, lon = o.lon;
      if (typeof lat !== 'number' || typeof lon !== 'number' || Math.abs(lat) > 90 || Math.abs(lon) > 180)
        throw refuse.badRequest(`Waypoint ${i + 1} has no valid position.`, { field: 'waypoints' });
      return { id: requireText(o.id, 'waypoints.id', 200), ...(typeof o.name === 'string' ? { name: o.name } : {}), lat, lon };
    });
    state.docs.set(`vehicles/${vid}/floatPlan/current`, {
      id,
      ...(typeof b.name === 'string' && b.name !== '' ? { name: b.name } : {}),
      waypoints,
      plannedSpeedKts: finiteOrNull(b.plannedSpeedKts, 'plannedSpeedKts'),
      departAt: finiteOrNull(b.departAt, 'departAt'),
      updatedAt: state.now(),
      publishedBy: user!.uid,
    });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/floatplan', ({ body, user }) => {
    const vid = requireText(requireObject(body).vid, 'vid', 200);
    allowed(vid, user!.uid);
    state.docs.delete(`vehicles/${vid}/floatPlan/current`);
    return { json: { ok: true } };
  });

  router.add('PUT', '/api/floatplan/share', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const friendUid = requireText(b.friendUid, 'friendUid', 200);
    allowed(vid, user!.uid);
    if (typeof b.expiresAt !== 'number' || !Number.isInteger(b.expiresAt) || b.expiresAt <= state.now())
      throw refuse.badRequest('expiresAt must be a whole number of ms in the future.', { field: 'expiresAt' });
    state.docs.set(`vehicles/${vid}/floatPlanShares/${friendUid}`, {
      startedAt: state.now(),
      expiresAt: b.expiresAt,
      createdBy: user!.uid,
      ...(typeof b.email === 'string' && b.email !== '' ? { email: b.email } : {}),
    });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/floatplan/share', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const friendUid = requireText(b.friendUid, 'friendUid', 200);
    allowed(vid, user!.uid);
    state.docs.delete(`vehicles/${vid}/floatPlanShares/${friendUid}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/floatplan/shares/prune', ({ body, user }) => {
    const vid = requireText(requireObject(body).vid, 'vid', 200);
    allowed(vid, user!.uid);
    let pruned = 0;
    for (const row of state.docs.query({ collection: `vehicles/${vid}/floatPlanShares`, where: [], orderBy: null, limit: null })) {
      const exp = row.data.expiresAt;
      if (typeof exp !== 'number' || exp <= state.now()) {
        state.docs.delete(row.path);
        pruned++;
      }
    }
    return { json: { ok: true, pruned } };
  });
}
