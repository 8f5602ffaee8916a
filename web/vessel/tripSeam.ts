// What the trip banner asks of the voyages work: the underway trip or voyage recording that
// runs now. Until that work installs its half no trip runs, so the banner shows nothing.

export interface RunningTrip {
  kind: 'underway' | 'voyage';
  name: string;
  startedAt: number;
  /** Text such as "6.2 kn", or null when not known. */
  speed: string | null;
}

export interface TripSource {
  runningTrip(now: number): RunningTrip | null;
}

const source: TripSource = { runningTrip: () => null };

export function tripSource(): TripSource {
  return source;
}

export function installTripSource(patch: Partial<TripSource>): () => void {
  const before = { ...source };
  Object.assign(source, patch);
  return () => void Object.assign(source, before);
}
