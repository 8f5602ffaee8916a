// Three-way merge of a vessel's configuration, one key at a time: the base (what this
// device last agreed with the cloud), the local value and the cloud's value, all texts.
// Most keys are merged whole; the device list and the alert destinations are merged per
// entry (by id) and per field, so two people adding or editing different devices or
// destinations never lose each other's work; the vessel's position simply keeps the newer fix.
//
// Pure: no storage, no clock. Every function answers the merged text and whether a change
// on this device was overruled (a conflict the banner reports).

export const DEVICES_CONFIG_KEY = 'lt_devices';
export const LOCATION_CONFIG_KEY = 'lt_vehicle_location';
export const DESTINATIONS_CONFIG_KEY = 'sh_notify_endpoints';

export interface MergeResult {
  value: string;
  conflict: boolean;
}

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/**
 * JSON with object keys sorted and absent (undefined) values left out, so two devices that
 * differ only in key order compare equal.
 */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(canonicalize(value)) ?? 'null';
}

function canonicalize(value: unknown): Json | undefined {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol') return undefined;
  if (value === null || typeof value !== 'object') return value as Json;
  if (Array.isArray(value)) return value.map((v) => canonicalize(v) ?? null);
  const out: { [key: string]: Json } = {};
  for (const key of Object.keys(value).sort()) {
    const v = canonicalize((value as Record<string, unknown>)[key]);
    if (v !== undefined) out[key] = v;
  }
  return out;
}

/** The `ts` of a position record; -1 when the text is not JSON or lacks a finite `ts`. */
export function locationTimestamp(text: string): number {
  try {
    const parsed = JSON.parse(text) as unknown;
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
      const ts = (parsed as { ts?: unknown }).ts;
      if (typeof ts === 'number' && Number.isFinite(ts)) return ts;
    }
  } catch {
    // Not JSON: counts as the oldest possible fix.
  }
  return -1;
}

/** Merges one configuration key. */
export function mergeConfigValue(key: string, base: string, local: string, cloud: string): MergeResult {
  if (local === base) return { value: cloud, conflict: false };
  if (cloud === base || local === cloud) return { value: local, conflict: false };
  if (key === DEVICES_CONFIG_KEY || key === DESTINATIONS_CONFIG_KEY) return mergeDeviceLists(base, local, cloud);
  if (key === LOCATION_CONFIG_KEY) {
    // Positions are facts, not edits: the newer one wins and nobody is told.
    return { value: locationTimestamp(local) > locationTimestamp(cloud) ? local : cloud, conflict: false };
  }
  return { value: cloud, conflict: true };
}

type Device = Record<string, unknown> & { id: string };

function isDevice(v: unknown): v is Device {
  return typeof v === 'object' && v !== null && !Array.isArray(v) && typeof (v as { id?: unknown }).id === 'string';
}

function parseDeviceList(text: string): Device[] | null {
  // A key never set holds the empty text: no entries yet.
  if (text.trim() === '') return [];
  try {
    const parsed = JSON.parse(text) as unknown;
    return Array.isArray(parsed) && parsed.every(isDevice) ? parsed : null;
  } catch {
    return null;
  }
}

function byId(list: readonly Device[]): Map<string, Device> {
  const map = new Map<string, Device>();
  // A repeated id keeps its first entry, the one every reader of the list finds.
  for (const d of list) if (!map.has(d.id)) map.set(d.id, d);
  return map;
}

const ABSENT = '\u0000absent';

function fieldText(device: Device, field: string): string {
  const v = Object.prototype.hasOwnProperty.call(device, field) ? device[field] : undefined;
  return v === undefined ? ABSENT : canonicalJson(v);
}

/** One device changed on both sides: field by field, local edits win unless both changed. */
function mergeDevice(base: Device, local: Device, cloud: Device): { device: Device; conflict: boolean } {
  const fields: string[] = [];
  const seen = new Set<string>();
  for (const source of [cloud, local, base]) {
    for (const f of Object.keys(source)) {
      if (!seen.has(f)) {
        seen.add(f);
        fields.push(f);
      }
    }
  }
  const out: Record<string, unknown> = {};
  let conflict = false;
  for (const f of fields) {
    const b = fieldText(base, f);
    const l = fieldText(local, f);
    const c = fieldText(cloud, f);
    let from: Device;
    if (l === b) from = cloud;
    else if (c === b || l === c) from = local;
    else {
      from = cloud;
      conflict = true;
    }
    const v = Object.prototype.hasOwnProperty.call(from, f) ? from[f] : undefined;
    if (v !== undefined) out[f] = v;
  }
  return { device: out as Device, conflict };
}

/** Merges two edits of the device list (JSON texts) against their common base. */
export function mergeDeviceLists(base: string, local: string, cloud: string): MergeResult {
  if (local === base) return { value: cloud, conflict: false };
  if (cloud === base || local === cloud) return { value: local, conflict: false };

  const b = parseDeviceList(base);
  const l = parseDeviceList(local);
  const c = parseDeviceList(cloud);
  if (!b || !l || !c) return { value: cloud, conflict: true };

  const baseById = byId(b);
  const localById = byId(l);
  const cloudById = byId(c);
  const same = (x: Device, y: Device) => canonicalJson(x) === canonicalJson(y);

  const merged: Device[] = [];
  const placed = new Set<string>();
  let conflict = false;

  for (const device of c) {
    if (placed.has(device.id)) continue;
    placed.add(device.id);
    const inBase = baseById.get(device.id);
    const inLocal = localById.get(device.id);
    if (!inBase) {
      // New in the cloud (or added on both sides): the cloud's version stands.
      if (inLocal && !same(inLocal, device)) conflict = true;
      merged.push(device);
    } else if (!inLocal) {
      // Deleted here. A device the cloud changed meanwhile comes back, with a conflict.
      if (!same(device, inBase)) {
        merged.push(device);
        conflict = true;
      }
    } else {
      const m = mergeDevice(inBase, inLocal, device);
      if (m.conflict) conflict = true;
      merged.push(m.device);
    }
  }

  for (const device of l) {
    if (placed.has(device.id) || cloudById.has(device.id)) continue;
    placed.add(device.id);
    const inBase = baseById.get(device.id);
    if (inBase) {
      // Deleted in the cloud: it stays deleted; an edit made here is lost, so say so.
      if (!same(device, inBase)) conflict = true;
    } else {
      merged.push(device);
    }
  }

  const value = canonicalJson(merged) === canonicalJson(c) ? cloud : JSON.stringify(merged);
  return { value, conflict };
}
