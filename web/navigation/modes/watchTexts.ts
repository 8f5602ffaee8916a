// The watches' text forms and the map box around a ring. Pure.

export function formatDistance(metres: number): string {
  if (metres >= 1000) return `${(metres / 1000).toFixed(1)} km`;
  const m = Math.round(metres);
  return `${m} m (${Math.round(metres * 3.28084)} ft)`;
}

export function formatArmedFor(armedTs: number, now: number): string {
  const min = Math.floor(Math.max(0, now - armedTs) / 60_000);
  if (min < 1) return 'just armed';
  if (min < 60) return `${min} min`;
  if (min < 24 * 60) {
    const h = Math.floor(min / 60);
    const rest = min % 60;
    return rest ? `${h} h ${rest} min` : `${h} h`;
  }
  const d = Math.floor(min / (24 * 60));
  return `${d} d ${Math.floor((min % (24 * 60)) / 60)} h`;
}

export interface RingBox {
  south: number;
  west: number;
  north: number;
  east: number;
}

/** A box ±metres around a point (for fitting the map to a ring). */
export function boundsAround(lat: number, lon: number, metres: number): RingBox {
  const dLat = metres / 111_320;
  const dLon = dLat / Math.max(0.01, Math.cos((lat * Math.PI) / 180));
  return { south: lat - dLat, west: lon - dLon, north: lat + dLat, east: lon + dLon };
}
