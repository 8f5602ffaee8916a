// The Normal Run profile of a valve: how long and how much a standard run waters, and
// whether it restarts by itself when its timer ends. The device record holds it; older data
// kept it in per-valve storage keys alone, so reads fall back to those and every save
// writes both. Pure apart from the storage given.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { StorageLike } from '../../core/base/webStorage';
import {
  GALLONS_PER_LITRE,
  LITRES_PER_GALLON,
  VALVE_KEYS,
  VALVE_MAX_MINUTES,
  valveKeyOf,
  type UnitSystem,
} from './valveConstants';

export interface NormalRunProfile {
  daily: boolean;
  hours: number;
  minutes: number;
  /** In the display unit (gallons on imperial vessels). */
  volume: number;
}

export const NORMAL_RUN_DEFAULTS: Readonly<NormalRunProfile> = Object.freeze({ daily: false, hours: 24, minutes: 0, volume: 100 });

export type ValveRecordLike = Pick<DeviceRecord, 'id'> & {
  linktapDeviceId?: unknown;
  normalRunDaily?: unknown;
  normalRunHours?: unknown;
  normalRunMinutes?: unknown;
  normalRunVolumeL?: unknown;
  normalRunAutoRestart?: unknown;
};

export interface NormalRunPatch {
  normalRunDaily?: boolean;
  normalRunHours?: number;
  normalRunMinutes?: number;
  normalRunVolumeL?: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function get(storage: StorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function set(storage: StorageLike, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // A storage that refuses writes keeps the record as the only copy.
  }
}

/** A stored number: empty, absent or not numeric gives the default. */
function storedNumber(storage: StorageLike, key: string, fallback: number): number {
  const raw = get(storage, key);
  if (raw === null || raw.trim() === '') return fallback;
  const n = Number(raw);
  return Number.isFinite(n) ? n : fallback;
}

export function readNormalRun(record: ValveRecordLike, unitSystem: UnitSystem, storage: StorageLike): NormalRunProfile {
  const key = valveKeyOf(record);
  const storedDaily = get(storage, VALVE_KEYS.normDaily + key);
  const daily =
    typeof record.normalRunDaily === 'boolean'
      ? record.normalRunDaily
      : storedDaily === null
        ? NORMAL_RUN_DEFAULTS.daily
        : storedDaily === 'true';
  const hours = finite(record.normalRunHours)
    ? record.normalRunHours
    : storedNumber(storage, VALVE_KEYS.normHours + key, NORMAL_RUN_DEFAULTS.hours);
  const minutes = finite(record.normalRunMinutes)
    ? record.normalRunMinutes
    : storedNumber(storage, VALVE_KEYS.normMinutes + key, NORMAL_RUN_DEFAULTS.minutes);
  const volume = finite(record.normalRunVolumeL)
    ? Math.round(unitSystem === 'imperial' ? record.normalRunVolumeL / LITRES_PER_GALLON : record.normalRunVolumeL)
    : storedNumber(storage, VALVE_KEYS.normVolume + key, NORMAL_RUN_DEFAULTS.volume);
  return { daily, hours, minutes, volume };
}

/** The record fields that differ from `profile`, or null when nothing changed. */
export function normalRunPatch(record: ValveRecordLike, profile: NormalRunProfile, unitSystem: UnitSystem): NormalRunPatch | null {
  const patch: NormalRunPatch = {};
  const litres = Math.round(unitSystem === 'imperial' ? profile.volume * LITRES_PER_GALLON : profile.volume);
  if (Number.isFinite(litres) && litres > 0 && litres !== record.normalRunVolumeL) patch.normalRunVolumeL = litres;
  if (profile.hours !== record.normalRunHours) patch.normalRunHours = profile.hours;
  if (profile.minutes !== record.normalRunMinutes) patch.normalRunMinutes = profile.minutes;
  if (profile.daily !== record.normalRunDaily) patch.normalRunDaily = profile.daily;
  return Object.keys(patch).length > 0 ? patch : null;
}

export function writeNormalRunKeys(valveKey: string, profile: NormalRunProfile, storage: StorageLike): void {
  set(storage, VALVE_KEYS.normDaily + valveKey, profile.daily ? 'true' : 'false');
  set(storage, VALVE_KEYS.normHours + valveKey, String(profile.hours));
  set(storage, VALVE_KEYS.normMinutes + valveKey, String(profile.minutes));
  set(storage, VALVE_KEYS.normVolume + valveKey, String(profile.volume));
}

export function readAutoRestart(record: ValveRecordLike, storage: StorageLike): boolean {
  if (typeof record.normalRunAutoRestart === 'boolean') return record.normalRunAutoRestart;
  return get(storage, VALVE_KEYS.autoRestart + valveKeyOf(record)) === 'true';
}

export function autoRestartPatch(record: ValveRecordLike, on: boolean): { normalRunAutoRestart: boolean } | null {
  return record.normalRunAutoRestart === on ? null : { normalRunAutoRestart: on };
}

export function writeAutoRestartKey(valveKey: string, on: boolean, storage: StorageLike): void {
  set(storage, VALVE_KEYS.autoRestart + valveKey, on ? 'true' : 'false');
}

/** A record that lacks part of its profile while older stored keys exist gets the merged profile. */
export function migrateNormalRunKeys(record: ValveRecordLike, unitSystem: UnitSystem, storage: StorageLike): NormalRunPatch | null {
  const lacks =
    record.normalRunDaily === undefined ||
    record.normalRunHours === undefined ||
    record.normalRunMinutes === undefined ||
    record.normalRunVolumeL === undefined;
  if (!lacks) return null;
  const key = valveKeyOf(record);
  const anyStored = [VALVE_KEYS.normDaily, VALVE_KEYS.normHours, VALVE_KEYS.normMinutes, VALVE_KEYS.normVolume].some(
    (prefix) => get(storage, prefix + key) !== null,
  );
  if (!anyStored) return null;
  return normalRunPatch(record, readNormalRun(record, unitSystem, storage), unitSystem);
}

export interface RunCommand {
  minutes: number;
  litres: number;
}

/** The open command of a profile: litres, and minutes capped at the gateway's maximum. */
export function normalRunCommand(profile: NormalRunProfile, unitSystem: UnitSystem): RunCommand {
  const litres = unitSystem === 'imperial' ? profile.volume / GALLONS_PER_LITRE : profile.volume;
  const minutes = profile.daily ? VALVE_MAX_MINUTES : profile.hours * 60 + profile.minutes;
  return { minutes: Math.min(VALVE_MAX_MINUTES, minutes), litres };
}
