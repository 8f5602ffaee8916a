// The planner's own settings (vessel key `lt_planner_settings`): the boat's draft and keel
// clearance, units, routing model, default speed and vessel height. Every field is bounded
// on reading and on saving alike; a value out of bounds is "not set", never clamped.

import { readKey, writeKey } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { syncRootToActiveVehicle } from '../../core/store/VehicleManager';
import type { RoutingModel } from '../route/planRoute';
import { FEET_TO_M } from '../route/vocabulary';
import { DISTANCE_UNITS, type DistanceUnit } from '../route/tripRoute';

export const PLANNER_SETTINGS_KEY = 'lt_planner_settings';

export interface PlannerSettings {
  draftM: number | null;
  keelClearanceM: number | null;
  distanceUnit: DistanceUnit;
  routingModel: RoutingModel;
  defaultSpeedKts: number | null;
  vesselHeightM: number | null;
}

export const ROUTING_MODELS: readonly { id: RoutingModel; label: string; hint: string }[] = Object.freeze([
  { id: 'auto', label: 'Automatic', hint: 'Let the planner pick. Recommended.' },
  { id: 'graph', label: 'Routing graph', hint: 'Fast, follows charted channels. Falls back where it has no coverage.' },
  { id: 'raster', label: 'Chart raster', hint: 'The original router. Slower, and queries the chart service every route.' },
]);

function bounded(v: unknown, max: number): number | null {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= max ? v : null;
}

export function normalisePlannerSettings(v: unknown): PlannerSettings {
  const o = v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  return {
    draftM: bounded(o.draftM, 30),
    keelClearanceM: bounded(o.keelClearanceM, 10),
    distanceUnit: DISTANCE_UNITS.includes(o.distanceUnit as DistanceUnit) ? (o.distanceUnit as DistanceUnit) : 'nautical',
    routingModel: ROUTING_MODELS.some((m) => m.id === o.routingModel) ? (o.routingModel as RoutingModel) : 'auto',
    defaultSpeedKts: bounded(o.defaultSpeedKts, 80),
    vesselHeightM: bounded(o.vesselHeightM, 60),
  };
}

function storedObject(): Record<string, unknown> | null {
  const raw = readKey(PLANNER_SETTINGS_KEY);
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function readPlannerSettings(): PlannerSettings {
  return normalisePlannerSettings(storedObject());
}

export function savePlannerSettings(settings: Partial<PlannerSettings>): PlannerSettings {
  const next = normalisePlannerSettings(settings);
  writeKey(PLANNER_SETTINGS_KEY, JSON.stringify(next));
  syncRootToActiveVehicle();
  announceSettingsUpdated();
  return next;
}

export function getPlannerUnits(): DistanceUnit {
  return readPlannerSettings().distanceUnit;
}

export type LengthUnit = 'ft' | 'm';

/**
 * Depths and heights: metres with the metric planner unit, feet with the other two; with
 * no planner unit stored, the vessel's own unit ("imperial" is feet).
 */
export function plannerLengthUnit(stored: Record<string, unknown> | null = storedObject(), vesselUnit: string | null = readKey('lt_unit')): LengthUnit {
  const unit = stored?.distanceUnit;
  if (DISTANCE_UNITS.includes(unit as DistanceUnit)) return unit === 'metric' ? 'm' : 'ft';
  return (vesselUnit ?? 'imperial') === 'imperial' ? 'ft' : 'm';
}

export function lengthUnitFor(unit: DistanceUnit): LengthUnit {
  return unit === 'metric' ? 'm' : 'ft';
}

/** "4.9 ft" or "1.50 m"; "Not set" without a length. */
export function formatPlannerLength(metres: number | null | undefined, unit: LengthUnit): string {
  if (typeof metres !== 'number' || !Number.isFinite(metres)) return 'Not set';
  return unit === 'ft' ? `${(metres / FEET_TO_M).toFixed(1)} ft` : `${metres.toFixed(2)} m`;
}

/** A length field's starting text: feet with one decimal, metres with two, trailing zeros dropped. */
export function lengthInputText(metres: number | null, unit: LengthUnit): string {
  if (metres === null) return '';
  const v = unit === 'ft' ? (metres / FEET_TO_M).toFixed(1) : metres.toFixed(2);
  return String(Number(v));
}

/** A typed length in metres; null when empty or not a number. Bounds apply on saving. */
export function lengthInputToMetres(text: string, unit: LengthUnit): number | null {
  if (text.trim() === '') return null;
  const v = Number(text.trim());
  if (!Number.isFinite(v)) return null;
  return unit === 'ft' ? v * FEET_TO_M : v;
}
