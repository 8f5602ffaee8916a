// Nearby discovery: GET /api/location/discovery/nearby?lat&lon&miles answers the boats listed
// around a point. A vessel is listed from its social profile (`vesselProfiles/<vid>`): its
// `visibility`, `radiusMiles`, `publicName` and the position it last gave for discovery
// (`lat`, `lon`). Private vessels are never listed; a nearby-only vessel only to someone
// inside its own radius; a public one to anyone whose search area reaches it. The caller's
// own vessels are left out.

import { vesselAccess } from '../access';
import { refuse, type Router } from '../http';
import type { FakeCloudState } from '../state';

const RADII = [1, 2, 5, 10, 25, 50];
const METRES_PER_MILE = 1609.344;

/** Great-circle distance in miles. */
export function milesBetween(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const r = (d: number) => (d * Math.PI) / 180;
  const h = Math.sin(r(bLat - aLat) / 2) ** 2 + Math.cos(r(aLat)) * Math.cos(r(bLat)) * Math.sin(r(bLon - aLon) / 2) ** 2;
  return (2 * 6_371_000 * Math.asin(Math.min(1, Math.sqrt(h)))) / METRES_PER_MILE;
}

function coordinate(raw: string | null, limit: number, field: string): number {
  const v = raw === null || raw.trim() === '' ? NaN : Number(raw);
  if (!Number.isFinite(v) || Math.abs(v) > limit) throw refuse.badRequest(`${field} must be a number within ±${limit}.`, { field });
  return v;
}

export function addDiscoveryRoutes(router: Router, state: FakeCloudState): void {
  router.add('GET', '/api/location/discovery/nearby', ({ query, user }) => {
    const lat = coordinate(query.get('lat'), 90, 'lat');
    const lon = coordinate(query.get('lon'), 180, 'lon');
    const miles = Number(query.get('miles'));
    if (!RADII.includes(miles)) throw refuse.badRequest(`miles must be one of ${RADII.join(', ')}.`, { field: 'miles' });
    const boats: { id: string; name: string; lat: number; lon: number; visibility: string }[] = [];
    for (const [path, profile] of state.docs.entries()) {
      const m = /^vesselProfiles\/([^/]+)$/.exec(path);
      if (!m) continue;
      const vid = m[1];
      if (profile.visibility !== 'radius' && profile.visibility !== 'public') continue;
      if (typeof profile.lat !== 'number' || typeof profile.lon !== 'number') continue;
      if (vesselAccess(state.docs.get(`vehicles/${vid}`), user!.uid).member) continue;
      const away = milesBetween(lat, lon, profile.lat, profile.lon);
      if (away > miles) continue;
      if (profile.visibility === 'radius') {
        const own = typeof profile.radiusMiles === 'number' ? profile.radiusMiles : 1;
        if (away > own) continue;
      }
      boats.push({
        id: vid,
        name: typeof profile.publicName === 'string' ? profile.publicName : '',
        lat: profile.lat,
        lon: profile.lon,
        visibility: profile.visibility,
      });
    }
    return { json: { boats } };
  });
}
