// The route view's rules as pure functions of screen points and results: what a pointer
// gesture means on the planner map (8 px of slop), which depth-mark badges merge (48 px),
// the build panel's sentences for a plan or its refusals, the route table's leg verdicts,
// and when an answer that arrives late may still be applied.

import { distanceM } from '../route/geo';
import {
  CANAL_FIGURES_DATE,
  CANAL_LOCK,
  CANAL_SEASON_TEXT,
  CANAL_TABLE,
  FEET_TO_M,
  ROUTE_VERDICT_TEXT,
  ROUTE_VERDICT_WARNINGS,
  type RouteLeg,
  type RoutePlan,
  type RouteResult,
  type RouteSegment,
  type RouteVerdict,
  type RouteWaypoint,
} from '../route/vocabulary';
import { verdictRuns } from './plannerLink';
import { placedWaypoints, type TripRoute } from '../route/tripRoute';

// ---- Gestures ------------------------------------------------------------------------------------

export const TAP_SLOP_PX = 8;

export interface ScreenPoint {
  x: number;
  y: number;
}

export type Gesture = 'add-waypoint' | 'select-waypoint' | 'pan' | 'move-waypoint';

/** A pointer that moved at most 8 px between down and up is a tap. */
export function gestureOf(down: ScreenPoint, up: ScreenPoint, onWaypoint: boolean): Gesture {
  const moved = Math.hypot(up.x - down.x, up.y - down.y) > TAP_SLOP_PX;
  if (onWaypoint) return moved ? 'move-waypoint' : 'select-waypoint';
  return moved ? 'pan' : 'add-waypoint';
}

/** Tapping a waypoint selects it, or clears the selection when it was the selected one. */
export const nextSelection = (selected: string | null, tapped: string): string | null => (selected === tapped ? null : tapped);

// ---- Depth marks -----------------------------------------------------------------------------------

export const BADGE_MERGE_PX = 48;

export type MarkVerdict = Exclude<RouteVerdict, 'clear'>;

export interface DepthRun {
  verdict: MarkVerdict;
  points: { lat: number; lon: number }[];
  lengthM: number;
  leastDepthM: number | null;
}

const pathLength = (pts: readonly { lat: number; lon: number }[]) => pts.slice(1).reduce((s, p, i) => s + distanceM(pts[i], p), 0);

/** Non-clear runs from a depth check's samples. */
export function runsFromSamples(samples: readonly { lat: number; lon: number; depthM: number | null; verdict: RouteVerdict }[]): DepthRun[] {
  return verdictRuns(samples).map((r) => ({ verdict: r.verdict, points: r.samples.map((s) => ({ lat: s.lat, lon: s.lon })), lengthM: pathLength(r.samples), leastDepthM: r.leastDepthM }));
}

/** Non-clear runs from the engine's own segments (consecutive segments of one verdict). */
export function runsFromSegments(segments: readonly RouteSegment[]): DepthRun[] {
  const runs: DepthRun[] = [];
  let cur: DepthRun | null = null;
  for (const s of segments) {
    if (s.verdict === 'clear') {
      cur = null;
      continue;
    }
    if (!cur || cur.verdict !== s.verdict) {
      cur = { verdict: s.verdict, points: [{ lat: s.from.lat, lon: s.from.lon }], lengthM: 0, leastDepthM: null };
      runs.push(cur);
    }
    cur.points.push({ lat: s.to.lat, lon: s.to.lon });
    cur.lengthM += s.distanceM;
    const d = s.shallowestChartedDepthM;
    if (d !== null && (cur.leastDepthM === null || d < cur.leastDepthM)) cur.leastDepthM = d;
  }
  return runs;
}

export interface Badge<T> {
  verdict: MarkVerdict;
  at: ScreenPoint;
  items: T[];
}

/** Badges of one verdict closer than 48 px on screen become one (at the first one's place). */
export function mergeBadges<T>(badges: readonly { verdict: MarkVerdict; at: ScreenPoint; item: T }[], mergePx = BADGE_MERGE_PX): Badge<T>[] {
  const out: Badge<T>[] = [];
  for (const b of badges) {
    const near = out.find((o) => o.verdict === b.verdict && Math.hypot(o.at.x - b.at.x, o.at.y - b.at.y) < mergePx);
    if (near) near.items.push(b.item);
    else out.push({ verdict: b.verdict, at: b.at, items: [b.item] });
  }
  return out;
}

export const MARK_COLOURS: Readonly<Record<MarkVerdict, string>> = Object.freeze({ unknown: '#ef4444', shallow: '#ff2e9a', hazard: '#b06bff' });

export interface MarkCard {
  chip: string;
  title: string;
  body: string;
}

export function markCard(run: DepthRun, landOrObstruction: boolean, formatLength: (m: number) => string, formatDepth: (m: number) => string): MarkCard {
  let card: MarkCard;
  if (run.verdict === 'unknown')
    card = {
      chip: 'No chart data',
      title: 'No chart data here',
      body: 'None of the charts this app reads cover this stretch, so nothing is known about its depth. That is not the same as it being deep enough. Check it on an official chart before you use the route.',
    };
  else if (run.verdict === 'shallow')
    card = {
      chip: 'Too shallow',
      title: 'Shallower than your boat needs',
      body: 'The chart shows less water here than your draft plus the clearance you set under the keel.',
    };
  else if (landOrObstruction)
    card = {
      chip: 'Land or obstruction',
      title: 'Land or a charted obstruction',
      body: 'This stretch crosses land, or passes a wreck, rock or other obstruction the chart records. Look at this spot on an official chart before you use the route.',
    };
  else
    card = {
      chip: 'Obstruction',
      title: 'Charted obstruction',
      body: 'The chart records a wreck, rock or other obstruction on or right beside this stretch, and the path passes it. Look at this spot on an official chart before you use the route.',
    };
  let extra = run.lengthM >= 10 ? ` This stretch: about ${formatLength(run.lengthM)}.` : '';
  if (run.verdict === 'shallow' && run.leastDepthM !== null) extra += ` Shallowest charted depth: ${formatDepth(run.leastDepthM)}.`;
  return { ...card, body: card.body + extra };
}

export interface DangerLike {
  objectClass: string;
  distanceM: number;
  valsouM: number | null;
  watlev: number | null;
}

const DANGER_NAMES: Record<string, { label: string; body: string }> = {
  UWTROC: { label: 'Rock', body: 'An underwater rock' },
  WRECKS: { label: 'Wreck', body: 'A wreck' },
  OBSTRN: { label: 'Obstruction', body: 'An obstruction' },
};

export function dangerLabel(d: DangerLike): string {
  const name = DANGER_NAMES[d.objectClass]?.label ?? 'Obstruction';
  return d.distanceM >= 1 ? `${name} · ${Math.round(d.distanceM)} m off route` : name;
}

export function dangerCard(d: DangerLike, formatDepth: (m: number) => string): { title: string; body: string } {
  const n = DANGER_NAMES[d.objectClass] ?? DANGER_NAMES.OBSTRN;
  const m = Math.round(d.distanceM);
  let body = `${n.body} is charted at this spot${m >= 1 ? `, ${m} m from your route` : ''}.`;
  body += d.valsouM === null ? ' The chart records no depth over it.' : ` Charted depth over it: ${formatDepth(d.valsouM)}.`;
  if (d.watlev === 4) body += ' It covers and uncovers with the water level.';
  else if (d.watlev === 5) body += ' It is awash at chart datum.';
  else if (d.watlev === 3) body += ' It is always underwater.';
  body +=
    ' Your route' +
    (d.distanceM > 50 ? ' does not pass within 50 m of it, so the route is not marked.' : ' passes close to it — check this spot on an official chart.');
  return { title: `${n.label} charted here`, body };
}

// ---- Route table -------------------------------------------------------------------------------------

export function legDepthLabel(verdict: RouteVerdict | null): string {
  switch (verdict) {
    case 'hazard':
      return 'Charted obstruction';
    case 'shallow':
      return 'Shallower than needed';
    case 'clear':
      return 'Charted deeper';
    default:
      return 'Not checked';
  }
}

export const formatBearing = (deg: number): string => `${String(Math.round(deg) % 360).padStart(3, '0')}°`;

// ---- Late answers -----------------------------------------------------------------------------------

/** What a build or check started from; an answer is applied only while it is still the current one. */
export function planInputKey(route: Pick<TripRoute, 'waypoints'>, draftM: number | null, keelClearanceM: number | null, routed = false): string {
  const pts = (routed ? route.waypoints : placedWaypoints(route)).map((w) => [w.id, w.lat, w.lon]);
  return JSON.stringify([pts, draftM, keelClearanceM]);
}

// ---- The build panel -----------------------------------------------------------------------------------

export type Line = { text: string; bold?: string; after?: string; tone?: 'warning' } | { link: { text: string; href: string }; before: string; after: string };

const CANAL_BRANCH_NOTE =
  'If this leg runs through the New York State canals — Erie, Oswego, Champlain or Cayuga–Seneca — that is a known gap rather than something about your boat. No chart in this app carries channel geometry for the canal system, so it cannot be planned end to end yet, and no draft or waypoint change will open it.';

function endName(w: RouteWaypoint): string {
  return typeof w.name === 'string' && w.name.trim() ? w.name : `${w.lat.toFixed(3)}, ${w.lon.toFixed(3)}`;
}

const hasLine = (r: RouteResult, marker: string) => r.log.some((l) => l.startsWith(marker));

/** The reason block of one refused leg. */
export function legReason(leg: RouteLeg, fmt: (m: number) => string): Line[] {
  if (leg.refusal === 'crosses-land')
    return [
      { text: `A path was found, and ${fmt(leg.midRouteLandM)} of it runs over land. That is not a stretch to check — it is not a course, so it is not offered.` },
      {
        text: 'The shore approaches at each end are not counted here — getting off a dock crosses land by definition, and those stretches are drawn and marked as usual. This is land in the part the router chose.',
      },
      {
        text: 'It usually means the water between these two places is not connected at the scale the chart was read at — a spit, a causeway or a lock in the way. Try a stop on the other side of it, or move an end into open water.',
      },
    ];
  const r = leg.result;
  const noWater = r.log.find((l) => l.startsWith('NO-WATER'));
  if (noWater) {
    const atGoal = /\b(goal|destination)\b/i.test(noWater);
    const w = atGoal ? leg.to : leg.from;
    const who = typeof w.name === 'string' && w.name.trim() ? `“${w.name}”` : `The ${atGoal ? 'destination' : 'start'} waypoint`;
    return [
      { text: `${who} sits on charted land or in water your boat can’t use, with no water deep enough for your boat anywhere near it. No path was computed.` },
      {
        text: 'Nothing has been drawn. A short way ashore is bridged automatically — a dock or a marina usually sits on charted land — but this waypoint is too far from anything routable. Drag it onto open water, or pick a spot just off the dock, and auto-route again.',
      },
    ];
  }
  const capped = hasLine(r, 'CAPPED');
  const lines: Line[] = [];
  if (r.outcome === 'not-built')
    lines.push({
      text: capped
        ? 'These two waypoints are too far apart to auto-route between, so no chart was fetched and no path was worked out — try two waypoints closer together.'
        : 'No path was worked out for these two waypoints, and nothing along the line between them has been examined.',
    });
  else if (capped)
    lines.push({
      text: 'The search reached its limit before it found a way through, so it stopped looking. That isn’t the same as there being no route — try two waypoints closer together.',
    });
  else lines.push({ text: 'No route was found that stays in charted water deep enough for your boat the whole way.' });
  if (r.outcome === 'no-path') lines.push({ text: CANAL_BRANCH_NOTE });
  lines.push({
    text:
      'Nothing has been drawn. A path is only ever built from water the chart records as deep enough — never across land, a charted shoal or a charted obstruction .' +
      (r.outcome === 'no-path' && !capped ? ' Water with no chart data is always allowed, so the blocker here is one of those.' : '') +
      ' You can still place waypoints yourself and check the depths along them.',
  });
  return lines;
}

export const REFUSAL_NOTE =
  'A route is only as good as its worst leg, so nothing is drawn until every one of them has a path — a straight line stitched through the stretch that failed would look exactly like a route somebody planned.';

/** The sentences of a plan with refused legs. */
export function refusalLines(plan: RoutePlan, fmt: (m: number) => string): { headline: string | null; failed: string[]; note: string | null; reason: Line[] } {
  if (plan.legs.length === 1) return { headline: null, failed: [], note: null, reason: legReason(plan.legs[0], fmt) };
  const n = plan.failedLegs.length, m = plan.legs.length;
  const headline = (n === m ? 'No usable path could be built.' : `${n} of ${m} legs are not usable, so there is no route to show.`) + ' ' + REFUSAL_NOTE;
  const failed = plan.failedLegs.map(
    (l) =>
      `${endName(l.from)} → ${endName(l.to)} — ` +
      (l.refusal === 'crosses-land' ? `the only path found crosses ${fmt(l.midRouteLandM)} of land` : 'no path through charted, deep-enough water'),
  );
  return { headline, failed, note: 'Move the stop at one end of that leg into open water, or drop it.', reason: n === 1 ? legReason(plan.failedLegs[0], fmt) : [] };
}

// ---- The canal note --------------------------------------------------------------------------------

export function canalNote(result: RouteResult, vesselHeightM: number | null, fmt: (m: number) => string, infoUrl: string): Line[] | null {
  // An answer without its sections (an older route service) names no canal to describe.
  if (!(result.canalDistanceM > 0) || !Array.isArray(result.canalSections) || !result.canalSections.length) return null;
  // The figures of the sections the route uses: the Erie Canal east of Three Rivers is not
  // held to the western section's depth and bridges.
  const entries = CANAL_TABLE.filter((c) => result.canalSections.includes(c.label));
  if (!entries.length) return null;
  const labels = [...new Set(entries.map((c) => c.label))];
  const depthFt = Math.min(...entries.map((c) => c.depthFt));
  const lowest = entries.reduce((a, b) => (b.clearanceFt < a.clearanceFt ? b : a));
  const depths = new Set(entries.map((c) => c.depthFt)).size > 1;
  let bridge = `Lowest fixed bridge ${lowest.clearanceIsMinimum ? 'at least ' : ''}${lowest.clearanceFt} ft — measure your air draft, not your mast. This is the figure that turns boats back.`;
  if (vesselHeightM !== null) {
    const ft = Math.round((vesselHeightM / FEET_TO_M) * 10) / 10;
    const margin = Math.round((lowest.clearanceFt - ft) * 10) / 10;
    bridge += margin < 1 ? ` Your vessel height (${ft} ft) does not clear it.` : ` Your vessel height (${ft} ft) is ${margin} ft under it on the published figure.`;
  }
  return [
    {
      text: `${fmt(result.canalDistanceM)} of this path runs in the ${labels.join(' and the ')}. A canal is a maintained channel, so it is judged against the depth its operator publishes rather than the chart under it — and on a canal the chart is not what decides whether you can go.`,
    },
    { text: `Controlling depth ${depthFt} ft on the shallowest part of your route. That is what it holds today, not the ${depths ? 'depths' : 'depth'} it is designed for.` },
    { text: bridge },
    { text: `Locks are ${CANAL_LOCK.lengthFt} ft × ${CANAL_LOCK.widthFt} ft usable; ${CANAL_LOCK.recommendedMaxBeamFt} ft is the recommended maximum beam.` },
    { text: `Open ${CANAL_SEASON_TEXT}.` },
    {
      before: `These are the canal operator's published figures, read ${CANAL_FIGURES_DATE} — not chart soundings, and not checked against today's water. Depths and clearances change; confirm against `,
      link: { text: 'NYS Canals', href: infoUrl },
      after: ' and their Notices to Mariners before you rely on them.',
    },
  ];
}

// ---- A routed result -------------------------------------------------------------------------------

const SEVERE: RouteVerdict[] = ['hazard', 'shallow', 'unknown'];

function approachSegments(result: RouteResult, which: 'start' | 'goal'): RouteSegment[] {
  const gap = which === 'start' ? result.endpointGapM.start : result.endpointGapM.goal;
  if (!(gap > 0)) return [];
  const list = which === 'start' ? result.segments : [...result.segments].reverse();
  const out: RouteSegment[] = [];
  let sum = 0;
  for (const s of list) {
    if (sum + s.distanceM > gap + 1) break;
    out.push(s);
    sum += s.distanceM;
  }
  return out;
}

const landM = (segs: readonly RouteSegment[]) => segs.filter((s) => s.cellClass === 'land').reduce((a, s) => a + s.distanceM, 0);

export function routedLines(plan: RoutePlan, result: RouteResult, vesselHeightM: number | null, fmt: (m: number) => string, infoUrl: string): Line[] {
  const lines: Line[] = [];
  const incomplete = result.chartCoverage === 'incomplete';
  const present = SEVERE.filter((v) => result.distanceByVerdict[v] > 0);
  if (!present.length) lines.push({ text: 'Every part of this path is charted deeper than your boat needs.' });
  else if (present[0] === 'unknown' && incomplete)
    lines.push({
      text: 'No stretch of this path is reported as charted deep enough for your boat. Nothing is known about the depth there — that is not the same as it being deep enough.',
      tone: 'warning',
    });
  else lines.push({ text: ROUTE_VERDICT_WARNINGS[present[0] as keyof typeof ROUTE_VERDICT_WARNINGS], tone: 'warning' });
  for (const v of ['hazard', 'shallow', 'unknown', 'clear'] as RouteVerdict[]) {
    const d = result.distanceByVerdict[v];
    if (d > 0) lines.push({ text: `${fmt(d)} ${v === 'unknown' && incomplete ? ROUTE_VERDICT_TEXT.incomplete : ROUTE_VERDICT_TEXT[v]}` });
  }
  const survey = result.distanceByCellClass.survey;
  if (survey > 0)
    lines.push({
      text: `${fmt(survey)} of this path crosses water no chart in this app covers — beyond the US border — where a NOAA survey of the lake bed records more depth than your boat needs. That is survey data, `,
      bold: 'not a nautical chart',
      after: ', so it is still counted as not known above. It is why the path can cross rather than go round.',
    });

  // Stops between legs that are off the routing network.
  let offStops = 0, offM = 0, offLandM = 0;
  for (let i = 0; i < plan.legs.length - 1; i++) {
    const a = plan.legs[i].result, b = plan.legs[i + 1].result;
    if (a.endpointGapM.goal > 0 || b.endpointGapM.start > 0) {
      offStops++;
      offM += a.endpointGapM.goal + b.endpointGapM.start;
      offLandM += landM(approachSegments(a, 'goal')) + landM(approachSegments(b, 'start'));
    }
  }
  if (offStops > 0) {
    lines.push({
      text:
        (offStops === 1 ? 'One of the stops along the way is' : `${offStops} of the stops along the way are`) +
        ` also off the routing network, as a dock or a marina is. The approach into and back out of ${offStops === 1 ? 'it' : 'each'} — ${fmt(offM)} in all — was not routed either. It is drawn and marked for what it crosses, the same as the two ends, and those metres are counted in the totals above.`,
    });
    if (offLandM > 500)
      lines.push({
        text: `⚠️ ${fmt(offLandM)} of the approach at ${offStops === 1 ? 'that stop' : 'those stops'} is over land. Move the stop to the water you would actually come alongside in.`,
        tone: 'warning',
      });
  }

  const first = plan.legs[0]?.result ?? result, last = plan.legs.at(-1)?.result ?? result;
  const ends = [...approachSegments(first, 'start'), ...approachSegments(last, 'goal')];
  const parts: string[] = [];
  if (result.endpointGapM.start > 0) parts.push(`first ${fmt(result.endpointGapM.start)}`);
  if (result.endpointGapM.goal > 0) parts.push(`last ${fmt(result.endpointGapM.goal)}`);
  if (parts.length) {
    // Judged means the verdict is known: a stretch the chart calls passable on a route whose
    // coverage is incomplete is not known to be deep enough, and is not said to be.
    const allJudged = ends.length > 0 && ends.every((s) => s.verdict !== 'unknown');
    const blocked = ends.some((s) => ['land', 'shallow', 'hazard', 'caution'].includes(s.cellClass));
    const tail = !allJudged
      ? 'It could not be examined against the chart, so nothing is known about what it crosses. That stretch was not routed — getting to the waypoint is yours to judge.'
      : blocked
        ? 'The waypoint sits on charted land or in water shallower than your boat needs, as docks and marinas do. That stretch was not routed — it is drawn and marked for what it crosses, and getting to the waypoint itself is yours to judge.'
        : 'It is charted deep enough for your boat: the waypoint is simply not on the routing network, rather than anything being in the way. That stretch was not routed — getting to the waypoint is yours to judge.';
    lines.push({ text: `The ${parts.join(' and the ')} of this path ${parts.length > 1 ? 'are' : 'is'} a shore approach. ${tail}` });
    const endLand = landM(ends);
    if (endLand > 500)
      lines.push({
        text: `⚠️ ${fmt(endLand)} of that approach is over land — far more than getting off a dock. The waypoint is a long way from any water this boat can use, and the line drawn to it is not a course. Move it to the water you would actually approach from, or treat that stretch as something you arrange yourself.`,
        tone: 'warning',
      });
  }

  const canal = canalNote(result, vesselHeightM, fmt, infoUrl);
  if (canal) lines.push(...canal);

  let summary = `${fmt(result.distanceM)} in ${result.waypoints.length} waypoints, against ${fmt(result.directDistanceM)} in a straight line.`;
  const routers = new Set(plan.legs.map((l) => l.result.routedBy));
  if (result.cellM !== null) summary += ` Built on a grid of about ${Math.round(result.cellM)} m — anything narrower than that isn’t in it.`;
  if (plan.legs.length > 1) summary += ` Built as ${plan.legs.length} legs, one between each pair of places you chose.`;
  if (routers.size === 1 && routers.has('graph')) summary += ' Computed from the prepared routing graph, which follows the charted channels rather than a grid.';
  else if (routers.size > 1) summary += ' Some legs were computed from the prepared routing graph and others from the chart grid, depending on where the graph covers.';
  lines.push({ text: summary });
  if (incomplete)
    lines.push({
      text: 'Part of the chart could not be fetched, so nothing here can be called charted-deep-enough — the stretches that would have been are reported as not known instead.',
    });
  return lines;
}

export function buildingText(legCount: number): string {
  return `Building the route${legCount > 1 ? ` — ${legCount} legs` : ''}…`;
}

export const NO_DRAFT_BUILD = 'Set your boat’s draft in Trip Settings to build this route.';
