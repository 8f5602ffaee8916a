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

import { R95_PER_SIGMA, RECEIVER_UERE_M } from '../position/accuracy';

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
