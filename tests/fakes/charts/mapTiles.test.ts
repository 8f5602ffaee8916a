// The fake chart services' map answers: chart tiles cut at any zoom that a real decoder
// reads back, the survey metadata and shading, the street style pointing back at the fake,
// and the failures a test asks for.
import { VectorTile } from '@mapbox/vector-tile';
import { PbfReader } from 'pbf';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { rectangle, startFakeCharts, tileBox, type FakeCharts } from '.';

const lonToX = (lon: number, z: number) => Math.floor(((lon + 180) / 360) * 2 ** z);
const latToY = (lat: number, z: number) => {
  const r = (lat * Math.PI) / 180;
  return Math.floor(((1 - Math.log(Math.tan(r) + 1 / Math.cos(r)) / Math.PI) / 2) * 2 ** z);
};

describe('the fake chart services for a map', () => {
  let charts: FakeCharts;
  beforeAll(async () => {
    charts = await startFakeCharts({
      world: {
        enc: { depthAreas: [], landAreas: [], unsurveyed: [], coastalLand: [], dangers: [] },
        map: {
          mapChart: {
            layers: {
              depare: {
                type: 'FeatureCollection',
                features: [{ type: 'Feature', properties: { DRVAL1: 5 }, geometry: { type: 'Polygon', coordinates: rectangle(-79.5, 43.6, -79.3, 43.7) } }],
              },
            },
            numTiles: 9,
          },
          survey: { minZoom: 6, maxZoom: 12, bounds: [-77, 43, -76, 44], covered: ['9/147/186'] },
        },
      },
    });
  });
  afterAll(() => charts.close());

  const get = (path: string) => fetch(`${charts.url}${path}`);

  it.each([6, 10, 14])('cuts the chart at zoom %i into a tile a decoder reads', async (z) => {
    const res = await get(`/tiles/chart/${z}/${lonToX(-79.4, z)}/${latToY(43.65, z)}.mvt`);
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    const tile = new VectorTile(new PbfReader(new Uint8Array(await res.arrayBuffer())));
    expect(Object.keys(tile.layers)).toEqual(['depare']);
    expect(tile.layers.depare.feature(0).properties.DRVAL1).toBe(5);
  });

  it('answers 404 where the chart has nothing, and the metadata with its version', async () => {
    expect((await get(`/tiles/chart/12/${lonToX(-70, 12)}/${latToY(43.65, 12)}.mvt`)).status).toBe(404);
    expect(await (await get('/tiles/chart/meta.json')).json()).toEqual({ maxZoom: 14, numTiles: 9 });
    expect(await (await get('/tiles/bathy-shade/meta.json')).json()).toMatchObject({ minZoom: 6, covered: ['9/147/186'] });
  });

  it('serves survey shading only inside its bounds, and PNG raster tiles', async () => {
    const inside = await get(`/tiles/bathy-shade/9/${lonToX(-76.5, 9)}/${latToY(43.5, 9)}.png`);
    expect(inside.status).toBe(200);
    expect(Buffer.from(await inside.arrayBuffer()).subarray(1, 4).toString()).toBe('PNG');
    expect((await get(`/tiles/bathy-shade/9/${lonToX(-70, 9)}/${latToY(43.5, 9)}.png`)).status).toBe(404);
    expect(tileBox(0, 0, 0).maxLat).toBeGreaterThan(85);
    for (const path of ['/12/1000/1500.png', '/seamark/12/1000/1500.png', '/arcgis/rest/services/USGSImageryOnly/MapServer/tile/12/1500/1000'])
      expect((await get(path)).headers.get('content-type')).toBe('image/png');
  });

  it('serves a street style whose glyphs and sprite point back at the fake', async () => {
    const style = (await (await get('/styles/positron')).json()) as { glyphs: string; sprite: string; sources: Record<string, unknown> };
    expect(style.glyphs).toBe(`${charts.url}/fonts/{fontstack}/{range}.pbf`);
    expect(Object.keys(style.sources)).toEqual(['openmaptiles']);
    expect((await get('/fonts/Noto%20Sans%20Regular/0-255.pbf')).status).toBe(200);
    expect(await (await get('/sprites/street.json')).json()).toHaveProperty('dot');
  });

  it('fails where a test asks it to', async () => {
    charts.fail({ path: '/styles/', status: 500, text: 'down', times: 1 });
    expect((await get('/styles/dark')).status).toBe(500);
    expect((await get('/styles/dark')).status).toBe(200);
  });
});
