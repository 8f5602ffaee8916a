// The save and report gate of live GPS feeds: a feed may deliver a fix every second, but a
// vessel at rest is written at most once a minute and reported at most once per chosen
// interval, while movement (10 m to save, 25 m to report) still shows within seconds.

export interface LatLon {
  lat: number;
  lon: number;
}

const EARTH_RADIUS_M = 6_371_000;
const rad = (deg: number): number => (deg * Math.PI) / 180;

/** Great-circle distance in metres (haversine, the arc-sine's argument capped at 1). */
export function haversineMetres(a: LatLon, b: LatLon): number {
  const dLat = rad(b.lat - a.lat);
  const dLon = rad(b.lon - a.lon);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(a.lat)) * Math.cos(rad(b.lat)) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** A fix at rest is saved again after this long. */
export const GPS_SAVE_MAX_AGE_MS = 60_000;
/** Reports are at least this far apart. */
export const GPS_REPORT_MIN_MS = 30_000;

const SAVE_MIN_MS = 5_000;
const SAVE_MOVE_M = 10;
const REPORT_MOVE_M = 25;

export interface GateDecision {
  save: boolean;
  report: boolean;
}

export interface SmartGpsGate {
  decide(fix: LatLon, now: number): GateDecision;
}

export function smartGpsGate(reportIntervalMs: number): SmartGpsGate {
  let saved: { at: number; fix: LatLon } | null = null;
  let reported: { at: number; fix: LatLon } | null = null;
  return {
    decide(fix, now) {
      const point = { lat: fix.lat, lon: fix.lon };
      const save =
        !saved ||
        (now - saved.at >= SAVE_MIN_MS &&
          (haversineMetres(saved.fix, point) >= SAVE_MOVE_M || now - saved.at >= GPS_SAVE_MAX_AGE_MS));
      const report =
        !reported ||
        (now - reported.at >= GPS_REPORT_MIN_MS &&
          (haversineMetres(reported.fix, point) >= REPORT_MOVE_M || now - reported.at >= reportIntervalMs));
      if (save) saved = { at: now, fix: point };
      if (report) reported = { at: now, fix: point };
      return { save, report };
    },
  };
}
