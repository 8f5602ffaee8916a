// The raster plan's classification and search may take seconds on a large box, and a graph
// route's shore approaches build grids of up to 900 × 900 cells against detailed shorelines;
// in the page all of it runs in a worker so the page stays usable, with the same results and
// the same log as in this thread (the expansion and cell caps travel with the request).

import { approachThroughWater } from './approach';
import { chartLandFromTiles, type ChartLandTile } from './chartLand';
import { paddedBox, samplesAlong } from './geo';
import { classifyGrid, type ClassifyOptions, type Grid } from './grid';
import { gridRoute, judgeSegment, type GridRouteOptions } from './gridRoute';
import { landMaskTest, type LandMask, type WaterModel } from './waterModel';
import type { CellClass, LatLon, RouteResult, RouteWaypoint } from './vocabulary';
import { messageOf } from '../../core/base/guards';
import rasterWorkerUrl from './rasterWorker.ts?url';

type RasterArgs = [
  model: WaterModel,
  classify: ClassifyOptions,
  start: RouteWaypoint,
  goal: RouteWaypoint,
  search: Omit<GridRouteOptions, 'fineGridAt' | 'makeId' | 'log'> & { fineCellM: number },
];
type RasterAnswer = { result: RouteResult; grid: Pick<Grid, 'log' | 'cellM'>; middleLandM: number };

/** A shore approach to bend round what the mask and the chart call land: plain data. */
export interface ApproachJob {
  from: LatLon;
  to: LatLon;
  mask: LandMask;
  /** The tiles of each chart land test that applies; a point is land when any says so. */
  land: ChartLandTile[][];
}

/** A straight stretch to judge against the water model of its box. */
export interface JudgeJob {
  model: WaterModel;
  classify: ClassifyOptions;
  from: LatLon;
  to: LatLon;
}

/**
 * Runs classification and search, in this thread or in a worker, with the same results; a
 * runner that can also bend and judge shore approaches does those off this thread too.
 */
export interface RasterRunner {
  (...args: RasterArgs): Promise<RasterAnswer>;
  approach?(job: ApproachJob): Promise<LatLon[] | null>;
  judge?(job: JudgeJob): Promise<CellClass>;
}

export function approachInThread(job: ApproachJob): LatLon[] | null {
  const mask = landMaskTest(job.mask);
  const tests = job.land.map(chartLandFromTiles);
  const land = tests.length ? (lon: number, lat: number) => tests.some((t) => t(lon, lat)) : null;
  return approachThroughWater(job.from, job.to, (lon, lat) => mask(lon, lat) === true, land);
}

export function judgeInThread(job: JudgeJob): CellClass {
  return judgeSegment(classifyGrid(job.model, job.classify), job.from, job.to).cellClass;
}

/** Classification and search in this thread. */
export const inThreadRaster: RasterRunner = async (model, classify, start, goal, search) => {
  const grid = classifyGrid(model, classify);
  const log: string[] = [];
  const fineGridAt =
    grid.cellM > search.fineCellM * 1.01
      ? (lat: number, lon: number) =>
          classifyGrid(model, { ...classify, bbox: paddedBox([{ lat, lon }], search.maxSnapM ?? 5000), cellM: search.fineCellM })
      : undefined;
  const result = gridRoute(start, goal, grid, { ...search, log, fineGridAt, makeId: () => '' });
  return { result, grid: { log: grid.log, cellM: grid.cellM }, middleLandM: rasterMiddleLand(grid, result) };
};

function rasterMiddleLand(grid: Grid, r: RouteResult): number {
  if (r.outcome !== 'routed') return 0;
  const segs = r.segments.slice(r.endpointGapM.start > 0 ? 1 : 0, r.endpointGapM.goal > 0 ? r.segments.length - 1 : r.segments.length);
  let land = 0;
  for (const s of segs) {
    if (s.cellClass !== 'land') continue;
    const pts = samplesAlong(s.from, s.to, 5);
    const step = s.distanceM / Math.max(1, pts.length - 1);
    for (const p of pts) if (judgeSegment(grid, p, p).cellClass === 'land') land += step;
  }
  return land;
}


export type RasterRequest = { id: number; args: RasterArgs } | { id: number; approach: ApproachJob } | { id: number; judge: JudgeJob };

export type RasterReply =
  | { id: number; ok: true; value: RasterAnswer | LatLon[] | CellClass | null }
  | { id: number; ok: false; error: string };

/** What the worker does with one request. */
export async function answerRasterRequest(request: RasterRequest): Promise<RasterReply> {
  try {
    if ('approach' in request) return { id: request.id, ok: true, value: approachInThread(request.approach) };
    if ('judge' in request) return { id: request.id, ok: true, value: judgeInThread(request.judge) };
    return { id: request.id, ok: true, value: await inThreadRaster(...request.args) };
  } catch (e) {
    return { id: request.id, ok: false, error: messageOf(e) };
  }
}

/** The part of a worker the runner uses. */
export interface RasterWorkerPort {
  postMessage(message: RasterRequest): void;
  addEventListener(type: 'message', listener: (e: { data: RasterReply }) => void): void;
  addEventListener(type: 'error', listener: (e: unknown) => void): void;
}

function pageWorker(): RasterWorkerPort | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(rasterWorkerUrl, { type: 'module' }) as unknown as RasterWorkerPort;
}

/**
 * A runner that sends the work to one worker, made on first use; where the page can make no
 * worker (or the worker fails to start) the work runs in this thread.
 */
export function workerRaster(makeWorker: () => RasterWorkerPort | null = pageWorker): RasterRunner {
  let worker: RasterWorkerPort | null | undefined;
  let next = 0;
  const waiting = new Map<number, { resolve: (v: never) => void; reject: (e: Error) => void }>();
  const start = () => {
    try {
      worker = makeWorker();
    } catch {
      worker = null;
    }
    if (!worker) return;
    worker.addEventListener('message', (e: { data: RasterReply }) => {
      const w = waiting.get(e.data.id);
      if (!w) return;
      waiting.delete(e.data.id);
      if (e.data.ok) w.resolve(e.data.value as never);
      else w.reject(new Error(e.data.error));
    });
    worker.addEventListener('error', () => {
      // A worker that cannot run answers nothing: its requests run here instead.
      worker = null;
      for (const [, w] of waiting) w.reject(new Error('the raster worker stopped'));
      waiting.clear();
    });
  };
  /** The job in the worker, or here when there is none or it stopped. */
  const run = async <T>(job: Omit<RasterRequest, 'id'>, here: () => T | Promise<T>): Promise<T> => {
    if (worker === undefined) start();
    if (!worker) return here();
    const id = ++next;
    const port = worker;
    try {
      return await new Promise<T>((resolve, reject) => {
        waiting.set(id, { resolve: resolve as (v: never) => void, reject });
        port.postMessage({ id, ...job } as RasterRequest);
      });
    } catch {
      return here();
    }
  };
  const runner: RasterRunner = (...args) => run({ args }, () => inThreadRaster(...args));
  runner.approach = (job) => run({ approach: job }, () => approachInThread(job));
  runner.judge = (job) => run({ judge: job }, () => judgeInThread(job));
  return runner;
}
