// What a source's accuracy figure means, as one error sigma (metres per axis, the receiver's
// error taken as round and normal). Pure.
//
// Sources state their accuracy in different forms: this device's location (a browser's or
// GeoClue's) gives the radius that holds the true point 95 % of the time; some give the 68 %
// radius; an NMEA receiver gives its horizontal dilution of precision, to be multiplied by
// the receiver's ranging error; a feed that states nothing is judged by its own scatter,
// already one sigma. For a round normal error of sigma per axis the radius that holds a
// share p is sigma × √(−2 ln(1 − p)); HDOP × the ranging error is the root mean square radius,
// sigma × √2.

/** The 95 % radius of a round normal error, in sigmas per axis (about 2.45). */
export const R95_PER_SIGMA = Math.sqrt(-2 * Math.log(0.05));
/** The 68 % radius, in sigmas per axis (about 1.51). */
export const R68_PER_SIGMA = Math.sqrt(-2 * Math.log(0.32));
/** A consumer receiver's ranging error, metres: HDOP times this is its root mean square radius. */
export const RECEIVER_UERE_M = 5;

export type AccuracyForm =
  | { kind: 'radius95'; m: number }
  | { kind: 'radius68'; m: number }
  | { kind: 'hdop'; hdop: number }
  | { kind: 'sigma'; m: number };

/** One sigma, metres, for an accuracy in any of its forms (undefined when the figure is unusable). */
export function sigmaOf(form: AccuracyForm): number | undefined {
  const v = form.kind === 'hdop' ? form.hdop : form.m;
  if (!Number.isFinite(v) || v <= 0) return undefined;
  switch (form.kind) {
    case 'radius95':
      return v / R95_PER_SIGMA;
    case 'radius68':
      return v / R68_PER_SIGMA;
    case 'hdop':
      return (v * RECEIVER_UERE_M) / Math.SQRT2;
    case 'sigma':
      return v;
  }
}

/**
 * The page's positions carry their accuracy as a 95 % radius (what this device's location
 * gives and what the screens show as "±"): any form, as that radius.
 */
export function radius95Of(form: AccuracyForm): number | undefined {
  const s = sigmaOf(form);
  return s === undefined ? undefined : s * R95_PER_SIGMA;
}
