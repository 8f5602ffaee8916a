// The anchor alarm on simulated nights at anchor and simulated drags, with receivers as they
// are (`web/navigation/testing/receiverModel.ts`: an error wandering for minutes, multipath
// bursts, outliers in short runs, missing fixes and gaps, accuracy as each road states it).
// By default the fixes go to the pure judgement (`judgeAnchorFix`) as each road would carry
// them (the NMEA road's sentences through its parser); QB_BENCH_PAGE=1 sends them instead
// through the roads a position takes on this page to the real `AnchorWatchRunner`:
//
//   nmea    GGA (HDOP) and RMC sentences as "nmea-data" events → `listenNmea` →
//           `GpsSourceListener` (its save gate, and the live fixes the watch hears)
//   device  this device's location with its 95 % accuracy radius → `watchPhonePosition` →
//           the same listener
//   hub     the hub's live fixes (their own times, no accuracy) → `applyLiveFix`
//
// Cases: each road at one fix a second and one per 5 s; error sigma 3, 5 and 10 m; error time
// constants 50 s, 1, 3 and 5 min; multipath bursts at one per 2 hours (and, at 3 min, at one
// per 20 hours). A boat swings 20 m from the anchor inside a 50 m ring for eight-hour nights;
// drags start after half an hour at rest and go on at 0.15 or 0.5 m/s.
//
//   npx tsx --import ./bench/anchor_watch/rawImports.mjs bench/anchor_watch/bench.ts [NIGHTS] [DRAGS] [ROAD...]
//
// It prints false alarms per 100 nights and, per drag speed, the share of drags alarmed within
// 10 fixes (received) of the vessel passing ring + max(2.5 σ, 4 σ − room), room being the
// ring less the swing. Goals with σ up to 5 m: at most 1 false alarm per 100 nights and at least 99 % of
// drags caught; it exits 1 when a case misses one. σ 10 m is reported beside, with no goal.
// It counts; it does not time. QB_BENCH_EVERY, QB_BENCH_SIGMA and QB_BENCH_TAU ("1,5",
// "3,5,10", "50,60,180,300") and QB_BENCH_BURSTS (bursts an hour, "0.5,0.05") pick cases; QB_BENCH_SEED (default 1) picks another set of seeds
// for the same cases, so runs on several seeds add up to more nights and drags.

import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../web/core/base/windowEvents';
import * as positionWords from '../../web/core/store/position';
import type { DeviceRecord } from '../../web/core/store/VehicleManager';
import { applyLiveFix } from '../../web/navigation/hubGps/liveFeed';
import { AnchorWatchRunner, type WatchAlarmPort } from '../../web/navigation/modes/runners';
import { GpsSourceListener } from '../../web/navigation/position/sourceListener';
import { addPhoneGpsHolder } from '../../web/navigation/position/sources';
import { positionTestPage } from '../../web/navigation/testing/positionKit';
import {
  ANCHOR_BENCH,
  BENCH_CENTRE as CENTRE,
  dragsCaught,
  falseAlarms,
  judgementWatch,
  latLon,
  sentences,
  type AnchorBenchWatch as Watch,
  type ModelFix,
  type ReceiverCase,
} from '../../web/navigation/testing/receiverModel';

const args = process.argv.slice(2);
// Enough to judge the goals: 300 nights without a false alarm put the rate below 1 per 100
// nights with 95 % confidence (100 nights cannot: one night reads as the whole allowance), and
// 1,000 drags measure a share near 99 % to about 0.3 % (200 drags: 0.7 %).
const NIGHTS = Number(args[0] ?? 300);
const DRAGS = Number(args[1] ?? 1000);
type Road = 'nmea' | 'device' | 'hub';
const ROADS: Road[] = args.length > 2 ? (args.slice(2) as Road[]) : ['nmea', 'device', 'hub'];
const PAGE = process.env.QB_BENCH_PAGE === '1';
const listOf = (v: string | undefined, all: number[]) => (v ? v.split(',').map(Number) : all);
const EVERY_S = listOf(process.env.QB_BENCH_EVERY, [1, 5]);
const SIGMAS = listOf(process.env.QB_BENCH_SIGMA, [3, 5, 10]);
const TAUS = listOf(process.env.QB_BENCH_TAU, [50, 60, 180, 300]);
const BURSTS = listOf(process.env.QB_BENCH_BURSTS, [0.5, 0.05]);
const SEED_SET = Number(process.env.QB_BENCH_SEED ?? 1);
const { ringM: RING_M, swingM: SWING_M, catchFixes: CATCH_FIXES } = ANCHOR_BENCH;
const DRAG_MPS = [0.15, 0.5];
const GOAL_SIGMA_M = 5;
const GOAL_FALSE_PER_100 = 1;
const GOAL_CAUGHT = 0.99;
const VID = 'v_bench01';

// ---- One watch on one road -------------------------------------------------------------------

/** Device storage whose anchor track is not kept: the track is drawn, not judged, and rewriting it would set the pace. */
class BenchStorage extends MemoryStorage {
  override setItem(key: string, value: string): void {
    if (key !== 'lt_anchor_track') super.setItem(key, value);
  }
}

type GeoSuccess = (p: { coords: { latitude: number; longitude: number; accuracy: number } }) => void;

function watchOn(road: Road, armedTs: number): Watch {
  if (!PAGE) return judgementWatch(road, armedTs);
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

  let deliver: (f: ModelFix) => void;
  let listener: GpsSourceListener | null = null;
  if (road === 'hub') {
    const devices: DeviceRecord[] = [];
    deliver = (f) => applyLiveFix({ ...latLon(f.east, f.north), at: f.ts }, devices, page.clock.now());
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
    deliver = (f) => {
      const p = latLon(f.east, f.north);
      onData?.({ payload: { id: source.id as string, text: sentences(p.lat, p.lon, f.ts, f.hdop) } });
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
    deliver = (f) => {
      const p = latLon(f.east, f.north);
      success?.({ coords: { latitude: p.lat, longitude: p.lon, accuracy: f.acc95 ?? 0 } });
    };
  }
  return {
    fix(f) {
      to(f.ts);
      deliver(f);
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

function main(): void {
  let failed = false;
  console.log(`anchor watch: ${NIGHTS} nights of 8 h and ${DRAGS} drags per speed and case (${PAGE ? 'through the page' : 'the pure judgement'}, seed set ${SEED_SET}); ring ${RING_M} m, swing ${SWING_M} m`);
  console.log(`goals at σ ≤ ${GOAL_SIGMA_M} m: ≤ ${GOAL_FALSE_PER_100} false alarm per 100 nights; ≥ ${GOAL_CAUGHT * 100} % of drags caught within ${CATCH_FIXES} fixes of ring + max(2.5σ, 4σ − room)`);
  console.log('road    every    σ    τ  bursts | false alarms /100 nights | caught at 0.15 m/s   at 0.5 m/s');
  // Seed sets lie 10,000 apart, far more than the seeds one set's cases draw.
  let seed = 1 + 10_000 * (SEED_SET - 1);
  const cases: ReceiverCase[] = [];
  for (const road of ROADS)
    for (const everyS of EVERY_S)
      for (const sigma of SIGMAS)
        for (const tauS of TAUS) {
          if (BURSTS.includes(0.5)) cases.push({ road, everyS, sigma, tauS, burstsPerHour: 0.5 });
          if (tauS === 180 && BURSTS.includes(0.05)) cases.push({ road, everyS, sigma, tauS, burstsPerHour: 0.05 });
        }
  for (const c of cases) {
    const fa = falseAlarms(c, NIGHTS, seed++, watchOn);
    const caught = DRAG_MPS.map((mps) => dragsCaught(c, mps, DRAGS, seed++, watchOn));
    const misses: string[] = [];
    if (c.sigma <= GOAL_SIGMA_M) {
      if ((fa * 100) / NIGHTS > GOAL_FALSE_PER_100) misses.push('false alarms');
      if (caught.some((k) => k < GOAL_CAUGHT)) misses.push('caught');
    }
    if (misses.length) failed = true;
    const pct = (k: number) => `${(100 * k).toFixed(1)} %`.padStart(7);
    console.log(
      `${c.road.padEnd(7)} ${String(c.everyS).padStart(2)} s  ${String(c.sigma).padStart(3)} m ${String(c.tauS).padStart(4)} s ${c.burstsPerHour === 0.5 ? '1/2 h ' : '1/20 h'} | ` +
        `${((fa * 100) / NIGHTS).toFixed(1).padStart(8)}                 | ${pct(caught[0])}          ${pct(caught[1])}` +
        (c.sigma > GOAL_SIGMA_M ? '   (no goal)' : misses.length ? `   misses: ${misses.join(', ')}` : ''),
    );
  }
  process.exit(failed ? 1 : 0);
}

main();
