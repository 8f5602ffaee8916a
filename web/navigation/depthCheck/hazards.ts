// Charted dangers along a route (rocks, obstructions and wrecks from ENC Direct's harbour
// service), and the zones of confidence the route crosses. Distances are measured on a
// local plane around each danger, to the danger's geometry: a route through an area or
// across a line is 0 m from it, however far its vertices lie.

import { messageOf } from '../../core/base/guards';
import { routeServices, type RouteServices } from '../route/services';
import { ringsContain, readRings } from '../route/geo';
import { ENC_DANGER_LAYERS, type EncLayer } from '../route/waterModel';
import type { LatLon } from '../route/vocabulary';
import { BATCH_LIMIT_MS, ChartHazardError, EncSerial, encQuery, FORM_HEADERS, num, polylineForm, type EncAnswer } from './encQuery';

export const HAZARD_CORRIDOR_M = 250;
export const MAX_LISTED_HAZARDS = 50;
const CHUNK = 1000;
const SPLIT_DEPTH = 4;

export interface ChartedDanger {
  lat: number;
  lon: number;
  objectClass: string;
  geometryKind: 'point' | 'area' | 'line';
  layerId: number;
  objectId: number | null;
  valsouM: number | null;
  category: number | null;
  watlev: number | null;
  expsou: number | null;
  quasou: string | null;
  objnam: string | null;
  sordat: string | null;
  dsnm: string | null;
  /** From the route to the danger's geometry. */
  distanceM: number;
  /** The danger's parts as [lon, lat] lists, for measuring against the samples; a source may leave them out (the danger is then its position). */
  parts?: number[][][];
}

export interface HazardCounts {
  chartedDangerCount: number;
  unknownDepthCount: number;
  shoalerThanAreaCount: number;
  shoalerThanRequiredCount: number;
}

export interface HazardAnswer {
  /** The ranked list, at most 50. */
  hazards: ChartedDanger[];
  /** Every danger found, ranked; a source that gives only the listed ones may leave it out. */
  found?: ChartedDanger[];
  complete: boolean;
  failures: string[];
  counts: HazardCounts;
  dropped: number;
  /** A source may leave it out; its failures then count. */
  unansweredQueryCount?: number;
  corridorM: number;
  referenceDepthM: number | null;
  log: string[];
}

export type HazardSource = (points: readonly LatLon[], options: { referenceDepthM: number | null }) => Promise<HazardAnswer>;

// ---- Local-plane geometry ----------------------------------------------------------------------

const KX = 111_320, KY = 110_540;

type XY = [number, number];

function planeAround(lat0: number): (lon: number, lat: number) => XY {
  const kx = KX * Math.cos((lat0 * Math.PI) / 180);
  return (lon, lat) => [lon * kx, lat * KY];
}

function pointSegment(p: XY, a: XY, b: XY): number {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2)) : 0;
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

function segmentsCross(a: XY, b: XY, c: XY, d: XY): boolean {
  const o = (p: XY, q: XY, r: XY) => Math.sign((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
  return o(a, b, c) * o(a, b, d) <= 0 && o(c, d, a) * o(c, d, b) <= 0 && (o(a, b, c) !== 0 || o(a, b, d) !== 0 || o(c, d, a) !== 0);
}

function segmentSegment(a: XY, b: XY, c: XY, d: XY): number {
  if (segmentsCross(a, b, c, d)) return 0;
  return Math.min(pointSegment(a, c, d), pointSegment(b, c, d), pointSegment(c, a, b), pointSegment(d, a, b));
}

/**
 * Metres from a polyline of [lon, lat] points to a danger's geometry (0 inside an area or
 * across a line), and the danger's vertex nearest the polyline.
 */
export function dangerDistance(
  kind: 'point' | 'area' | 'line',
  parts: readonly (readonly number[])[][],
  polyline: readonly LatLon[],
): { distanceM: number; nearest: number[] | null } {
  const vertices = parts.flat();
  if (!vertices.length || !polyline.length) return { distanceM: Infinity, nearest: null };
  const lat0 = vertices[0][1];
  const at = planeAround(lat0);
  const route = polyline.map((p) => at(p.lon, p.lat));
  const toRoute = (q: XY) => {
    if (route.length === 1) return Math.hypot(q[0] - route[0][0], q[1] - route[0][1]);
    let best = Infinity;
    for (let i = 1; i < route.length; i++) best = Math.min(best, pointSegment(q, route[i - 1], route[i]));
    return best;
  };
  let nearest: number[] | null = null;
  let nearestM = Infinity;
  for (const v of vertices) {
    const d = toRoute(at(v[0], v[1]));
    if (d < nearestM) (nearestM = d), (nearest = [v[0], v[1]]);
  }
  if (kind === 'point') return { distanceM: nearestM, nearest };
  if (kind === 'area' && polyline.some((p) => ringsContain(parts as number[][][], p.lon, p.lat))) return { distanceM: 0, nearest };
  let best = nearestM;
  for (const part of parts) {
    const pts = part.map((v) => at(v[0], v[1]));
    const closed = kind === 'area' ? [...pts, pts[0]] : pts;
    for (let i = 1; i < closed.length; i++) {
      if (route.length === 1) best = Math.min(best, pointSegment(route[0], closed[i - 1], closed[i]));
      for (let j = 1; j < route.length; j++) best = Math.min(best, segmentSegment(closed[i - 1], closed[i], route[j - 1], route[j]));
      if (best === 0) return { distanceM: 0, nearest };
    }
  }
  return { distanceM: best, nearest };
}

// ---- The danger source --------------------------------------------------------------------------

function partsOf(layer: EncLayer, g: Record<string, unknown> | null): number[][][] {
  if (!g) return [];
  if (layer.geometryKind === 'point') {
    const x = num(g.x), y = num(g.y);
    return x !== null && y !== null ? [[[x, y]]] : [];
  }
  if (layer.geometryKind === 'area') return readRings(g.rings) ?? [];
  const paths = Array.isArray(g.paths) ? g.paths : [];
  return paths
    .map((p: unknown) => (Array.isArray(p) ? p.filter((v): v is number[] => Array.isArray(v) && num(v[0]) !== null && num(v[1]) !== null) : []))
    .filter((p: number[][]) => p.length > 0);
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : typeof v === 'number' ? String(v) : null);

function rank(d: ChartedDanger, reference: number | null): number {
  if (d.valsouM === null) return 0;
  if (d.expsou === 2) return 1;
  if (reference !== null && d.valsouM <= reference) return 2;
  return 3;
}

export function rankDangers(list: ChartedDanger[], reference: number | null): ChartedDanger[] {
  return list.slice().sort(
    (a, b) =>
      rank(a, reference) - rank(b, reference) ||
      (a.valsouM ?? 0) - (b.valsouM ?? 0) ||
      a.distanceM - b.distanceM ||
      a.layerId - b.layerId ||
      a.lat - b.lat ||
      a.lon - b.lon,
  );
}

export function hazardsAlongRoute(
  services: RouteServices = routeServices(),
  options: { corridorM?: number; maxListed?: number; layers?: readonly EncLayer[] } = {},
): HazardSource {
  const corridorM = options.corridorM ?? HAZARD_CORRIDOR_M;
  const maxListed = options.maxListed ?? MAX_LISTED_HAZARDS;
  const layers = options.layers ?? ENC_DANGER_LAYERS;
  const serial = new EncSerial(services);

  return async (points, { referenceDepthM }) => {
    const log: string[] = [];
    const failures: string[] = [];
    let unanswered = 0;
    const byKey = new Map<string, ChartedDanger>();

    const ask = (layer: EncLayer, chunk: readonly LatLon[]): Promise<EncAnswer> =>
      serial.run(() =>
        encQuery(
          services,
          `${services.encHarbourUrl}/${layer.id}/query`,
          {
            method: 'POST',
            headers: FORM_HEADERS,
            body: polylineForm(chunk, {
              distance: String(corridorM),
              units: 'esriSRUnit_Meter',
              outFields: layer.outFields,
              returnGeometry: 'true',
              geometryPrecision: '6',
              outSR: '4326',
            }),
          },
          BATCH_LIMIT_MS,
          'batch request',
          ChartHazardError,
        ),
      );

    for (const layer of layers) {
      const queue: { chunk: LatLon[]; depth: number }[] = [];
      for (let i = 0; i < points.length; i += CHUNK) queue.push({ chunk: points.slice(i, i + CHUNK), depth: 0 });
      while (queue.length) {
        const { chunk, depth } = queue.shift()!;
        let answer: EncAnswer;
        try {
          answer = await ask(layer, chunk);
        } catch (e) {
          unanswered++;
          failures.push(`layer ${layer.id} ${layer.name}: ${messageOf(e)}`);
          continue;
        }
        if (answer.truncated && depth < SPLIT_DEPTH && chunk.length > 1) {
          const half = Math.ceil(chunk.length / 2);
          queue.unshift({ chunk: chunk.slice(0, half), depth: depth + 1 }, { chunk: chunk.slice(half), depth: depth + 1 });
          continue;
        }
        if (answer.truncated)
          log.push(`layer ${layer.id} ${layer.name}: TRUNCATED over ${chunk.length} point(s); ${answer.features.length} kept, an unknown number missing`);
        for (const f of answer.features) {
          const parts = partsOf(layer, f.geometry);
          const objectId = num(f.attributes.OBJECTID);
          const { distanceM, nearest } = dangerDistance(layer.geometryKind ?? 'point', parts, points);
          if (!nearest) continue;
          const key = objectId !== null ? `${layer.id}#${objectId}` : `${layer.id}@${nearest[0].toFixed(6)},${nearest[1].toFixed(6)}`;
          const categoryField = layer.outFields.includes('CATOBS') ? 'CATOBS' : layer.outFields.includes('CATWRK') ? 'CATWRK' : null;
          const danger: ChartedDanger = {
            lat: nearest[1],
            lon: nearest[0],
            objectClass: layer.objectClass ?? '',
            geometryKind: layer.geometryKind ?? 'point',
            layerId: layer.id,
            objectId,
            valsouM: num(f.attributes.VALSOU),
            category: categoryField ? num(f.attributes[categoryField]) : null,
            watlev: num(f.attributes.WATLEV),
            expsou: num(f.attributes.EXPSOU),
            quasou: text(f.attributes.QUASOU),
            objnam: text(f.attributes.OBJNAM),
            sordat: text(f.attributes.SORDAT),
            dsnm: text(f.attributes.DSNM),
            distanceM,
            parts,
          };
          const prev = byKey.get(key);
          if (!prev || danger.distanceM < prev.distanceM) byKey.set(key, danger);
        }
      }
    }

    const found = rankDangers([...byKey.values()], referenceDepthM);
    const counts: HazardCounts = {
      chartedDangerCount: found.length,
      unknownDepthCount: found.filter((d) => d.valsouM === null).length,
      shoalerThanAreaCount: found.filter((d) => d.expsou === 2).length,
      shoalerThanRequiredCount: found.filter((d) => d.valsouM !== null && referenceDepthM !== null && d.valsouM <= referenceDepthM).length,
    };
    const hazards = found.slice(0, maxListed);
    const dropped = found.length - hazards.length;
    if (dropped > 0) {
      const left = found.slice(maxListed);
      log.push(
        `cap ${maxListed}: ${dropped} more danger(s) not listed (${left.filter((d) => d.valsouM === null).length} without a sounding, ` +
          `${left.filter((d) => referenceDepthM !== null && d.valsouM !== null && d.valsouM <= referenceDepthM).length} at or shallower than the reference depth)`,
      );
    }
    if (unanswered > 0) log.push(`INCOMPLETE: ${unanswered} danger quer${unanswered === 1 ? 'y' : 'ies'} went unanswered; dangers may be missing`);
    return { hazards, found, complete: unanswered === 0, failures, counts, dropped, unansweredQueryCount: unanswered, corridorM, referenceDepthM, log };
  };
}

// ---- Zones of confidence --------------------------------------------------------------------------

export type ZocBand = 'A1' | 'A2' | 'B' | 'C' | 'D' | 'U';

export const ZOC_BANDS: readonly ZocBand[] = Object.freeze(['A1', 'A2', 'B', 'C', 'D', 'U']);

export const ZOC_INFO: Readonly<Record<ZocBand, { positionM: number | null; depth: { fixedM: number; fraction: number } | null; summary: string }>> = Object.freeze({
  A1: { positionM: 5, depth: { fixedM: 0.5, fraction: 0.01 }, summary: 'Full area search; all significant seabed features detected and depths measured.' },
  A2: { positionM: 20, depth: { fixedM: 1, fraction: 0.02 }, summary: 'Full area search; all significant seabed features detected.' },
  B: {
    positionM: 50,
    depth: { fixedM: 1, fraction: 0.02 },
    summary: 'Full area search not achieved; uncharted features hazardous to surface navigation are not expected but may exist.',
  },
  C: { positionM: 500, depth: { fixedM: 2, fraction: 0.05 }, summary: 'Full area search not achieved; depth anomalies may be expected.' },
  D: { positionM: null, depth: null, summary: 'Full area search not achieved; large depth anomalies may be expected. Quality is worse than ZOC C.' },
  U: { positionM: null, depth: null, summary: 'The quality of the bathymetric data has not been assessed.' },
});

/** The depth accuracy a band states at a depth, or null when it states none. */
export function zocDepthAccuracyM(band: ZocBand, depthM: number): number | null {
  const d = ZOC_INFO[band].depth;
  return d ? d.fixedM + d.fraction * depthM : null;
}

export interface SurveyQuality {
  areas: { band: ZocBand; raw: number; surveyEnd: string | null }[];
  bands: ZocBand[];
  worstBand: ZocBand | null;
  coverage: 'complete' | 'partial' | 'no-coverage' | 'incomplete';
  complete: boolean;
  failures: string[];
}

export type SurveyQualitySource = (points: readonly LatLon[]) => Promise<SurveyQuality>;

const ZOC_LAYER = 223;

export function surveyQualityAlong(services: RouteServices = routeServices(), options: { corridorM?: number } = {}): SurveyQualitySource {
  const corridorM = options.corridorM ?? HAZARD_CORRIDOR_M;
  const serial = new EncSerial(services);
  return async (points) => {
    let answer: EncAnswer;
    try {
      answer = await serial.run(() =>
        encQuery(
          services,
          `${services.encHarbourUrl}/${ZOC_LAYER}/query`,
          {
            method: 'POST',
            headers: FORM_HEADERS,
            body: polylineForm(points, { distance: String(corridorM), units: 'esriSRUnit_Meter', outFields: 'CATZOC,SUREND', returnGeometry: 'false' }),
          },
          BATCH_LIMIT_MS,
          'batch request',
          ChartHazardError,
          'ENC quality query failed',
        ),
      );
    } catch (e) {
      return { areas: [], bands: [], worstBand: null, coverage: 'incomplete', complete: false, failures: [messageOf(e)] };
    }
    const areas: SurveyQuality['areas'] = [];
    for (const f of answer.features) {
      const raw = num(f.attributes.CATZOC);
      if (raw === null || !Number.isInteger(raw) || raw < 1 || raw > 6) continue;
      areas.push({ band: ZOC_BANDS[raw - 1], raw, surveyEnd: text(f.attributes.SUREND) });
    }
    const bands = ZOC_BANDS.filter((b) => areas.some((a) => a.band === b));
    return {
      areas,
      bands,
      worstBand: bands.at(-1) ?? null,
      coverage: answer.truncated ? 'partial' : bands.length ? 'complete' : 'no-coverage',
      complete: true,
      failures: [],
    };
  };
}
