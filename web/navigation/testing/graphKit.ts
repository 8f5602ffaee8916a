// Small routing graphs for tests: chains of edges between positions.

import { haversineM } from '../route/geo';
import { encodeNode, type GraphEdge, type RoutingGraph } from '../route/graph';

export function edge(aLon: number, aLat: number, bLon: number, bLat: number, over: Partial<GraphEdge> = {}): GraphEdge {
  return { a: encodeNode(aLon, aLat), b: encodeNode(bLon, bLat), m: haversineM(aLat, aLon, bLat, bLon), d: 5, survey: false, ...over };
}

/** Edges joining consecutive [lon, lat] points. */
export function chain(points: number[][], over: Partial<GraphEdge> = {}): GraphEdge[] {
  const out: GraphEdge[] = [];
  for (let i = 1; i < points.length; i++) out.push(edge(points[i - 1][0], points[i - 1][1], points[i][0], points[i][1], over));
  return out;
}

/** Points from one position to another, `n` steps. */
export function line(lon0: number, lat0: number, lon1: number, lat1: number, n: number): number[][] {
  return Array.from({ length: n + 1 }, (_, i) => [lon0 + ((lon1 - lon0) * i) / n, lat0 + ((lat1 - lat0) * i) / n]);
}

export function graphOf(edges: GraphEdge[], over: Partial<RoutingGraph> = {}): RoutingGraph {
  return { meta: null, edges, complete: true, failures: [], log: [], ...over };
}

