// What the fake chart services serve a map: the product's vector chart at every zoom, cut
// from small GeoJSON layers; the survey-depth shading and its metadata; plain PNG tiles for
// the public raster layers and the ArcGIS exports; a street style with its own vector water,
// glyphs and sprite. Every answer is made on request from the world the fake was given.

import { deflateSync } from 'node:zlib';

import { geoJSONToTile } from '@maplibre/geojson-vt';
import { fromGeojsonVt } from '@maplibre/vt-pbf';
import { PbfWriter } from 'pbf';

export interface FakeFeature {
  type: 'Feature';
  properties: Record<string, string | number | boolean | null>;
  geometry: { type: 'Point' | 'LineString' | 'Polygon' | 'MultiPolygon' | 'MultiLineString'; coordinates: unknown };
}

export interface FeatureCollection {
  type: 'FeatureCollection';
  features: FakeFeature[];
}

export interface FakeMapChart {
  /** Source layer name → features ("depare", "lndare", "soundg", …). */
  layers: Record<string, FeatureCollection>;
  /** The chart metadata's `maxZoom`; null answers a metadata without it (unusable). */
  maxZoom?: number | null;
  /** The metadata's `numTiles` (the tile version). */
  numTiles?: number;
}

export interface FakeSurvey {
  minZoom: number;
  maxZoom: number;
  bounds: [number, number, number, number];
  /** Zoom-9 tile keys "9/x/y". */
  covered: string[];
  version?: number;
  label?: string;
  edge?: number[][][];
}

export interface FakeMapWorld {
  /** Absent: /tiles/chart/meta.json answers 404 (the route engine's chart keeps its own meta). */
  mapChart?: FakeMapChart;
  /** Absent: /tiles/bathy-shade/meta.json answers 404. */
  survey?: FakeSurvey;
  /** The street style's water (source layer "water" of "openmaptiles"). */
  streetWater?: FeatureCollection;
}

// ---- PNG ---------------------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf: Buffer): number {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

/** A PNG of one colour (RGBA 8-bit). */
export function solidPng(width: number, height: number, rgba: [number, number, number, number]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + width * 4);
  for (let x = 0; x < width; x++) row.set(rgba, 1 + x * 4);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- Vector tiles --------------------------------------------------------------------------------

/** One MVT tile of the given layers, or null when no layer has anything in it. */
export function vectorTile(layers: Record<string, FeatureCollection>, z: number, x: number, y: number): Uint8Array | null {
  const cut: Record<string, ReturnType<typeof geoJSONToTile>> = {};
  for (const [name, fc] of Object.entries(layers)) {
    const tile = geoJSONToTile(fc as unknown as Parameters<typeof geoJSONToTile>[0], z, x, y, { extent: 4096, buffer: 64, clip: true });
    if (tile && tile.features.length) cut[name] = tile;
  }
  if (!Object.keys(cut).length) return null;
  return fromGeojsonVt(cut, { version: 2, extent: 4096 });
}

/** A glyph range holding no glyphs: valid, and the renderer draws no text from it. */
export function emptyGlyphRange(fontstack: string, range: string): Uint8Array {
  const pbf = new PbfWriter();
  pbf.writeMessage(1, (_: unknown, p: PbfWriter) => {
    p.writeStringField(1, fontstack);
    p.writeStringField(2, range);
  }, null);
  return pbf.finish();
}

// ---- Metadata and styles ---------------------------------------------------------------------------

export function chartMetaOf(chart: FakeMapChart): Record<string, unknown> {
  return {
    ...(chart.maxZoom === null ? {} : { maxZoom: chart.maxZoom ?? 14 }),
    ...(chart.numTiles !== undefined ? { numTiles: chart.numTiles } : {}),
  };
}

export function surveyMetaOf(s: FakeSurvey): Record<string, unknown> {
  return {
    minZoom: s.minZoom,
    maxZoom: s.maxZoom,
    bounds: s.bounds,
    covered: s.covered,
    version: s.version ?? 1,
    ...(s.label ? { label: s.label } : {}),
    ...(s.edge ? { edge: s.edge } : {}),
  };
}

/** The street style of a theme, pointing back at the fake itself. */
export function streetStyle(base: string, theme: 'positron' | 'dark'): Record<string, unknown> {
  return {
    version: 8,
    name: theme,
    sources: {
      openmaptiles: { type: 'vector', tiles: [`${base}/omt/{z}/{x}/{y}.pbf`], minzoom: 0, maxzoom: 14 },
    },
    glyphs: `${base}/fonts/{fontstack}/{range}.pbf`,
    sprite: `${base}/sprites/street`,
    layers: [
      { id: 'street-background', type: 'background', paint: { 'background-color': theme === 'dark' ? '#1d2433' : '#f2efe9' } },
      { id: 'street-water', type: 'fill', source: 'openmaptiles', 'source-layer': 'water', paint: { 'fill-color': '#aad3df' } },
      {
        id: 'street-water-name',
        type: 'symbol',
        source: 'openmaptiles',
        'source-layer': 'water',
        layout: { 'text-field': ['coalesce', ['get', 'name'], ''], 'text-font': ['Noto Sans Regular'] },
      },
    ],
  };
}

export const SPRITE_INDEX = { dot: { width: 2, height: 2, x: 0, y: 0, pixelRatio: 1 } };
