// The map's public hosts are the same list in the page and in the shell's content security
// policy: a host only one side knows is either never asked or refused by the policy.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

import { arcgisExportUrl, MAP_HOST_SETTINGS, mapServicesFromBuild, originOf } from './mapServices';

const cmake = readFileSync(fileURLToPath(new URL('../../../src/embed/CMakeLists.txt', import.meta.url)), 'utf8');

describe('the map hosts', () => {
  it('the build hands the page exactly the policy hosts the map reads', () => {
    const handed = /foreach\(key ([A-Z_ ]+)\)\s*\n\s*qb_origin_of\("\$\{host_\$\{key\}\}" origin\)/.exec(cmake)?.[1].trim().split(' ');
    expect(handed?.sort()).toEqual(Object.values(MAP_HOST_SETTINGS).sort());
    for (const [setting, key] of Object.entries(MAP_HOST_SETTINGS)) expect(setting).toBe(`VITE_QB_${key}`);
  });

  it('without settings the page asks the hosts the policy admits by default', () => {
    const defaults = Object.fromEntries([...cmake.matchAll(/^\s+([A-Z_]+)\s+"([^"]+)"$/gm)].map((m) => [m[1], m[2]]));
    const s = mapServicesFromBuild();
    const page = {
      VECTOR_TILES: s.vectorTiles,
      OSM_TILES: s.osmTiles,
      SEAMARK_TILES: s.seamarkTiles,
      NOAA_CHARTS: s.noaaCharts,
      USGS_BASEMAP: s.usgsBasemap,
      INLAND_ENC: s.inlandEnc,
      NOAA_BATHYMETRY: s.noaaBathymetry,
    };
    for (const key of Object.values(MAP_HOST_SETTINGS)) expect([key, page[key]]).toEqual([key, `https://${defaults[key]}`]);
  });

  it.each([
    { value: 'tile.openstreetmap.org', want: 'https://tile.openstreetmap.org' },
    { value: 'http://127.0.0.1:18790/', want: 'http://127.0.0.1:18790' },
  ])('$value is the origin $want', ({ value, want }) => expect(originOf(value)).toBe(want));

  it('writes an ArcGIS export with its extra parameters encoded, ending in f=image', () => {
    expect(arcgisExportUrl('https://x.test/MapServer/export', { a: '{"b": 1}' })).toBe(
      'https://x.test/MapServer/export?bbox={bbox-epsg-3857}&bboxSR=3857&imageSR=3857&size=256,256&format=png32&transparent=true&dpi=96&a=%7B%22b%22%3A%201%7D&f=image',
    );
  });
});
