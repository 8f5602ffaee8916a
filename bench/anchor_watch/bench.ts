// The anchor alarm on simulated nights at anchor and simulated drags, through the roads a
// position takes on this page to the real `AnchorWatchRunner`:
//
//   nmea    RMC sentences (no accuracy) as "nmea-data" events → `listenNmea` →
//           `GpsSourceListener` (its save gate, and the live fixes the watch hears)
//   device  this device's location with its accuracy → `watchPhonePosition` → the same
//           listener
//   hub     the hub's live fixes (their own times, no accuracy) → `applyLiveFix`
//
// Each road at one fix a second and one per 5 s, noise of 3, 10 and 20 m per axis
// (correlated from fix to fix, about a minute's memory), with no outliers and with 1 % of
// fixes jumping 30 to 150 m. A boat swings 20 m from the anchor inside a 50 m ring for
// eight-hour nights; drags start after ten minutes at rest and go on at 0.5 m/s.
//
//   npx tsx bench/anchor_watch/bench.ts [NIGHTS] [DRAGS] [ROAD...]
//
// It prints false alarms per 100 nights and the share of drags caught within 10 fixes of
// the fix that first lies (truly) outside the ring, beside two references on the same
// fixes: the share caught within 10 fixes of the crossing of ring + 2 × noise, and the
// ceiling, the share of drags with any of those 10 fixes measured outside the ring at all
// (no alarm that waits for a fix outside can do better). Goals, at noise up to 10 m: at
// most 1 false alarm per 100 nights, at least 99 % of drags caught; it exits 1 when a case
// misses one. Noise of 20 m is reported with no goal. It counts; it does not time.

import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../web/core/base/windowEvents';
import * as positionWords from '../../web/core/store/position';
import type { DeviceRecord } from '../../web/core/store/VehicleManager';
import { applyLiveFix } from '../../web/navigation/hubGps/liveFeed';
import { AnchorWatchRunner, type WatchAlarmPort } from '../../web/navigation/modes/runners';
import { GpsSourceListener } from '../../web/navigation/position/sourceListener';
import { addPhoneGpsHolder } from '../../web/navigation/position/sources';
import { positionTestPage } from '../../web/navigation/testing/positionKit';
import { initialDragJudge, judgeAnchorFix } from '../../web/navigation/modes/dragJudge';

const args = process.argv.slice(2);
const NIGHTS = Number(args[0] ?? 100);
const DRAGS = Number(args[1] ?? 1000);
type Road = 'nmea' | 'device' | 'hub';
const ROADS: Road[] = args.length > 2 ? (args.slice(2) as Road[]) : ['nmea', 'device', 'hub'];
// Developer knobs for quick iterations: QB_BENCH_DIRECT=1 hands the same fixes straight to
// the pure judgement (accuracy on the device road only), skipping the page's roads;
// QB_BENCH_EVERY and QB_BENCH_SIGMA pick rates and noises ("1,5", "3,10,20").
const DIRECT = process.env.QB_BENCH_DIRECT === '1';
const listOf = (v: string | undefined, all: number[]) => (v ? v.split(',').map(Number) : all);
const EVERY_S = listOf(process.env.QB_BENCH_EVERY, [1, 5]);
const SIGMAS = listOf(process.env.QB_BENCH_SIGMA, [3, 10, 20]);
const NIGHT_S = 8 * 3600;
const RING_M = 50;
const SWING_M = 20;
const DRAG_MPS = 0.5;
const CATCH_FIXES = 10;
const GOAL_SIGMA_M = 10;
const GOAL_FALSE_PER_100 = 1;
const GOAL_CAUGHT = 0.99;
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
const CENTRE = { lat: 41.5, lon: -71.3 };
const COS = Math.cos((CENTRE.lat * Math.PI) / 180);
const T0 = 1_760_000_000_000;
const VID = 'v_bench01';

/** mulberry32: a small seeded generator, so every run sees the same fixes. */
function rng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const gauss = (r: () => number) => Math.sqrt(-2 * Math.log(1 - r())) * Math.cos(2 * Math.PI * r());

/** Receiver noise: AR(1) per axis, a steady spread of `sigma`, memory 0.98 per second. */
function noise(r: () => number, sigma: number, everyS: number) {
  const phi = Math.pow(0.98, everyS);
  const k = sigma * Math.sqrt(1 - phi * phi);
  let x = gauss(r) * sigma;
  let y = gauss(r) * sigma;
  return () => {
    x = phi * x + k * gauss(r);
    y = phi * y + k * gauss(r);
    return [x, y] as const;
  };
}

interface Case {
  road: Road;
  everyS: number;
  sigma: number;
  outliers: boolean;
}

/** A fix: the boat's true point plus the noise, and now and then an outlier jump. */
function measure(r: () => number, n: () => readonly [number, number], c: Case, east: number, north: number) {
  let [dx, dy] = n();
  if (c.outliers && r() < 0.01) {
    const jump = 30 + 120 * r();
    const a = 2 * Math.PI * r();
    dx += jump * Math.cos(a);
    dy += jump * Math.sin(a);
  }
  return [east + dx, north + dy] as const;
}

// ---- NMEA text -------------------------------------------------------------------------------

function ddmm(deg: number, width: number): string {
  const a = Math.abs(deg);
  const d = Math.floor(a);
  const m = (a - d) * 60;
  return `${String(d).padStart(width, '0')}${m.toFixed(5).padStart(8, '0')}`;
}

function rmc(lat: number, lon: number, ts: number): string {
  const t = new Date(ts);
  const hms = `${String(t.getUTCHours()).padStart(2, '0')}${String(t.getUTCMinutes()).padStart(2, '0')}${String(t.getUTCSeconds()).padStart(2, '0')}.00`;
  const body = `GPRMC,${hms},A,${ddmm(lat, 2)},${lat >= 0 ? 'N' : 'S'},${ddmm(lon, 3)},${lon >= 0 ? 'E' : 'W'},0.1,0.0,171226,,,A`;
  let sum = 0;
  for (let i = 0; i < body.length; i++) sum ^= body.charCodeAt(i);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}

// ---- One watch on one road -------------------------------------------------------------------

/** Device storage whose anchor track is not kept: the track is drawn, not judged, and rewriting it would set the pace. */
class BenchStorage extends MemoryStorage {
  override setItem(key: string, value: string): void {
    if (key !== 'lt_anchor_track') super.setItem(key, value);
  }
}

interface Watch {
  /** Delivers one fix at `ts` (the page's clock is moved there first). */
  fix(east: number, north: number, acc: number, ts: number): void;
  alarms(): number;
  done(): void;
}

type GeoSuccess = (p: { coords: { latitude: number; longitude: number; accuracy: number } }) => void;

/** The pure judgement alone, fed the fixes the roads would carry. */
function directWatch(road: Road, armedTs: number): Watch {
  const config = { ...CENTRE, radiusM: RING_M, armedTs, src: road === 'device' ? ('phone' as const) : ('nmea' as const) };
  let state = initialDragJudge();
  let alarms = 0;
  return {
    fix(east, north, acc, ts) {
      const j = judgeAnchorFix(state, config, {
        lat: CENTRE.lat + north / M_PER_DEG,
        lon: CENTRE.lon + east / (M_PER_DEG * COS),
        ...(road === 'device' ? { acc } : {}),
        ts,
      });
      state = j.state;
      if (j.alarm) alarms++;
    },
    alarms: () => alarms,
    done() {},
  };
}

function watchOn(road: Road, armedTs: number): Watch {
  if (DIRECT) return directWatch(road, armedTs);
  const page = positionTestPage(VID, armedTs - 1000);
  // The kit's page, in storage that keeps no track.
  const storage = new BenchStorage();
  for (const k of ['lt_active_vehicle_id', 'lt_vehicles']) storage.setItem(k, page.storage.getItem(k)!);
  setWebStorage(storage);
  storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: RING_M, armedTs, src: road === 'device' ? 'phone' : 'nmea' }));

  let alarms = 0;
  const port: WatchAlarmPort = {
    triggerAlert: (title) => {
      if (title === 'ANCHOR DRAGGING') alarms++;
    },
    playSynthesizedAlarm: () => {},
    setActiveAlarmSound: () => {},
  };
  const runner = new AnchorWatchRunner({ clock: page.clock, vid: () => VID, alarm: () => port });
  const offs: Array<() => void> = [onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => runner.evaluate())];
  // The root frame hands the anchor runner every live fix (where this page has that door).
  const words = positionWords as { onFeedFix?: (fn: (f: { lat: number; lon: number; acc?: number; ts: number }) => void) => () => void };
  const live = (runner as unknown as { liveFix?: (f: { lat: number; lon: number; acc?: number; ts: number }) => void }).liveFix;
  if (words.onFeedFix && live) offs.push(words.onFeedFix((f) => live.call(runner, f)));
  runner.start();

  const to = (ts: number) => {
    const dt = ts - page.clock.now();
    if (dt > 0) page.clock.advance(dt);
  };
  const latLon = (east: number, north: number) => ({ lat: CENTRE.lat + north / M_PER_DEG, lon: CENTRE.lon + east / (M_PER_DEG * COS) });

  let deliver: (east: number, north: number, acc: number, ts: number) => void;
  let listener: GpsSourceListener | null = null;
  if (road === 'hub') {
    const devices: DeviceRecord[] = [];
    deliver = (e, n, _acc, ts) => applyLiveFix({ ...latLon(e, n), at: ts }, devices, page.clock.now());
  } else if (road === 'nmea') {
    let onData: ((e: { payload: { id: string; text: string } }) => void) | null = null;
    page.env({
      inDesktopShell: () => true,
      invoke: (async () => null) as never,
      listen: (async (_event: string, handler: (e: { payload: { id: string; text: string } }) => void) => {
        onData = handler;
        return () => {
          onData = null;
        };
      }) as never,
    });
    const source = { id: 'mgt_gps_bench0001', type: 'gps_source', role: 'GPS', name: 'Plotter', gpsSource: 'nmea', gpsHost: '192.168.1.20', gpsPort: 10110, gpsProtocol: 'tcp', gpsMode: 'listen', enabled: true } as DeviceRecord;
    listener = new GpsSourceListener({ devices: () => [source] });
    listener.refresh();
    deliver = (e, n, _acc, ts) => {
      const p = latLon(e, n);
      onData?.({ payload: { id: source.id as string, text: rmc(p.lat, p.lon, ts) } });
    };
  } else {
    let success: GeoSuccess | null = null;
    (globalThis as { navigator?: unknown }).navigator = {
      geolocation: {
        watchPosition: (ok: GeoSuccess) => {
          success = ok;
          return 1;
        },
        clearWatch: () => {
          success = null;
        },
      },
    };
    addPhoneGpsHolder('anchor', VID);
    listener = new GpsSourceListener({ devices: () => [] });
    listener.refresh();
    deliver = (e, n, acc, ts) => {
      const p = latLon(e, n);
      success?.({ coords: { latitude: p.lat, longitude: p.lon, accuracy: acc } });
    };
  }
  return {
    fix(east, north, acc, ts) {
      to(ts);
      deliver(east, north, acc, ts);
    },
    alarms: () => alarms,
    done() {
      listener?.stop();
      for (const off of offs) off();
      runner.stop();
      page.done();
    },
  };
}

// ---- Nights and drags ------------------------------------------------------------------------

function nights(c: Case, seed: number): number {
  const r = rng(seed);
  let alarms = 0;
  for (let night = 0; night < NIGHTS; night++) {
    const n = noise(r, c.sigma, c.everyS);
    const armedTs = T0 + night * 86_400_000;
    const w = watchOn(c.road, armedTs);
    const phase = 2 * Math.PI * r();
    for (let s = 0; s < NIGHT_S; s += c.everyS) {
      // The boat swings on its rode: round the anchor once in about 20 minutes, wandering.
      const a = phase + (2 * Math.PI * s) / 1200 + 0.3 * Math.sin(s / 97);
      const [e, no] = measure(r, n, c, SWING_M * Math.cos(a), SWING_M * Math.sin(a));
      w.fix(e, no, c.sigma, armedTs + (s + 1) * 1000);
    }
    alarms += w.alarms();
    w.done();
  }
  return alarms;
}

function drags(c: Case, seed: number) {
  const r = rng(seed);
  const caught = { ring: 0, ring2: 0, ceiling: 0 };
  for (let i = 0; i < DRAGS; i++) {
    const n = noise(r, c.sigma, c.everyS);
    const armedTs = T0 + i * 86_400_000;
    const w = watchOn(c.road, armedTs);
    const a = 2 * Math.PI * r();
    // Ten minutes at the swing radius first, so the watch and the feed are settled.
    const settle = 600;
    const radiusAt = (s: number) => (s < settle ? SWING_M : SWING_M + DRAG_MPS * (s - settle));
    /** The number of the first fix whose true distance is beyond `m`. */
    const firstBeyond = (m: number) => {
      let k = 0;
      while (radiusAt(k * c.everyS) <= m) k++;
      return k;
    };
    const cross = firstBeyond(RING_M);
    const cross2 = firstBeyond(RING_M + 2 * c.sigma);
    let alarmedAt: number | null = null;
    let seenOutside = false;
    for (let s = 0, fixNo = 0; ; s += c.everyS, fixNo++) {
      const radius = radiusAt(s);
      const [e, no] = measure(r, n, c, radius * Math.cos(a), radius * Math.sin(a));
      if (fixNo >= cross && fixNo < cross + CATCH_FIXES && Math.hypot(e, no) > RING_M) seenOutside = true;
      const before = w.alarms();
      w.fix(e, no, c.sigma, armedTs + (s + 1) * 1000);
      // An alarm while still at rest is a false one, not a catch.
      if (w.alarms() > before && alarmedAt === null && s >= settle) alarmedAt = fixNo;
      // Run to the end of both windows, so the ceiling is counted whenever the alarm came.
      if (fixNo >= Math.max(cross, cross2) + CATCH_FIXES) break;
    }
    w.done();
    // An alarm before the crossing counts as caught: the vessel was on its way out.
    if (alarmedAt !== null && alarmedAt < cross + CATCH_FIXES) caught.ring++;
    if (alarmedAt !== null && alarmedAt < cross2 + CATCH_FIXES) caught.ring2++;
    if (seenOutside) caught.ceiling++;
  }
  return caught;
}

function main(): void {
  const per100 = (count: number) => ((count * 100) / NIGHTS).toFixed(1);
  const pct = (k: number) => `${((100 * k) / DRAGS).toFixed(1)} %`;
  let failed = false;
  console.log(`anchor watch: ${NIGHTS} nights of 8 h and ${DRAGS} drags at ${DRAG_MPS} m/s per case; ring ${RING_M} m, swing ${SWING_M} m`);
  console.log(`goals at noise ≤ ${GOAL_SIGMA_M} m: ≤ ${GOAL_FALSE_PER_100} false alarm per 100 nights; ≥ ${GOAL_CAUGHT * 100} % of drags caught within ${CATCH_FIXES} fixes of the ring crossing`);
  console.log('road    every  noise  outliers | false alarms /100 nights | caught ≤10 fixes from ring (ceiling)   from ring+2σ');
  let seed = 1;
  for (const road of ROADS) {
    for (const everyS of EVERY_S) {
      for (const sigma of SIGMAS) {
        for (const outliers of [false, true]) {
          const c: Case = { road, everyS, sigma, outliers };
          const fa = nights(c, seed++);
          const dr = drags(c, seed++);
          const misses: string[] = [];
          if (sigma <= GOAL_SIGMA_M) {
            if ((fa * 100) / NIGHTS > GOAL_FALSE_PER_100) misses.push('false alarms');
            if (dr.ring / DRAGS < GOAL_CAUGHT) misses.push('caught');
          }
          if (misses.length) failed = true;
          console.log(
            `${road.padEnd(7)} ${String(everyS).padStart(2)} s  ${String(sigma).padStart(3)} m  ${outliers ? '1 %   ' : 'none  '}  | ` +
              `${per100(fa).padStart(8)}                 | ${pct(dr.ring).padStart(7)} (${pct(dr.ceiling).padStart(7)})            ${pct(dr.ring2).padStart(7)}` +
              (sigma > GOAL_SIGMA_M ? '   (no goal)' : misses.length ? `   misses: ${misses.join(', ')}` : ''),
          );
        }
      }
    }
  }
  process.exit(failed ? 1 : 0);
}

main();
