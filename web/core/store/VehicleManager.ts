// The local vessel store. Web storage is the store of record: the active vessel's keys are
// flat entries, every vessel's copy is in `lt_vehicles`. Operations that change which
// vessel is active or which vessels exist announce `settings_updated` with the sync flag
// set, so the configuration sync reloads but does not push them as edits.

import {
  ACTIVE_VEHICLE_ID_KEY,
  DELETED_VEHICLES_KEY,
  DEMO_VEHICLE_ID,
  LOCAL_ONLY_KEYS,
  PENDING_CREATES_KEY,
  VEHICLES_KEY,
} from '../base/constants';
import { DEMO_VEHICLE_NAME } from './demoAccount';
import { demoDeviceConfig } from './demoDevices';
import type { DeviceRecord } from './deviceRecord';
import { cloudWrite } from '../cloud/cloudClient';
import { defaultRandom, type SecureRandom } from '../base/secureRandom';
import {
  cacheDevicePassword,
  clearDevicePasswordCacheIfNot,
  storeDevicePassword,
  type SecretCallOptions,
} from './vehicleSecretsClient';
import {
  THRESHOLDS_MIGRATED_KEY,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
  migrateThresholdConfig,
  valueOrDefault,
  type VehicleConfig,
} from './vehicleKeys';
import { WINDOW_EVENTS, announceSettingsUpdated, raiseWindowEvent } from '../base/windowEvents';
import { isPlainObject } from '../base/guards';
import { readJsonKey, readKey, removeKey, writeKey } from '../base/webStorage';

export interface VehicleRecord {
  id: string;
  config: VehicleConfig;
  kind?: string;
  [field: string]: unknown;
}

export type VehiclesMap = Record<string, VehicleRecord>;

// ---- Reading and writing the map ---------------------------------------------------------

function isFacility(record: Record<string, unknown>): boolean {
  if (record.kind === 'facility') return true;
  return isPlainObject(record.config) && record.config.kind === 'facility';
}

/** The map without facility records (a marina's record is not a vessel). */
export function withoutFacilities<T extends Record<string, unknown>>(map: Record<string, T>): Record<string, T> {
  const out: Record<string, T> = {};
  for (const [id, record] of Object.entries(map)) if (!isFacility(record)) out[id] = record;
  return out;
}

/** Whether `lt_vehicles` holds `vid` as a facility record (a marina's own account, not a vessel). */
export function isFacilityVehicle(vid: string): boolean {
  const raw = readJsonKey(VEHICLES_KEY);
  const record = isPlainObject(raw) && vid !== '' && Object.prototype.hasOwnProperty.call(raw, vid) ? raw[vid] : undefined;
  return isPlainObject(record) && isFacility(record);
}

/** `lt_vehicles` without facilities; {} when missing or unreadable. */
export function getVehiclesMap(): VehiclesMap {
  const raw = readJsonKey(VEHICLES_KEY);
  if (!isPlainObject(raw)) return {};
  const out: VehiclesMap = {};
  for (const [id, record] of Object.entries(raw)) {
    if (!isPlainObject(record) || isFacility(record)) continue;
    const config = isPlainObject(record.config) ? (record.config as VehicleConfig) : {};
    out[id] = { ...record, id: typeof record.id === 'string' && record.id ? record.id : id, config };
  }
  return out;
}

export function saveVehiclesMap(map: VehiclesMap): boolean {
  return writeKey(VEHICLES_KEY, JSON.stringify(map));
}

export function getActiveVehicleId(): string {
  return readKey(ACTIVE_VEHICLE_ID_KEY) ?? '';
}

export function hasActiveVehicle(): boolean {
  const id = getActiveVehicleId();
  return id !== '' && Object.prototype.hasOwnProperty.call(getVehiclesMap(), id);
}

function readList(key: string): string[] {
  const v = readJsonKey(key);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : [];
}

export function getDeletedVehicleIds(): string[] {
  return readList(DELETED_VEHICLES_KEY);
}

function addTombstone(vid: string): void {
  const list = getDeletedVehicleIds();
  if (!list.includes(vid)) writeKey(DELETED_VEHICLES_KEY, JSON.stringify([...list, vid]));
}

function liftTombstone(vid: string): void {
  const list = getDeletedVehicleIds();
  if (list.includes(vid)) writeKey(DELETED_VEHICLES_KEY, JSON.stringify(list.filter((x) => x !== vid)));
}

// ---- Flat keys ---------------------------------------------------------------------------

/** Every vessel key from the flat entries; absent or empty values take their defaults. */
export function readFlatVehicleConfig(): VehicleConfig {
  const out: VehicleConfig = {};
  for (const key of VEHICLE_KEYS) out[key] = valueOrDefault(key, readKey(key));
  return out;
}

/** Writes a vessel's config to the flat entries; absent or empty values take their defaults. */
function writeFlatVehicleConfig(config: Record<string, unknown>): void {
  for (const key of VEHICLE_KEYS) writeKey(key, valueOrDefault(key, config[key]));
}

/**
 * Puts the flat vessel keys back to their defaults, this device's own preferences kept: once
 * the active vessel is gone with no other to switch to, nothing of it may be copied into the
 * next vessel made here (its members' numbers and API tokens included).
 */
export function resetFlatVehicleConfig(): void {
  for (const key of VEHICLE_KEYS) {
    if (!LOCAL_ONLY_KEYS.includes(key)) writeKey(key, VEHICLE_DEFAULT_CONFIG[key]);
  }
}

function defaultConfig(overrides: VehicleConfig = {}): VehicleConfig {
  return { ...VEHICLE_DEFAULT_CONFIG, ...overrides };
}

/** Copies the flat keys into the active vessel's record, creating the record when missing. */
export function syncRootToActiveVehicle(): void {
  const id = getActiveVehicleId();
  if (!id) return;
  const map = getVehiclesMap();
  const existing = map[id];
  map[id] = { ...(existing ?? {}), id, config: { ...(existing?.config ?? {}), ...readFlatVehicleConfig() } };
  saveVehiclesMap(map);
}

/** Makes `vid` active: its config into the flat keys, and the device-password cache follows. */
function activate(vid: string, record: VehicleRecord | undefined): void {
  writeFlatVehicleConfig(record?.config ?? {});
  writeKey(ACTIVE_VEHICLE_ID_KEY, vid);
  clearDevicePasswordCacheIfNot(vid);
}

/** Saves the flat keys into the current record, when there is one to save into. */
function saveCurrentFlatKeys(): void {
  const current = getActiveVehicleId();
  if (current && getVehiclesMap()[current]) syncRootToActiveVehicle();
}

// ---- Ids and passwords -------------------------------------------------------------------

export function generateVehicleId(random: SecureRandom = defaultRandom): string {
  return `v_${random.randomId(9)}`;
}

const PW_UPPER = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
const PW_LOWER = 'abcdefghijkmnpqrstuvwxyz';
const PW_DIGITS = '23456789';

/**
 * The vessel's shared LAN-device password: 8 characters with at least 2 capitals, 3 small
 * letters and 2 digits (look-alikes such as O/0 and l/1 left out), shuffled.
 */
export function generateShellyPassword(random: SecureRandom = defaultRandom): string {
  const chars: string[] = [];
  const draw = (set: string, n: number) => {
    for (let i = 0; i < n; i++) chars.push(set[random.randomInt(set.length)]);
  };
  draw(PW_UPPER, 2);
  draw(PW_LOWER, 3);
  draw(PW_DIGITS, 2);
  draw(PW_UPPER + PW_LOWER + PW_DIGITS, 1);
  return random.shuffleInPlace(chars).join('');
}

// ---- Pending cloud creates ---------------------------------------------------------------

/** First retry after a failed cloud create, then doubling up to the longest wait. */
export const PENDING_CREATE_FIRST_RETRY_MS = 15_000;
export const PENDING_CREATE_MAX_WAIT_MS = 10 * 60_000;

export interface PendingCreateBackoff {
  /** The wait that was applied last. */
  waitMs: number;
  /** No attempt before this time (epoch ms). */
  retryAt: number;
}

// The in-memory set keeps a vessel pending for the page's life even when storage refused
// the write, so a vessel created offline in a full storage still reaches the cloud.
const pendingMemory = new Set<string>();
const backoffByVid = new Map<string, PendingCreateBackoff>();

export function getPendingCreateIds(): string[] {
  const ids = readList(PENDING_CREATES_KEY);
  for (const id of pendingMemory) if (!ids.includes(id)) ids.push(id);
  return ids;
}

export function isPendingCreate(vid: string): boolean {
  return getPendingCreateIds().includes(vid);
}

export function markPendingCreate(vid: string): void {
  if (!vid || vid === DEMO_VEHICLE_ID) return;
  pendingMemory.add(vid);
  const stored = readList(PENDING_CREATES_KEY);
  if (!stored.includes(vid)) writeKey(PENDING_CREATES_KEY, JSON.stringify([...stored, vid]));
  raiseWindowEvent(WINDOW_EVENTS.pendingCreatesChanged);
}

export function clearPendingCreate(vid: string): void {
  pendingMemory.delete(vid);
  backoffByVid.delete(vid);
  const rest = readList(PENDING_CREATES_KEY).filter((x) => x !== vid);
  if (rest.length === 0) removeKey(PENDING_CREATES_KEY);
  else writeKey(PENDING_CREATES_KEY, JSON.stringify(rest));
}

export function getPendingCreateBackoff(vid: string): PendingCreateBackoff | undefined {
  return backoffByVid.get(vid);
}

/** Records a failed create: 15 s the first time, then double the previous wait, at most 10 min. */
export function notePendingCreateFailure(vid: string, now: number): PendingCreateBackoff {
  const previous = backoffByVid.get(vid);
  const waitMs = previous
    ? Math.min(previous.waitMs * 2, PENDING_CREATE_MAX_WAIT_MS)
    : PENDING_CREATE_FIRST_RETRY_MS;
  const state = { waitMs, retryAt: now + waitMs };
  backoffByVid.set(vid, state);
  return state;
}

/** Forgets the page-life pending state (tests start each case from nothing). */
export function resetPendingCreateMemory(): void {
  pendingMemory.clear();
  backoffByVid.clear();
}

// ---- Store operations --------------------------------------------------------------------

const announceFromSync = () => announceSettingsUpdated({ fromSync: true });

/** Switches the active vessel; the current flat keys are saved into its record first. */
export function switchVehicle(vid: string): void {
  const map = getVehiclesMap();
  if (!Object.prototype.hasOwnProperty.call(map, vid)) throw new Error('Vessel not found');
  saveCurrentFlatKeys();
  activate(vid, getVehiclesMap()[vid]);
  announceFromSync();
}

function newVesselPassword(vid: string, { cacheLocally }: { cacheLocally: boolean }, opts: SecretCallOptions): void {
  const password = generateShellyPassword();
  if (cacheLocally) cacheDevicePassword(vid, password);
  // Not awaited: the vessel exists locally at once; a failed store leaves the password
  // to be set again from the settings screen.
  void storeDevicePassword(vid, password, { cacheLocally: false }, opts);
}

/**
 * Creates a vessel from the current flat keys (the first vessel of a new user keeps what
 * they set up before having one), makes it active and marks it for a cloud create.
 */
export function createLocalVehicle(name = 'My First Vehicle', type = '', opts: SecretCallOptions = {}): string {
  saveCurrentFlatKeys();
  const vid = generateVehicleId();
  const config = { ...readFlatVehicleConfig(), lt_vessel_name: valueOrDefault('lt_vessel_name', name), lt_vehicle_type: type };
  newVesselPassword(vid, { cacheLocally: true }, opts);
  const map = getVehiclesMap();
  map[vid] = { id: vid, config };
  saveVehiclesMap(map);
  writeFlatVehicleConfig(config);
  writeKey(ACTIVE_VEHICLE_ID_KEY, vid);
  markPendingCreate(vid);
  announceFromSync();
  return vid;
}

/** Adds another vessel with default settings; it is neither made active nor announced. */
export function addNewVehicle(name = 'New Vehicle', type = '', opts: SecretCallOptions = {}): string {
  const vid = generateVehicleId();
  newVesselPassword(vid, { cacheLocally: false }, opts);
  const map = getVehiclesMap();
  map[vid] = { id: vid, config: defaultConfig({ lt_vessel_name: valueOrDefault('lt_vessel_name', name), lt_vehicle_type: type }) };
  saveVehiclesMap(map);
  markPendingCreate(vid);
  return vid;
}

/** Makes the first remaining vessel active, or clears the active id when none remains. */
function activateFirstRemaining(map: VehiclesMap): void {
  const first = Object.keys(map)[0];
  if (first) activate(first, map[first]);
  else writeKey(ACTIVE_VEHICLE_ID_KEY, '');
}

export function deleteVehicle(vid: string): void {
  const map = getVehiclesMap();
  if (Object.keys(map).length <= 1) throw new Error('Cannot delete the last vessel.');
  const wasActive = getActiveVehicleId() === vid;
  delete map[vid];
  saveVehiclesMap(map);
  addTombstone(vid);
  if (wasActive) {
    activateFirstRemaining(map);
    announceFromSync();
  }
}

function demoRecord(): VehicleRecord {
  return { id: DEMO_VEHICLE_ID, config: defaultConfig({ lt_vessel_name: DEMO_VEHICLE_NAME, ...demoDeviceConfig() }) };
}

export function addDemoVehicle(): string {
  saveCurrentFlatKeys();
  const map = getVehiclesMap();
  if (!map[DEMO_VEHICLE_ID]) {
    map[DEMO_VEHICLE_ID] = demoRecord();
    saveVehiclesMap(map);
  }
  liftTombstone(DEMO_VEHICLE_ID);
  activate(DEMO_VEHICLE_ID, map[DEMO_VEHICLE_ID]);
  announceFromSync();
  return DEMO_VEHICLE_ID;
}

export function removeDemoVehicle(): void {
  const map = getVehiclesMap();
  if (!map[DEMO_VEHICLE_ID]) return;
  const wasActive = getActiveVehicleId() === DEMO_VEHICLE_ID;
  delete map[DEMO_VEHICLE_ID];
  saveVehiclesMap(map);
  addTombstone(DEMO_VEHICLE_ID);
  if (wasActive) activateFirstRemaining(map);
  announceFromSync();
}

/** Brings the demo vessel back unless it exists or the user removed it; answers whether it did. */
export function restoreDemoVehicle(): boolean {
  const map = getVehiclesMap();
  if (map[DEMO_VEHICLE_ID] || getDeletedVehicleIds().includes(DEMO_VEHICLE_ID)) return false;
  const noneActive = !hasActiveVehicle();
  map[DEMO_VEHICLE_ID] = demoRecord();
  saveVehiclesMap(map);
  if (noneActive) activate(DEMO_VEHICLE_ID, map[DEMO_VEHICLE_ID]);
  announceFromSync();
  return true;
}

function recordShowDemoVessel(show: boolean, opts: SecretCallOptions): void {
  // Signed out, cloudWrite refuses without a request; any failure only means the choice is
  // not remembered across devices.
  cloudWrite('/api/me', { showDemoVessel: show }, 'PATCH', opts).catch(() => undefined);
}

export function addDemoVessel(opts: SecretCallOptions = {}): string {
  const id = addDemoVehicle();
  recordShowDemoVessel(true, opts);
  return id;
}

export function removeDemoVessel(opts: SecretCallOptions = {}): void {
  removeDemoVehicle();
  recordShowDemoVessel(false, opts);
}

/**
 * When the demo vessel is active, the user's own vessel to show instead: the preferred one
 * when it is known, not the demo and not deleted, else the first such; else null.
 */
export function realVesselInsteadOfDemo(
  activeId: string,
  demoId: string,
  knownIds: readonly string[],
  deletedIds: readonly string[],
  preferredId?: string | null,
): string | null {
  if (activeId !== demoId) return null;
  const eligible = (id: string) => id !== demoId && !deletedIds.includes(id);
  if (preferredId && knownIds.includes(preferredId) && eligible(preferredId)) return preferredId;
  return knownIds.find(eligible) ?? null;
}

// ---- Devices -----------------------------------------------------------------------------

export type { DeviceRecord, DeviceType } from './deviceRecord';

export const DEVICES_KEY = 'lt_devices';

export function getDevices(): DeviceRecord[] {
  const v = readJsonKey(DEVICES_KEY);
  return Array.isArray(v) ? (v.filter((d) => isPlainObject(d)) as DeviceRecord[]) : [];
}

/** Writes the device list and announces it as an edit (the sync pushes it). */
export function saveDevices(devices: DeviceRecord[]): void {
  writeKey(DEVICES_KEY, JSON.stringify(devices));
  announceSettingsUpdated();
}

export function addDevice(device: DeviceRecord): void {
  saveDevices([...getDevices(), device]);
}

export function updateDevice(id: string, fields: Partial<DeviceRecord>): void {
  const devices = getDevices();
  const index = devices.findIndex((d) => d.id === id);
  if (index < 0) return;
  devices[index] = { ...devices[index], ...fields } as DeviceRecord;
  saveDevices(devices);
}

export function removeDevice(id: string): void {
  const devices = getDevices();
  const rest = devices.filter((d) => d.id !== id);
  if (rest.length !== devices.length) saveDevices(rest);
}

/** Whether the device counts as enabled (a record without the flag is). */
export const isDeviceEnabled = (d: Pick<DeviceRecord, 'enabled'>): boolean => d.enabled !== false;

// ---- Configuration helpers ---------------------------------------------------------------

function flatKeysAtDefaults(ignore: readonly string[]): boolean {
  return VEHICLE_KEYS.every((key) => {
    if (ignore.includes(key)) return true;
    const v = readKey(key);
    // An empty entry reads as the default everywhere, so it counts as one here too.
    return v === null || v === '' || v === VEHICLE_DEFAULT_CONFIG[key];
  });
}

/** Every vessel key is absent or at its default. */
export const isLocalVehicleConfigDefault = (): boolean => flatKeysAtDefaults([]);

/** The same, ignoring the vessel's name. */
export const isLocalProfileFresh = (): boolean => flatKeysAtDefaults(['lt_vessel_name']);

// ---- Threshold migration -----------------------------------------------------------------

type MigrationOutcome = 'changed' | 'unchanged' | 'failed';

function migrateFlat(): MigrationOutcome {
  const flat: Record<string, unknown> = {};
  for (const key of VEHICLE_KEYS) flat[key] = readKey(key);
  const before = { ...flat };
  if (!migrateThresholdConfig(flat)) return 'unchanged';
  for (const key of VEHICLE_KEYS) {
    if (flat[key] !== before[key] && !writeKey(key, flat[key] as string)) return 'failed';
  }
  return 'changed';
}

/** Migrates the flat keys (also after cloud values were applied); answers whether any changed. */
export function migrateFlatThresholds(): boolean {
  return migrateFlat() === 'changed';
}

/**
 * The start-up migration: the flat keys, then every record in `lt_vehicles` (facility
 * records included: they are left as they are apart from their thresholds), once. Any
 * failure stops it silently with the flag unset, so the next start tries again.
 */
export function migrateAllVehiclesThresholds(): void {
  try {
    if (readKey(THRESHOLDS_MIGRATED_KEY) === 'true') return;
    const flat = migrateFlat();
    if (flat === 'failed') return;
    let changed = flat === 'changed';
    const raw = readJsonKey(VEHICLES_KEY);
    if (isPlainObject(raw)) {
      let mapChanged = false;
      for (const record of Object.values(raw)) {
        if (isPlainObject(record) && isPlainObject(record.config) && migrateThresholdConfig(record.config)) {
          mapChanged = true;
        }
      }
      if (mapChanged) {
        if (!writeKey(VEHICLES_KEY, JSON.stringify(raw))) return;
        changed = true;
      }
    }
    if (!writeKey(THRESHOLDS_MIGRATED_KEY, 'true')) return;
    if (changed) announceSettingsUpdated();
  } catch {
    // Left unmigrated until the next start.
  }
}
