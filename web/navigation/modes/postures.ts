// The presence postures (aboard, away, at anchor): which one the vessel is in, and what
// choosing one arms or disarms through the mode alarm matrix. The matrix, its labels and
// the watch alarms live in the alarm engine, which asks `currentPosture` and
// `modeAlarmEnabled` before it sounds.

import {
  MODE_ALARM_KINDS,
  MODE_ALARM_LABELS,
  PRESENCE_MODE_LABELS,
  readModeAlarms,
  type ModeAlarmKind,
  type ModeAlarmMatrix,
  type PresencePosture,
} from '../../core/alarm';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { readKey, writeKey } from '../../core/base/webStorage';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { vesselHasPositionSource } from '../position/sources';
import { formatDistance } from './watchTexts';
import {
  ANCHOR_RADIUS_DEFAULT_M,
  armAnchorWatch,
  armSecurityZone,
  disarmAnchorWatch,
  disarmSecurityZone,
  isLiveFix,
  lastZoneRadius,
  readAnchorWatch,
  readSecurityZone,
  rememberZoneRadius,
} from './watchSettings';

export const PRESENCE_MODE_KEY = 'lt_presence_mode';
export type PresenceValue = 'aboard' | 'unattended' | 'anchor';

export const PRESENCE_MODE_ICONS: Readonly<Record<PresencePosture, string>> = Object.freeze({ aboard: '🚤', away: '👋', anchor: '⚓' });

export const presenceValueOf = (p: PresencePosture): PresenceValue => (p === 'away' ? 'unattended' : p);

export function currentPosture(matrix: ModeAlarmMatrix = readModeAlarms()): PresencePosture {
  const presence = readKey(PRESENCE_MODE_KEY) ?? '';
  if (presence === 'unattended') return 'away';
  if (presence === 'anchor') return 'anchor';
  if (readSecurityZone() && !matrix.aboard.moved) return 'away';
  if (readAnchorWatch() && !matrix.aboard.drag) return 'anchor';
  return 'aboard';
}

export function modeAlarmEnabled(kind: ModeAlarmKind): boolean {
  const matrix = readModeAlarms();
  return matrix[currentPosture(matrix)][kind] === true;
}

export type WatchEffect = 'armed' | 'already-armed' | 'unavailable' | 'disarmed' | 'none';

export interface PostureResult {
  mode: PresencePosture;
  locationEffect: WatchEffect;
  locationRadiusM?: number;
  anchorEffect: WatchEffect;
  anchorRadiusM?: number;
}

export function applyPosture(posture: PresencePosture, now: number = Date.now()): PostureResult {
  const matrix = readModeAlarms();
  writeKey(PRESENCE_MODE_KEY, presenceValueOf(posture));
  const position = readVehicleLocation();
  const result: PostureResult = { mode: posture, locationEffect: 'none', anchorEffect: 'none' };

  const zone = readSecurityZone();
  if (!matrix[posture].moved) {
    if (zone) {
      rememberZoneRadius(zone.radiusM);
      disarmSecurityZone();
      result.locationEffect = 'disarmed';
      result.locationRadiusM = zone.radiusM;
    }
  } else if (zone) {
    result.locationEffect = 'already-armed';
    result.locationRadiusM = zone.radiusM;
  } else if (!position || !vesselHasPositionSource(getDevices(), getActiveVehicleId())) {
    result.locationEffect = 'unavailable';
  } else {
    const radiusM = lastZoneRadius();
    armSecurityZone({ lat: position.lat, lon: position.lon, radiusM, armedTs: now, src: position.src });
    result.locationEffect = 'armed';
    result.locationRadiusM = radiusM;
  }

  const anchor = readAnchorWatch();
  if (!matrix[posture].drag) {
    if (anchor) {
      disarmAnchorWatch();
      result.anchorEffect = 'disarmed';
    }
  } else if (anchor) {
    result.anchorEffect = 'already-armed';
    result.anchorRadiusM = anchor.radiusM;
  } else if (!isLiveFix(position)) {
    result.anchorEffect = 'unavailable';
  } else {
    armAnchorWatch({ lat: position!.lat, lon: position!.lon, radiusM: ANCHOR_RADIUS_DEFAULT_M, armedTs: now, src: position!.src });
    result.anchorEffect = 'armed';
    result.anchorRadiusM = ANCHOR_RADIUS_DEFAULT_M;
  }

  announceSettingsUpdated();
  return result;
}

export function postureEffectText(r: PostureResult): string {
  const parts = [`${PRESENCE_MODE_LABELS[r.mode]}.`];
  if (r.locationEffect === 'armed') parts.push(`Vessel moved alarm armed at the current position — ${formatDistance(r.locationRadiusM ?? 0)}.`);
  else if (r.locationEffect === 'unavailable') parts.push('Vessel moved alarm NOT armed — it needs a position and a GPS source.');
  else if (r.locationEffect === 'disarmed') parts.push('Vessel moved alarm off.');
  if (r.anchorEffect === 'armed') {
    parts.push(`Anchor drag alarm armed at the current position — ${formatDistance(r.anchorRadiusM ?? 0)}; adjust it on the Anchor Watch screen.`);
  } else if (r.anchorEffect === 'unavailable') parts.push('Anchor drag alarm NOT armed — it needs a live GPS fix.');
  else if (r.anchorEffect === 'disarmed') parts.push('Anchor drag alarm off.');
  return parts.join(' ');
}

export function armedSummary(posture: PresencePosture, matrix: ModeAlarmMatrix = readModeAlarms()): string {
  const on = MODE_ALARM_KINDS.filter((k) => matrix[posture][k]).map((k) => MODE_ALARM_LABELS[k]);
  return on.length ? `Armed: ${on.join(' · ')}` : 'Nothing armed.';
}
