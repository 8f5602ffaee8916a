import { describe, expect, it } from 'vitest';

import { rectangle } from '../../../tests/fakes/charts';
import { planRoute } from './planRoute';
import { answerRasterRequest, inThreadRaster, workerRaster, type RasterReply, type RasterRequest, type RasterWorkerPort } from './rasterRunner';
import type { WaterModel } from './waterModel';
import type { Box } from './vocabulary';

/** A stand-in for the page's worker: every message is cloned across, as a worker's are. */
function clonedWorker(): RasterWorkerPort & { posted: number } {
  const listeners: ((e: { data: RasterReply }) => void)[] = [];
  const port = {
    posted: 0,
    postMessage(message: RasterRequest) {
      port.posted++;
      const copy = structuredClone(message);
      setTimeout(() => void answerRasterRequest(copy).then((reply) => listeners.forEach((l) => l({ data: structuredClone(reply) }))), 0);
    },
    addEventListener(type: string, listener: (e: { data: RasterReply }) => void) {
      if (type === 'message') listeners.push(listener);
    },
  };
  return port as RasterWorkerPort & { posted: number };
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
});
