// A small working stand-in for a Photon geocoder on a loopback port: GET /api?q=…&limit=…
// (optionally lat, lon, zoom, location_bias_scale) answers a GeoJSON feature collection of
// the places whose name, street or city contains the query, nearest the bias first. It
// records every request (with its User-Agent and arrival time), so tests can count requests
// and check their spacing, and can be told to fail the ways the public service does.

import { createServer, type Server } from 'node:http';
import type { Socket } from 'node:net';

export interface FakePhotonPlace {
  name?: string;
  housenumber?: string;
  street?: string;
  city?: string;
  state?: string;
  country?: string;
  countrycode?: string;
  lat: number;
  lon: number;
  osm_type?: string;
  osm_id?: number;
  osm_key?: string;
  osm_value?: string;
  type?: string;
}

export interface PhotonFault {
  times?: number;
  status?: number;
  json?: unknown;
  text?: string;
  delayMs?: number;
  drop?: boolean;
}

export interface RecordedPlaceRequest {
  query: Record<string, string>;
  userAgent: string | null;
  at: number;
}

export interface FakePhoton {
  url: string;
  places: FakePhotonPlace[];
  requests: RecordedPlaceRequest[];
  fail(fault: PhotonFault): void;
  close(): Promise<void>;
}

function feature(p: FakePhotonPlace, i: number): unknown {
  const { lat, lon, ...props } = p;
  return {
    type: 'Feature',
    geometry: { type: 'Point', coordinates: [lon, lat] },
    properties: { osm_type: 'N', osm_id: 1000 + i, osm_key: 'place', osm_value: 'town', type: 'city', ...props },
  };
}

export async function startFakePhoton(options: { places: FakePhotonPlace[]; host?: string; port?: number }): Promise<FakePhoton> {
  const host = options.host ?? '127.0.0.1';
  const requests: RecordedPlaceRequest[] = [];
  const faults: PhotonFault[] = [];
  const sockets = new Set<Socket>();

  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://fake');
    const query = Object.fromEntries(url.searchParams);
    const ua = req.headers['user-agent'];
    requests.push({ query, userAgent: typeof ua === 'string' ? ua : null, at: Date.now() });
    const send = (status: number, body: string) => {
      res.writeHead(status, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end(body);
    };
    void (async () => {
      const fault = faults.find((f) => (f.times ?? 1) > 0);
      if (fault) {
        fault.times = (fault.times ?? 1) - 1;
        if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
        if (fault.drop) return req.socket.destroy();
        if (fault.status !== undefined || fault.json !== undefined || fault.text !== undefined)
          return send(fault.status ?? 200, fault.text ?? JSON.stringify(fault.json ?? {}));
      }
      if (url.pathname !== '/api') return send(404, JSON.stringify({ message: 'not found' }));
      const q = (query.q ?? '').trim().toLowerCase();
      if (!q) return send(400, JSON.stringify({ message: 'missing search term \'q\'' }));
      const limit = Math.max(1, Math.min(50, Number(query.limit ?? '15') || 15));
      const lat = Number(query.lat), lon = Number(query.lon);
      const hits = options.places
        .map((p, i) => ({ p, i }))
        .filter(({ p }) => [p.name, p.street, p.city].some((s) => s?.toLowerCase().includes(q)));
      if (Number.isFinite(lat) && Number.isFinite(lon))
        hits.sort((a, b) => Math.hypot(a.p.lat - lat, a.p.lon - lon) - Math.hypot(b.p.lat - lat, b.p.lon - lon));
      send(200, JSON.stringify({ type: 'FeatureCollection', features: hits.slice(0, limit).map(({ p, i }) => feature(p, i)) }));
    })();
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://${host}:${port}/api`,
    places: options.places,
    requests,
    fail: (f) => faults.push(f),
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
