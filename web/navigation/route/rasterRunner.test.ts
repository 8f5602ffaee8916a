import { describe, expect, it } from 'vitest';

import { rectangle } from '../../../tests/fakes/charts';
import { chain, graphOf, line } from '../testing/graphKit';
import { planRoute } from './planRoute';
import { answerRasterRequest, inThreadRaster, workerRaster, type RasterReply, type RasterRequest, type RasterWorkerPort } from './rasterRunner';
import type { WaterModel } from './waterModel';
import type { Box } from './vocabulary';

/** A stand-in for the page's worker: every message is cloned across, as a worker's are. */
function clonedWorker(): RasterWorkerPort & { posted: number; jobs: string[] } {
  const listeners: ((e: { data: RasterReply }) => void)[] = [];
  const port = {
    posted: 0,
    jobs: [] as string[],
    postMessage(message: RasterRequest) {
      port.posted++;
      port.jobs.push('approach' in message ? 'approach' : 'judge' in message ? 'judge' : 'raster');
      const copy = structuredClone(message);
      setTimeout(() => void answerRasterRequest(copy).then((reply) => listeners.forEach((l) => l({ data: structuredClone(reply) }))), 0);
    },
    addEventListener(type: string, listener: (e: { data: RasterReply }) => void) {
      if (type === 'message') listeners.push(listener);
    },
  };
  return port as RasterWorkerPort & { posted: number; jobs: string[] };
}

const model = (bbox: Box): WaterModel => ({
  bbox,
  depthAreas: [{ rings: rectangle(-77, 42, -75, 44), drval1: 6, band: 5 }],
  landAreas: [rectangle(-76.202, 43.296, -76.198, 43.304)],
  unsurveyedAreas: [],
  hazards: [],
  landMask: null,
  lanes: [],
  bathymetry: null,
  complete: true,
  failures: [],
  requests: 0,
  log: ['water model: (test)'],
});

describe('the raster runner', () => {
  it('answers the same from a worker as in this thread', async () => {
    const bbox = { minLon: -76.22, maxLon: -76.18, minLat: 43.29, maxLat: 43.31 };
    const args = [model(bbox), { bbox, requiredDepthM: 2 }, { lat: 43.3, lon: -76.215 }, { lat: 43.3, lon: -76.185 }, { fineCellM: 60, maxExpansions: 100_000 }] as const;
    const here = await inThreadRaster(...args);
    const worker = clonedWorker();
    const there = await workerRaster(() => worker)(...args);
    expect(worker.posted).toBe(1);
    expect(there).toEqual(here);
    expect(there.result.outcome).toBe('routed');
  });

  it('plans with a worker and with none alike', async () => {
    let n = 0;
    const common = {
      draftM: 1.5,
      routingModel: 'raster' as const,
      loadWaterModel: async (b: Box) => model(b),
    };
    const a = await planRoute({ lat: 43.3, lon: -76.215 }, { lat: 43.3, lon: -76.185 }, { ...common, makeId: () => `wp_${++n}` });
    n = 0;
    const b = await planRoute({ lat: 43.3, lon: -76.215 }, { lat: 43.3, lon: -76.185 }, { ...common, makeId: () => `wp_${++n}`, rasterRunner: workerRaster(clonedWorker) });
    expect(b).toEqual(a);
    expect(a.waypoints.map((w) => w.id)).toEqual([undefined, ...a.waypoints.slice(1, -1).map((_, i) => `wp_${i + 1}`), undefined]);
  });

  it('runs here when no worker can be made', async () => {
    const bbox = { minLon: -76.22, maxLon: -76.18, minLat: 43.29, maxLat: 43.31 };
    const r = await workerRaster(() => null)(model(bbox), { bbox, requiredDepthM: 2 }, { lat: 43.3, lon: -76.215 }, { lat: 43.3, lon: -76.185 }, { fineCellM: 60 });
    expect(r.result.outcome).toBe('routed');
  });

  it('bends and judges a graph route’s shore approaches in the worker, with the same result as here', async () => {
    // The graph runs 330 m off the shore; a breakwall the mask knows stands across the
    // straight line from the start to it.
    const KM_LAT = 1 / 111.194;
    const region = { minLon: -76.1, maxLon: -75.85, minLat: 42.9, maxLat: 43.1 };
    const pier = rectangle(-76.012, 43 + 0.13 * KM_LAT, -75.988, 43 + 0.17 * KM_LAT)[0];
    const options = (rasterRunner?: ReturnType<typeof workerRaster>) => {
      let n = 0;
      return {
        draftM: 1.5,
        makeId: () => `wp_${++n}`,
        loadRoutingGraph: async () => graphOf(chain(line(-76, 43 + 0.3 * KM_LAT, -75.95, 43 + 0.3 * KM_LAT, 10))),
        loadLandMask: async () => ({ regions: [region], water: [[...rectangle(-76.1, 42.9, -75.85, 43.1), pier]] }),
        chartLandTest: async () => null,
        depthTilesAt: async () => null,
        loadWaterModel: async (b: Box) => model(b),
        ...(rasterRunner ? { rasterRunner } : {}),
      };
    };
    const start = { lat: 43, lon: -76 }, goal = { lat: 43, lon: -75.95 };
    const here = await planRoute(start, goal, { ...options(), rasterRunner: inThreadRaster });
    const worker = clonedWorker();
    const there = await planRoute(start, goal, options(workerRaster(() => worker)));
    expect(there).toEqual(here);
    expect(here.log).toContain('the start shore approach follows the mask’s water around charted structures');
    expect(worker.jobs.sort()).toEqual(['approach', 'approach', 'judge', 'judge']);
  });
});
