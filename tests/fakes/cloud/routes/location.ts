// The live position and its friend shares: PUT and DELETE /api/location/position (the
// document `vehicles/<vid>/livePosition/current`), PUT and DELETE /api/location/share/friend
// (one friend's share `vehicles/<vid>/locationShares/<friend uid>`) and POST
// /api/location/share/revoke (ends a public link, named by its token or its share id). Any
// member may publish, share and revoke. Faults come from the fake's fault list like every other path.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

export const livePositionPath = (vid: string) => `vehicles/${vid}/livePosition/current`;

export function addLocationRoutes(router: Router, state: FakeCloudState): void {
  const member = (vid: string, uid: string) => {
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), uid).member) throw refuse.denied();
  };

  router.add('PUT', '/api/location/position', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    member(vid, user!.uid);
    const { lat, lon, ts } = b;
    if (typeof lat !== 'number' || typeof lon !== 'number' || Math.abs(lat) > 90 || Math.abs(lon) > 180)
      throw refuse.badRequest('The position is not valid.', { field: 'lat' });
    if (typeof ts !== 'number' || !Number.isInteger(ts)) throw refuse.badRequest('The field ts must be whole ms.', { field: 'ts' });
    state.docs.set(livePositionPath(vid), { lat, lon, ts, updatedBy: user!.uid, updatedAt: state.now() });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/location/position', ({ body, user }) => {
    const vid = requireText(requireObject(body).vid, 'vid', 200);
    member(vid, user!.uid);
    state.docs.delete(livePositionPath(vid));
    return { json: { ok: true } };
  });

  router.add('PUT', '/api/location/share/friend', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const friendUid = requireText(b.friendUid, 'friendUid', 200);
    member(vid, user!.uid);
    if (b.expiresAt !== null && (typeof b.expiresAt !== 'number' || !Number.isInteger(b.expiresAt) || b.expiresAt <= state.now()))
      throw refuse.badRequest('expiresAt must be null or a whole number of ms in the future.', { field: 'expiresAt' });
    state.docs.set(`vehicles/${vid}/locationShares/${friendUid}`, {
      kind: 'friend',
      friendUid,
      startedAt: state.now(),
      expiresAt: b.expiresAt,
      createdBy: user!.uid,
      ...(typeof b.email === 'string' && b.email !== '' ? { email: b.email } : {}),
    });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/location/share/friend', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const shareId = requireText(b.shareId, 'shareId', 200);
    member(vid, user!.uid);
    state.docs.delete(`vehicles/${vid}/locationShares/${shareId}`);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/location/share/revoke', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const token = requireText(b.token, 'token', 200);
    member(vid, user!.uid);
    const prefix = `vehicles/${vid}/locationShares/`;
    const hit = [...state.docs.entries()].find(([path, d]) => path.startsWith(prefix) && !path.slice(prefix.length).includes('/') && d.kind === 'public' && (d.token === token || path === prefix + token));
    if (!hit) return { json: { revoked: false } };
    state.docs.delete(hit[0]);
    return { json: { revoked: true } };
  });
}
