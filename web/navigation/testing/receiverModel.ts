// A GPS receiver as it behaves on a vessel at anchor, seeded, for the anchor alarm's bench and
// its short form in the tests. Each fix is the vessel's true point plus:
//
// - an error that wanders (per axis, a first-order process of spread `sigma` and time
//   constant `tauS`: a receiver's error drifts for minutes, it is not white);
// - multipath bursts: at `burstsPerHour`, 5 to 30 s of fixes all displaced alike by 30 to 80 m
//   (a reflection off a mast or a hull);
// - outliers in short runs: about 1 % of fixes, in runs of 1 to 3, each 30 to 150 m off;
// - missing fixes: 1 % dropped, and one gap of 2 minutes an hour;
// - the accuracy as each road reports it: the device road a 95 % radius, the NMEA road an
//   HDOP, both wandering between 0.6 and 1.6 of the true figure; the hub none.

import { initialDragJudge, judgeAnchorFix } from '../modes/dragJudge';
import { R95_PER_SIGMA, RECEIVER_UERE_M } from '../position/accuracy';
import { parseNmeaPosition } from '../position/nmea';

export type ReceiverRoad = 'nmea' | 'device' | 'hub';

export interface ReceiverCase {
  road: ReceiverRoad;
  everyS: number;
  sigma: number;
  tauS: number;
  burstsPerHour: number;
}

export interface ModelFix {
  /** Metres east and north of the anchor. */
  east: number;
  north: number;
  ts: number;
  /** The device road's accuracy: a 95 % radius, metres. */
  acc95?: number;
  /** The NMEA road's horizontal dilution of precision. */
  hdop?: number;
}

/** mulberry32: a small seeded generator, so every run sees the same fixes. */
export function rng(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const gauss = (r: () => number): number => Math.sqrt(-2 * Math.log(1 - r())) * Math.cos(2 * Math.PI * r());

const ACC_TAU_S = 600;
const GAP_S = 120;

/**
 * A receiver from `startTs`: `fixAt(s, east, north)` gives the fix of second `s` (a multiple
 * of the case's interval) for the true point, or null when that fix is missing.
 */
export function receiver(c: ReceiverCase, r: () => number, startTs: number) {
  const phi = Math.exp(-c.everyS / c.tauS);
  const k = c.sigma * Math.sqrt(1 - phi * phi);
  let ex = gauss(r) * c.sigma;
  let ey = gauss(r) * c.sigma;
  const phiAcc = Math.exp(-c.everyS / ACC_TAU_S);
  let z = gauss(r);
  let burstUntil = -1;
  let burst: [number, number] = [0, 0];
  let outlierRun = 0;
  let gapStart = -1;
  let hour = -1;
  return (s: number, east: number, north: number): ModelFix | null => {
    ex = phi * ex + k * gauss(r);
    ey = phi * ey + k * gauss(r);
    z = phiAcc * z + Math.sqrt(1 - phiAcc * phiAcc) * gauss(r);
    const h = Math.floor(s / 3600);
    if (h !== hour) {
      hour = h;
      gapStart = h * 3600 + Math.floor(r() * (3600 - GAP_S));
    }
    if (s >= burstUntil && r() < (c.burstsPerHour * c.everyS) / 3600) {
      burstUntil = s + 5 + 25 * r();
      const m = 30 + 50 * r();
      const a = 2 * Math.PI * r();
      burst = [m * Math.cos(a), m * Math.sin(a)];
    }
    let dx = ex;
    let dy = ey;
    if (s < burstUntil) {
      dx += burst[0];
      dy += burst[1];
    }
    if (outlierRun === 0 && r() < 0.005) outlierRun = 1 + Math.floor(3 * r());
    if (outlierRun > 0) {
      outlierRun--;
      const m = 30 + 120 * r();
      const a = 2 * Math.PI * r();
      dx += m * Math.cos(a);
      dy += m * Math.sin(a);
    }
    if (r() < 0.01 || (s >= gapStart && s < gapStart + GAP_S)) return null;
    const f = 1.1 + 0.5 * Math.tanh(z);
    const fix: ModelFix = { east: east + dx, north: north + dy, ts: startTs + s * 1000 };
    if (c.road === 'device') fix.acc95 = f * R95_PER_SIGMA * c.sigma;
    if (c.road === 'nmea') fix.hdop = Math.round(((f * Math.SQRT2 * c.sigma) / RECEIVER_UERE_M) * 10) / 10;
    return fix;
  };
}

/** The vessel's true point at rest: swinging on its rode round the anchor, about once in 20 minutes, wandering. */
export function swing(r: () => number, swingM: number) {
  const phase = 2 * Math.PI * r();
  return (s: number): [number, number] => {
    const a = phase + (2 * Math.PI * s) / 1200 + 0.3 * Math.sin(s / 97);
    return [swingM * Math.cos(a), swingM * Math.sin(a)];
  };
}

// ---- The night and the drag ------------------------------------------------------------------

/** The bench's scene: a 50 m ring, the vessel swinging 20 m out, drags after half an hour. */
export const ANCHOR_BENCH = { ringM: 50, swingM: 20, settleS: 1800, nightS: 8 * 3600, catchFixes: 10, t0: 1_760_000_000_000 };
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
const CENTRE = { lat: 41.5, lon: -71.3 };
const COS = Math.cos((CENTRE.lat * Math.PI) / 180);
export const BENCH_CENTRE = CENTRE;
export const latLon = (east: number, north: number) => ({ lat: CENTRE.lat + north / M_PER_DEG, lon: CENTRE.lon + east / (M_PER_DEG * COS) });

/** One anchor watch being fed fixes. */
export interface AnchorBenchWatch {
  fix(f: ModelFix): void;
  alarms(): number;
  done(): void;
}
export type WatchFactory = (road: ReceiverRoad, armedTs: number) => AnchorBenchWatch;

// ---- NMEA text ------------------------------------------------------------------------------

function ddmm(deg: number, width: number): string {
  const a = Math.abs(deg);
  const d = Math.floor(a);
  const m = (a - d) * 60;
  return `${String(d).padStart(width, '0')}${m.toFixed(5).padStart(8, '0')}`;
}

function sentence(body: string): string {
  let sum = 0;
  for (let i = 0; i < body.length; i++) sum ^= body.charCodeAt(i);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}

/** A GGA with the HDOP (when there is one) and an RMC of the same moment. */
export function sentences(lat: number, lon: number, ts: number, hdop: number | undefined): string {
  const t = new Date(ts);
  const hms = `${String(t.getUTCHours()).padStart(2, '0')}${String(t.getUTCMinutes()).padStart(2, '0')}${String(t.getUTCSeconds()).padStart(2, '0')}.00`;
  const pos = `${ddmm(lat, 2)},${lat >= 0 ? 'N' : 'S'},${ddmm(lon, 3)},${lon >= 0 ? 'E' : 'W'}`;
  const gga = hdop === undefined ? '' : sentence(`GPGGA,${hms},${pos},1,08,${hdop.toFixed(1)},12.0,M,35.0,M,,`);
  return gga + sentence(`GPRMC,${hms},A,${pos},0.1,0.0,171226,,,A`);
}

/** The pure judgement alone, fed the fixes the roads would carry (the NMEA road's text through its parser). */
export function judgementWatch(road: ReceiverRoad, armedTs: number): AnchorBenchWatch {
  const config = { ...CENTRE, radiusM: ANCHOR_BENCH.ringM, armedTs, src: road === 'device' ? ('phone' as const) : ('nmea' as const) };
  let state = initialDragJudge();
  let alarms = 0;
  return {
    fix(f) {
      const p = latLon(f.east, f.north);
      let acc: number | undefined;
      if (road === 'device') acc = f.acc95;
      else if (road === 'nmea') acc = parseNmeaPosition(sentences(p.lat, p.lon, f.ts, f.hdop))?.acc;
      const j = judgeAnchorFix(state, config, { ...p, ...(acc !== undefined ? { acc } : {}), ts: f.ts });
      state = j.state;
      if (j.alarm) alarms++;
    },
    alarms: () => alarms,
    done() {},
  };
}


/** False alarms over `count` eight-hour nights at rest. */
export function falseAlarms(c: ReceiverCase, count: number, seed: number, watchOn: WatchFactory): number {
  const r = rng(seed);
  let alarms = 0;
  for (let night = 0; night < count; night++) {
    const armedTs = ANCHOR_BENCH.t0 + night * 86_400_000;
    const rx = receiver(c, r, armedTs);
    const at = swing(r, ANCHOR_BENCH.swingM);
    const w = watchOn(c.road, armedTs);
    for (let s = c.everyS; s <= ANCHOR_BENCH.nightS; s += c.everyS) {
      const f = rx(s, ...at(s));
      if (f) w.fix(f);
    }
    alarms += w.alarms();
    w.done();
  }
  return alarms;
}

/** The share of drags at `mps` alarmed within 10 fixes of passing ring + max(2.5 σ, 4 σ − room). */
export function dragsCaught(c: ReceiverCase, mps: number, count: number, seed: number, watchOn: WatchFactory): number {
  const r = rng(seed);
  const room = ANCHOR_BENCH.ringM - ANCHOR_BENCH.swingM;
  const line = ANCHOR_BENCH.ringM + Math.max(2.5 * c.sigma, 4 * c.sigma - room);
  let caught = 0;
  for (let i = 0; i < count; i++) {
    const armedTs = ANCHOR_BENCH.t0 + i * 86_400_000;
    const rx = receiver(c, r, armedTs);
    const at = swing(r, ANCHOR_BENCH.swingM);
    const w = watchOn(c.road, armedTs);
    // At rest for half an hour, then away from the anchor along the line the vessel lay on.
    const [e0, n0] = at(ANCHOR_BENCH.settleS);
    const dir = Math.atan2(n0, e0);
    const point = (s: number): [number, number] => {
      if (s <= ANCHOR_BENCH.settleS) return at(s);
      const d = ANCHOR_BENCH.swingM + mps * (s - ANCHOR_BENCH.settleS);
      return [d * Math.cos(dir), d * Math.sin(dir)];
    };
    // The first second the vessel is beyond the line; the catch must come by the tenth fix
    // the watch receives from then on (a fix the receiver never sent cannot be judged).
    const crossS = ANCHOR_BENCH.settleS + Math.floor((line - ANCHOR_BENCH.swingM) / mps / c.everyS + 1) * c.everyS;
    let ok = false;
    let early = false;
    let after = 0;
    for (let s = c.everyS; after < ANCHOR_BENCH.catchFixes; s += c.everyS) {
      const f = rx(s, ...point(s));
      if (!f) continue;
      if (s >= crossS) after++;
      const before = w.alarms();
      w.fix(f);
      if (w.alarms() > before) {
        // An alarm while still at rest is a false one, not a catch.
        if (s <= ANCHOR_BENCH.settleS) early = true;
        else ok = true;
      }
      if (ok) break;
    }
    w.done();
    if (ok && !early) caught++;
  }
  return caught / count;
}

