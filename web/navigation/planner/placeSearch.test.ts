import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { startFakePhoton, type FakePhoton } from '../../../tests/fakes/photon/index';
import { createPlaceSearch, createSuggestionRunner, PlaceSearchError, placesOf, type PlaceFetch, type PlaceSearch, type SuggestionState } from './placeSearch';

let photon: FakePhoton;
beforeAll(async () => {
  photon = await startFakePhoton({
    places: [
      { name: 'Harbour Marina', street: 'Shore Road', housenumber: '4', city: 'Port Dover', state: 'Ontario', country: 'Canada', lat: 42.78, lon: -80.2 },
      { name: 'Harbour Marina', city: 'Erie', state: 'Pennsylvania', country: 'United States', lat: 42.13, lon: -80.09 },
      { housenumber: '12', street: 'Harbour Street', city: 'Dunkirk', lat: 42.48, lon: -79.33 },
    ],
  });
});
afterAll(() => photon.close());
beforeEach(() => {
  photon.requests.length = 0;
});

const loopbackFetch: PlaceFetch = async (url, init) => {
  if (!url.startsWith('http://127.')) throw new Error(`refusing ${url}`);
  const res = await fetch(url, { headers: init.headers, signal: AbortSignal.timeout(init.timeoutMs) });
  return { ok: res.ok, status: res.status, text: () => res.text() };
};

function search(over: { now?: () => number; sleep?: (ms: number) => Promise<void>; timeoutMs?: number } = {}): PlaceSearch {
  return createPlaceSearch({
    fetch: loopbackFetch,
    url: photon.url,
    userAgent: 'Quaybright-test (https://example.invalid)',
    now: over.now ?? (() => Date.now()),
    sleep: over.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms))),
    timeoutMs: over.timeoutMs,
  });
}

describe('place search against the Photon fake', () => {
  it('asks with the bias and the User-Agent, and reads labels and addresses', async () => {
    const places = await search()('  harbour   marina ', { bias: { lat: 42.1, lon: -80.1 } });
    expect(photon.requests[0].query).toEqual({ q: 'harbour marina', limit: '6', lat: '42.1', lon: '-80.1', zoom: '12', location_bias_scale: '0.4' });
    expect(photon.requests[0].userAgent).toBe('Quaybright-test (https://example.invalid)');
    expect(places.map((p) => [p.label, p.address])).toEqual([
      ['Harbour Marina', 'Erie, Pennsylvania, United States'],
      ['Harbour Marina', '4 Shore Road, Port Dover, Ontario, Canada'],
    ]);
    expect(places.map((p) => p.id)).toEqual(['N1001#0', 'N1000#1']);
    const street = await search()('dunkirk');
    expect(street[0]).toMatchObject({ label: '12 Harbour Street', address: 'Dunkirk' });
  });

  it('never sends two requests within 1 s; the same query with the same rounded bias is a cache hit', async () => {
    let clock = 10_000;
    const waits: number[] = [];
    const s = search({ now: () => clock, sleep: async (ms) => void waits.push(ms) });
    await s('Erie', { bias: { lat: 42.1234, lon: -80.1 } });
    await s('Dunkirk');
    clock += 300;
    await s('Port Dover');
    expect(waits).toEqual([1000, 1700]);
    await s('erie', { bias: { lat: 42.1199, lon: -80.1001 } });
    expect(photon.requests.length).toBe(3);
    await s('erie', { bias: { lat: 42.13, lon: -80.1 } });
    expect(photon.requests.length).toBe(4);
  });

  it('fewer than 3 characters fails before any request', async () => {
    await expect(search()('  ab  ')).rejects.toThrow('Query must be at least 3 characters after trimming');
    expect(photon.requests.length).toBe(0);
  });

  it.each([
    { fault: { status: 503, text: 'busy' }, want: 'Photon HTTP 503', status: 503 },
    { fault: { text: '<html>' }, want: 'Photon returned unparseable JSON: ', status: 200 },
    { fault: { json: [1] }, want: 'Photon returned a non-object body', status: 200 },
    { fault: { json: { message: 'bad zoom' } }, want: 'Photon error: bad zoom', status: 200 },
    { fault: { json: { type: 'FeatureCollection' } }, want: 'Photon response had no features array', status: 200 },
    { fault: { drop: true }, want: 'Photon request failed: ', status: undefined },
  ])('a failing service: $want', async ({ fault, want, status }) => {
    photon.fail(fault);
    const e = await search()('Erie').catch((x: unknown) => x);
    expect(e).toBeInstanceOf(PlaceSearchError);
    expect((e as Error).message.startsWith(want)).toBe(true);
    expect((e as PlaceSearchError).status).toBe(status);
  });

  it('a silent service times out with the limit named', async () => {
    photon.fail({ delayMs: 2000, json: { features: [] } });
    await expect(search({ timeoutMs: 200 })('Erie')).rejects.toThrow('Photon request timed out after 200 ms');
  });

  it('features without a usable position are skipped', () => {
    const places = placesOf([
      { geometry: { coordinates: [-80, 95] }, properties: { name: 'Nowhere' } },
      { geometry: {}, properties: { name: 'No point' } },
      { geometry: { coordinates: [-80, 42] }, properties: { name: 'Erie', osm_type: 'W', osm_id: 5, countrycode: 'US' } },
    ]);
    expect(places).toEqual([expect.objectContaining({ id: 'W5#0', label: 'Erie', countryCode: 'US', lat: 42, lon: -80 })]);
  });
});

describe('suggestions while typing', () => {
  it('searches 350 ms after typing stops and drops an answer that a newer search overtook', async () => {
    vi.useFakeTimers();
    try {
      const answers: ((v: never[]) => void)[] = [];
      const asked: string[] = [];
      const fake: PlaceSearch = (q) => (asked.push(q), new Promise((r) => answers.push(r as (v: never[]) => void)));
      const states: SuggestionState[] = [];
      const runner = createSuggestionRunner(fake, {}, (s) => states.push(s));
      runner.input('Eri');
      vi.advanceTimersByTime(200);
      runner.input('Erie');
      vi.advanceTimersByTime(349);
      expect(asked).toEqual([]);
      vi.advanceTimersByTime(1);
      runner.input('Erie P');
      vi.advanceTimersByTime(350);
      expect(asked).toEqual(['Erie', 'Erie P']);
      answers[1]([]);
      answers[0]([]);
      await vi.runAllTimersAsync();
      expect(states.filter((s) => s.kind === 'results')).toEqual([{ kind: 'results', query: 'Erie P', places: [] }]);
      runner.input('Er');
      expect(states.at(-1)).toEqual({ kind: 'idle' });
    } finally {
      vi.useRealTimers();
    }
  });
});
