// A route packed into a link to the web trip planner: "#r=1." + base64url of the UTF-8 JSON,
// so names in any script survive, with the last depth check's non-clear runs and dangers
// when there is one.

import type { RouteVerdict } from '../route/vocabulary';
import type { TripRoute } from '../route/tripRoute';

/** The web trip planner's address: a build setting. */
export const TRIP_PLANNER_URL: string = (
  (typeof import.meta.env?.VITE_QB_TRIP_PLANNER_URL === 'string' && import.meta.env.VITE_QB_TRIP_PLANNER_URL.trim()) ||
  'https://trips.quorbit.com'
).replace(/\/+$/, '');

export const MAX_LINK_WAYPOINTS = 200;
const NAME_LIMIT = 60;
/** The last millisecond of the year 9999. */
const LAST_DEPARTURE_MS = 253_402_300_799_999;

/** What the link needs of a depth check. */
export interface LinkCheck {
  draftM: number | null;
  keelClearanceM: number | null;
  checkedAt?: number;
  samples: readonly { lat: number; lon: number; depthM: number | null; verdict: RouteVerdict }[];
  hazardCheck?: { hazards: readonly { lat: number; lon: number; objectClass: string; watlev: number | null; valsouM: number | null }[] } | null;
}

const r5 = (n: number) => Math.round(n * 1e5) / 1e5;
const r2 = (n: number) => Math.round(n * 100) / 100;

export interface VerdictRun<S> {
  verdict: Exclude<RouteVerdict, 'clear'>;
  samples: S[];
  /** The least charted depth among the run's samples. */
  leastDepthM: number | null;
}

/** Consecutive non-clear samples of one verdict. */
export function verdictRuns<S extends { verdict: RouteVerdict; depthM?: number | null }>(samples: readonly S[]): VerdictRun<S>[] {
  const runs: VerdictRun<S>[] = [];
  let cur: VerdictRun<S> | null = null;
  for (const s of samples) {
    if (s.verdict === 'clear') {
      cur = null;
      continue;
    }
    if (!cur || cur.verdict !== s.verdict) {
      cur = { verdict: s.verdict, samples: [], leastDepthM: null };
      runs.push(cur);
    }
    cur.samples.push(s);
    const d = s.depthM;
    if (typeof d === 'number' && Number.isFinite(d) && (cur.leastDepthM === null || d < cur.leastDepthM)) cur.leastDepthM = d;
  }
  return runs;
}

const VERDICT_LETTER = { shallow: 's', unknown: 'u', hazard: 'h' } as const;

export interface PackedCheck {
  d: number;
  k: number | null;
  t: number;
  r: (string | number | null)[][];
  z: (string | number | null)[][];
}

/** The check as the link carries it; null without a draft. */
export function routeCheckRuns(check: LinkCheck | null | undefined, now: number): PackedCheck | null {
  if (!check || typeof check.draftM !== 'number' || !(check.draftM > 0)) return null;
  return {
    d: r2(check.draftM),
    k: typeof check.keelClearanceM === 'number' ? r2(check.keelClearanceM) : null,
    t: Math.round(check.checkedAt ?? now),
    r: verdictRuns(check.samples).map((run) => [
      VERDICT_LETTER[run.verdict],
      run.leastDepthM === null ? null : r2(run.leastDepthM),
      ...run.samples.flatMap((s) => [r5(s.lat), r5(s.lon)]),
    ]),
    z: (check.hazardCheck?.hazards ?? []).map((h) => [r5(h.lat), r5(h.lon), h.objectClass, h.watlev, h.valsouM === null ? null : r2(h.valsouM)]),
  };
}

export function base64UrlOfText(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function textOfBase64Url(code: string): string {
  const bin = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder().decode(Uint8Array.from(bin, (c) => c.charCodeAt(0)));
}

/** Cut to 60 characters (code points, so an emoji is never split). */
const cut = (s: string) => Array.from(s).slice(0, NAME_LIMIT).join('');

export function packRoute(route: TripRoute, check?: LinkCheck | null, now: number = Date.now()): string {
  const body: Record<string, unknown> = {
    w: route.waypoints.map((w) => {
      const p: (number | string)[] = [r5(w.lat), r5(w.lon)];
      if (w.via === 'routed') p.push(cut(w.name), 1);
      else if (w.name !== '') p.push(cut(w.name));
      return p;
    }),
  };
  if (route.name !== '') body.n = cut(route.name);
  const s = route.plannedSpeedKts;
  if (typeof s === 'number' && s > 0 && s <= 80) body.s = r2(s);
  const d = route.departAt;
  if (typeof d === 'number' && d > 0 && d <= LAST_DEPARTURE_MS) body.d = Math.round(d);
  const c = routeCheckRuns(check, now);
  if (c) body.c = c;
  return '1.' + base64UrlOfText(JSON.stringify(body));
}

/** The link to the web trip planner, or null for a route of no or more than 200 waypoints. */
export function plannerRouteLink(route: TripRoute, check?: LinkCheck | null, base: string = TRIP_PLANNER_URL, now: number = Date.now()): string | null {
  if (route.waypoints.length === 0 || route.waypoints.length > MAX_LINK_WAYPOINTS) return null;
  return `${base}/#r=${packRoute(route, check, now)}`;
}
