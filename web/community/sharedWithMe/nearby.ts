// The people map's arithmetic and markers: how far the discovery reaches for a map view,
// the boats the discovery answers, and the markers for friends and nearby boats.

import { validCoordinates } from '../../core/store/gpsLiveFeed';
import { RADIUS_MILES_OPTIONS } from '../profile/profileRecords';

export interface NearbyBoat {
  id: string;
  name: string;
  lat: number;
  lon: number;
  /** `radius`: listed only nearby; anything else: public. */
  visibility: 'radius' | 'public';
}

export const MARKER_COLORS = Object.freeze({ friend: '#0b7a4c', nearby: '#f59e0b', public: '#59716c' });

const METRES_PER_MILE = 1609.344;

/**
 * The discovery radius for a map view: the distance from the centre to a corner at
 * `zoom`, rounded up to the first radius choice that reaches it (else the largest).
 */
export function radiusForView(lat: number, zoom: number, widthPx: number, heightPx: number): number {
  const metresPerPx = (156543.03392 * Math.cos((lat * Math.PI) / 180)) / 2 ** zoom;
  const miles = (metresPerPx * (Math.sqrt(widthPx ** 2 + heightPx ** 2) / 2)) / METRES_PER_MILE;
  return RADIUS_MILES_OPTIONS.find((r) => r >= miles) ?? RADIUS_MILES_OPTIONS[RADIUS_MILES_OPTIONS.length - 1];
}

/** The discovery's `boats`; entries without an id or a valid position are left out. */
export function parseNearbyBoats(raw: unknown): NearbyBoat[] {
  if (!Array.isArray(raw)) return [];
  const out: NearbyBoat[] = [];
  for (const b of raw) {
    if (!b || typeof b !== 'object') continue;
    const r = b as Record<string, unknown>;
    const c = validCoordinates(r.lat, r.lon);
    if (typeof r.id !== 'string' || r.id === '' || !c) continue;
    out.push({ id: r.id, name: typeof r.name === 'string' ? r.name : '', ...c, visibility: r.visibility === 'radius' ? 'radius' : 'public' });
  }
  return out;
}

export interface PeopleMarker {
  id: string;
  lat: number;
  lon: number;
  label: string;
  color: string;
  glyph: string;
}

export interface FriendPosition {
  vehicleId: string;
  vehicleName: string;
  lat: number;
  lon: number;
}

/** A boat this close (degrees, both ways) to a friend's marker is the friend. */
export const SAME_PLACE_DEG = 0.0005;
/** Coordinates arrive as decimal text: 43.6505 − 43.65 is a hair above 0.0005 in binary. */
const EPSILON = 1e-9;

/** The friends' markers, then the nearby boats that are not one of them. */
export function peopleMarkers(friends: readonly FriendPosition[], boats: readonly NearbyBoat[]): PeopleMarker[] {
  const out: PeopleMarker[] = friends.map((f) => ({
    id: 'f:' + f.vehicleId,
    lat: f.lat,
    lon: f.lon,
    label: f.vehicleName || 'A friend',
    color: MARKER_COLORS.friend,
    glyph: '★',
  }));
  for (const b of boats) {
    const isFriend = friends.some((f) => Math.abs(f.lat - b.lat) <= SAME_PLACE_DEG + EPSILON && Math.abs(f.lon - b.lon) <= SAME_PLACE_DEG + EPSILON);
    if (isFriend) continue;
    out.push({
      id: 'b:' + b.id,
      lat: b.lat,
      lon: b.lon,
      label: b.name,
      color: b.visibility === 'radius' ? MARKER_COLORS.nearby : MARKER_COLORS.public,
      glyph: '⛵',
    });
  }
  return out;
}
