// Battery alert thresholds: the presets per battery type and system voltage, and the rules
// of an edit (rounded to one decimal; any edit makes the type "custom").

import type { VesselSettings } from '../../core/store/vesselSettings';

export type BatteryThresholds = [crit: number, low: number, normal: number, charge: number, over: number];

export interface BatteryPreset {
  key: string;
  label: string;
  /** Critical, low, normal, charging and over voltage; null for `custom`. */
  v12: BatteryThresholds | null;
  v24: BatteryThresholds | null;
}

export const BATTERY_PRESETS: readonly BatteryPreset[] = Object.freeze([
  { key: 'flooded', label: 'Flooded Lead-Acid', v12: [11.8, 12.2, 12.6, 13.6, 15], v24: [23.6, 24.4, 25.2, 27.2, 30] },
  { key: 'agm', label: 'AGM (Sealed)', v12: [11.8, 12, 12.8, 13.6, 14.7], v24: [23.6, 24, 25.6, 27.2, 29.4] },
  { key: 'gel', label: 'Gel', v12: [11.8, 12, 12.8, 13.5, 14.2], v24: [23.6, 24, 25.6, 27, 28.4] },
  { key: 'lifepo4', label: 'Lithium (LiFePO₄)', v12: [12, 12.8, 13.2, 13.8, 14.6], v24: [24, 25.6, 26.4, 27.6, 29.2] },
  { key: 'custom', label: 'Custom (manual)', v12: null, v24: null },
] satisfies BatteryPreset[]);

export const BATTERY_FIELDS = ['battCritVoltage', 'battLowVoltage', 'battNormalVoltage', 'battChargeVoltage', 'battOverVoltage'] as const;
export type BatteryField = (typeof BATTERY_FIELDS)[number];

/** The type and system chosen; the five thresholds follow the preset unless the type is custom. */
export function choosePreset(s: VesselSettings, battType: string, battSystemV: string): VesselSettings {
  const next = { ...s, battType, battSystemV };
  const preset = BATTERY_PRESETS.find((p) => p.key === battType);
  const values = preset ? (battSystemV === '24' ? preset.v24 : preset.v12) : null;
  if (!values) return next;
  BATTERY_FIELDS.forEach((field, i) => {
    next[field] = values[i];
  });
  return next;
}

/**
 * The number a threshold field holds, or null while it holds none: an empty field is not 0
 * (`Number('')` is), and neither is text that does not read as a number.
 */
export function readTypedNumber(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** An edited threshold: rounded to one decimal, and the type becomes custom. */
export function editBatteryThreshold(s: VesselSettings, field: BatteryField, typed: number): VesselSettings {
  if (!Number.isFinite(typed)) return s;
  return { ...s, [field]: Math.round(typed * 10) / 10, battType: 'custom' };
}
