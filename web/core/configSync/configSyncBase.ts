// The pieces every part of configuration sync shares: how a vessel document's fields read
// as configuration texts, its revision, the stored base (`lt_cfg_base_<vid>`: the cloud
// configuration this device last agreed with), the two error types, and the banner's
// wording of key names.

import { CONFIG_BASE_KEY_PREFIX } from '../base/constants';
import type { CloudCallOptions } from '../cloud/cloudClient';
import type { DocumentData } from '../cloud/cloudSnapshots';
import { VEHICLE_KEYS, defaultFor } from '../store/vehicleKeys';
import { isPlainObject } from '../base/guards';
import { readJsonKey, writeKey } from '../base/webStorage';

export interface ConfigBase {
  /** The document revision the values came from. */
  rev: number;
  /** Vessel key → text. */
  values: Record<string, string>;
}

export type VesselDoc = DocumentData;

/** Who a configuration write is made for and how its cloud calls go. */
export interface ConfigCallContext {
  /** The signed-in uid; empty or null when nobody is signed in. */
  uid: string | null | undefined;
  /** The cloud call's options (token source, fetch, base) for every request. */
  cloud?: CloudCallOptions;
  /** Default: the installed application version. */
  appVersion?: string;
}

/** The document's `configRev`: an integer ≥ 0, anything else counts as 0. */
export function configRevOf(doc: VesselDoc | null | undefined): number {
  const rev = doc?.configRev;
  return typeof rev === 'number' && Number.isInteger(rev) && rev >= 0 ? rev : 0;
}

/** A field as configuration text; absent or null reads as the key's default. */
export function docValueText(doc: VesselDoc | null | undefined, key: string): string {
  const v = doc ? doc[key] : undefined;
  if (v === undefined || v === null) return defaultFor(key);
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return JSON.stringify(v);
}

/** Every vessel key of the document as text with defaults. */
export function docConfigValues(doc: VesselDoc | null | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of VEHICLE_KEYS) out[key] = docValueText(doc, key);
  return out;
}

export function hasField(doc: VesselDoc | null | undefined, key: string): boolean {
  return !!doc && Object.prototype.hasOwnProperty.call(doc, key) && doc[key] !== undefined;
}

export function configBaseKey(vid: string): string {
  return CONFIG_BASE_KEY_PREFIX + vid;
}

/** The stored base, or null when none is stored or it has the wrong shape. */
export function readConfigBase(vid: string): ConfigBase | null {
  if (!vid) return null;
  const raw = readJsonKey(configBaseKey(vid));
  if (!isPlainObject(raw)) return null;
  const { rev, values } = raw;
  if (typeof rev !== 'number' || !Number.isInteger(rev) || rev < 0 || !isPlainObject(values)) return null;
  const texts: Record<string, string> = {};
  for (const [k, v] of Object.entries(values)) if (typeof v === 'string') texts[k] = v;
  return { rev, values: texts };
}

export function writeConfigBase(vid: string, base: ConfigBase): boolean {
  return writeKey(configBaseKey(vid), JSON.stringify({ rev: base.rev, values: base.values }));
}

/** A key as the banner names it: prefix removed, underscores as spaces ("vessel name"). */
export function configKeyLabel(key: string): string {
  return key.replace(/^(lt_|sh_)/, '').replace(/_/g, ' ');
}

/** The cloud answered with a newer document than the one the change was based on. */
export class StaleBaseError extends Error {
  override readonly name = 'StaleBaseError';
  constructor(
    readonly fresh: VesselDoc,
    readonly rev: number,
    readonly drifted: readonly string[],
  ) {
    super('The vessel changed in the cloud; rebasing.');
  }
}

export class VesselNotFoundError extends Error {
  override readonly name = 'VesselNotFoundError';
  constructor() {
    super('This vessel is not in the cloud.');
  }
}

export function isStaleBaseError(e: unknown): e is StaleBaseError {
  return e instanceof StaleBaseError;
}
