// The watches' circle evaluation with its hysteresis: one fix outside by more than its
// accuracy alarms at once, and two fixes outside in a row alarm whatever their accuracy;
// recovery is symmetric. Pure.

import { haversineMetres } from '../../core/store/gpsSmart';
import type { AnchorWatchConfig, SecurityZone } from './watchSettings';

export interface CircleState {
  status: 'holding' | 'dragging';
  /** Whole metres from the centre at the last evaluated fix. */
  distanceM: number;
  outsideCount: number;
  insideCount: number;
  /** ms; the time of the last evaluated fix. */
  lastFixTs: number;
}

export const INITIAL_CIRCLE: Readonly<CircleState> = Object.freeze({
  status: 'holding',
  distanceM: 0,
  outsideCount: 0,
  insideCount: 0,
  lastFixTs: 0,
});

export interface Ring {
  lat: number;
  lon: number;
  radiusM: number;
}

export interface WatchFix {
  lat: number;
  lon: number;
  acc?: number;
  /** ms. */
  ts: number;
}

export function stepWatchCircle(state: CircleState, ring: Ring, fix: WatchFix): { state: CircleState; alarm: boolean } {
  if (fix.ts <= state.lastFixTs) return { state, alarm: false };
  const acc = typeof fix.acc === 'number' && Number.isFinite(fix.acc) && fix.acc > 0 ? fix.acc : 0;
  const d = Math.round(haversineMetres(ring, fix));
  const outside = d > ring.radiusM;
  const outsideCount = outside ? state.outsideCount + 1 : 0;
  const insideCount = outside ? 0 : state.insideCount + 1;
  let status = state.status;
  if (status === 'holding' && ((outside && d - acc > ring.radiusM) || outsideCount >= 2)) status = 'dragging';
  else if (status === 'dragging' && ((!outside && d + acc <= ring.radiusM) || insideCount >= 2)) status = 'holding';
  return {
    state: { status, distanceM: d, outsideCount, insideCount, lastFixTs: fix.ts },
    alarm: state.status === 'holding' && status === 'dragging',
  };
}

export interface AnchorStates {
  alarm: CircleState;
  warn: CircleState;
}

export interface AnchorStep {
  state: AnchorStates;
  alarm: boolean;
  recovered: boolean;
  warn: boolean;
  warnEvaluated: boolean;
}

export function stepAnchorWatch(states: AnchorStates, config: AnchorWatchConfig, fix: WatchFix): AnchorStep {
  const a = stepWatchCircle(states.alarm, config, fix);
  const recovered = states.alarm.status === 'dragging' && a.state.status === 'holding';
  const warnEvaluated = config.warnRadiusM !== undefined && a.state.status !== 'dragging';
  let warnState = states.warn;
  let warn = false;
  if (warnEvaluated) {
    const w = stepWatchCircle(states.warn, { lat: config.lat, lon: config.lon, radiusM: config.warnRadiusM! }, fix);
    warnState = w.state;
    warn = w.alarm;
  }
  return { state: { alarm: a.state, warn: warnState }, alarm: a.alarm, recovered, warn, warnEvaluated };
}

export function stepSecurityZone(
  state: CircleState,
  zone: SecurityZone,
  fix: WatchFix,
): { state: CircleState; status: 'inside' | 'breached'; alarm: boolean } {
  const r = stepWatchCircle(state, zone, fix);
  return { state: r.state, status: r.state.status === 'dragging' ? 'breached' : 'inside', alarm: r.alarm };
}
