// The anchor watch's alarm rule on simulated nights at anchor and simulated drags, with
// seeded 1 Hz fixes replayed through the real save gate and anchor step. No timing: it
// counts. Two roads: every fix evaluated (the hub feed's), and only the fixes the gate saves
// (the NMEA and phone feeds'). Beside it, in the same run, a one-fix ring test (alarm when a
// fix lies outside after one inside).
//
//   npx tsx bench/anchor_watch/bench.ts [NIGHTS] [DRAGS]
//
// Prints false alarms per 100 eight-hour nights and the share of drags caught within 10
// fixes (counted from crossing the ring, and from ring + 2 × noise) against the ambitions
// (≤ 1 false alarm per 100 nights; ≥ 99 % caught). Exits 1 only when the rule raises more
// false alarms than the one-fix test on the same fixes.

import { smartGpsGate } from '../../web/core/store/gpsSmart';
import { INITIAL_CIRCLE, stepAnchorWatch, type AnchorStates } from '../../web/navigation/modes/circle';
import type { AnchorWatchConfig } from '../../web/navigation/modes/watchSettings';

const NIGHTS = Number(process.argv[2] ?? 100);
const DRAGS = Number(process.argv[3] ?? 1000);
const NIGHT_S = 8 * 3600;
const RING_M = 50;
const DRAG_MPS = 0.5;
const CATCH_FIXES = 10;
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
const CENTRE = { lat: 41.5, lon: -71.3 };
const COS = Math.cos((CENTRE.lat * Math.PI) / 180);
const CONFIG: AnchorWatchConfig = { ...CENTRE, radiusM: RING_M, armedTs: 1, src: 'nmea' };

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

function gauss(r: () => number): number {
  return Math.sqrt(-2 * Math.log(1 - r())) * Math.cos(2 * Math.PI * r());
}

/** Noise correlated from fix to fix (AR(1), about a minute's memory) with a steady spread of sigma. */
function noise(r: () => number, sigma: number) {
  const phi = 0.98;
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
  swing: number;
  sigma: number;
  outliers: boolean;
}

const toFix = (east: number, north: number, acc: number, ts: number) => ({
  lat: CENTRE.lat + north / M_PER_DEG,
  lon: CENTRE.lon + east / (M_PER_DEG * COS),
  acc,
  ts,
});

/** One road's evaluator: the rule (with its states) and the one-fix test, counting alarms. */
function evaluator() {
  let states: AnchorStates = { alarm: { ...INITIAL_CIRCLE }, warn: { ...INITIAL_CIRCLE } };
  let outsideBefore = false;
  return {
    step(f: ReturnType<typeof toFix>, trueOrMeasuredDistance: number) {
      const s = stepAnchorWatch(states, CONFIG, f);
      states = s.state;
      const outside = trueOrMeasuredDistance > RING_M;
      const oneFix = outside && !outsideBefore;
      outsideBefore = outside;
      return { rule: s.alarm, oneFix };
    },
  };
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

function nights(c: Case, seed: number) {
  const r = rng(seed);
  const out = { every: { rule: 0, oneFix: 0 }, gated: { rule: 0, oneFix: 0 } };
  for (let night = 0; night < NIGHTS; night++) {
    const n = noise(r, c.sigma);
    const every = evaluator();
    const gated = evaluator();
    const gate = smartGpsGate(120_000);
    const phase = 2 * Math.PI * r();
    for (let s = 0; s < NIGHT_S; s++) {
      // The boat swings on its rode: round the anchor once in about 20 minutes, wandering.
      const a = phase + (2 * Math.PI * s) / 1200 + 0.3 * Math.sin(s / 97);
      const [e, no] = measure(r, n, c, c.swing * Math.cos(a), c.swing * Math.sin(a));
      const ts = (night * NIGHT_S + s + 1) * 1000;
      const fix = toFix(e, no, c.sigma, ts);
      const d = Math.hypot(e, no);
      const x = every.step(fix, d);
      out.every.rule += x.rule ? 1 : 0;
      out.every.oneFix += x.oneFix ? 1 : 0;
      if (gate.decide(fix, ts).save) {
        const y = gated.step(fix, d);
        out.gated.rule += y.rule ? 1 : 0;
        out.gated.oneFix += y.oneFix ? 1 : 0;
      }
    }
  }
  return out;
}

function drags(c: Case, seed: number) {
  const r = rng(seed);
  const caught = { every: { ring: 0, ring2: 0 }, gated: { ring: 0, ring2: 0 } };
  for (let i = 0; i < DRAGS; i++) {
    const n = noise(r, c.sigma);
    const every = evaluator();
    const gated = evaluator();
    const gate = smartGpsGate(120_000);
    const a = 2 * Math.PI * r();
    // Ten minutes at the swing radius first, so the states and the gate are settled.
    const settle = 600;
    const crossRing = settle + Math.ceil((RING_M - c.swing) / DRAG_MPS);
    const crossRing2 = settle + Math.ceil((RING_M + 2 * c.sigma - c.swing) / DRAG_MPS);
    let alarmedAt: { every: number | null; gated: number | null } = { every: null, gated: null };
    const end = crossRing2 + 4 * CATCH_FIXES;
    for (let s = 0; s <= end; s++) {
      const radius = s < settle ? c.swing : c.swing + DRAG_MPS * (s - settle);
      const [e, no] = measure(r, n, c, radius * Math.cos(a), radius * Math.sin(a));
      const ts = (s + 1) * 1000;
      const fix = toFix(e, no, c.sigma, ts);
      const d = Math.hypot(e, no);
      if (every.step(fix, d).rule && alarmedAt.every === null && s >= settle) alarmedAt.every = s;
      if (gate.decide(fix, ts).save && gated.step(fix, d).rule && alarmedAt.gated === null && s >= settle) alarmedAt.gated = s;
    }
    for (const road of ['every', 'gated'] as const) {
      const t = alarmedAt[road];
      if (t !== null && t <= crossRing + CATCH_FIXES) caught[road].ring++;
      if (t !== null && t <= crossRing2 + CATCH_FIXES) caught[road].ring2++;
    }
    alarmedAt = { every: null, gated: null };
  }
  return caught;
}

const per100 = (count: number) => ((count * 100) / NIGHTS).toFixed(1);
const pct = (k: number) => `${((100 * k) / DRAGS).toFixed(1)} %`;

let failed = false;
console.log(`anchor watch: ${NIGHTS} nights of 8 h at 1 Hz per case, ${DRAGS} drags at ${DRAG_MPS} m/s, ring ${RING_M} m`);
console.log('ambitions: ≤ 1 false alarm per 100 nights; ≥ 99 % of drags caught within 10 fixes');
console.log('swing  noise  outliers | false alarms /100 nights: every fix (one-fix test)  gated (one-fix test) | caught ≤10 fixes from ring / ring+2σ: every fix  gated');
let seed = 1;
for (const swing of [10, 20]) {
  for (const sigma of [3, 10, 20]) {
    for (const outliers of [false, true]) {
      const c = { swing, sigma, outliers };
      const fa = nights(c, seed++);
      const dr = drags(c, seed++);
      console.log(
        `${String(swing).padStart(3)} m  ${String(sigma).padStart(3)} m  ${outliers ? '1 %   ' : 'none  '}  | ` +
          `${per100(fa.every.rule).padStart(8)} (${per100(fa.every.oneFix)})  ${per100(fa.gated.rule).padStart(8)} (${per100(fa.gated.oneFix)}) | ` +
          `${pct(dr.every.ring)} / ${pct(dr.every.ring2)}   ${pct(dr.gated.ring)} / ${pct(dr.gated.ring2)}`,
      );
      if (fa.every.rule > fa.every.oneFix || fa.gated.rule > fa.gated.oneFix) {
        console.log('  the rule raised more false alarms than the one-fix test');
        failed = true;
      }
    }
  }
}
process.exit(failed ? 1 : 0);
