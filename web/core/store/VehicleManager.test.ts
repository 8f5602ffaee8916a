import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { VEHICLE_DEFAULT_CONFIG, VEHICLE_KEYS } from './vehicleKeys';
import { WINDOW_EVENTS, isSyncingCloud, onWindowEvent } from '../base/windowEvents';
import {
  addDemoVehicle,
  addDevice,
  addNewVehicle,
  createLocalVehicle,
  deleteVehicle,
  getActiveVehicleId,
  getDeletedVehicleIds,
  getDevices,
  getPendingCreateIds,
  getVehiclesMap,
  hasActiveVehicle,
  isLocalProfileFresh,
  isLocalVehicleConfigDefault,
  markPendingCreate,
  clearPendingCreate,
  notePendingCreateFailure,
  getPendingCreateBackoff,
  migrateAllVehiclesThresholds,
  realVesselInsteadOfDemo,
  removeDemoVehicle,
  removeDevice,
  resetPendingCreateMemory,
  restoreDemoVehicle,
  saveVehiclesMap,
  switchVehicle,
  updateDevice,
  type DeviceRecord,
  type VehiclesMap,
} from './VehicleManager';

/** A storage whose writes to the named keys fail, as a full or locked storage does. */
class RefusingStorage extends MemoryStorage {
  constructor(private readonly refused: Set<string>) {
    super();
  }
  override setItem(key: string, value: string): void {
    if (this.refused.has(key)) throw new Error('QuotaExceededError');
    super.setItem(key, value);
  }
}

let storage: MemoryStorage;
let events: { name: string; syncing: boolean }[];
let stops: (() => void)[];

/** Offline: no identity token, so the device-password calls stop before any request. */
const offline = { getIdToken: () => null };

function listen() {
  events = [];
  stops = [WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.pendingCreatesChanged].map((name) =>
    onWindowEvent(name, () => events.push({ name, syncing: isSyncingCloud() })),
  );
}

function vessels(map: Record<string, Partial<Record<string, string>>>, active?: string): void {
  const m: VehiclesMap = {};
  for (const [id, config] of Object.entries(map)) m[id] = { id, config: config as Record<string, string> };
  saveVehiclesMap(m);
  if (active !== undefined) {
    storage.setItem('lt_active_vehicle_id', active);
    for (const [k, v] of Object.entries(map[active] ?? {})) storage.setItem(k, v as string);
  }
}

beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetPendingCreateMemory();
  listen();
});
afterEach(() => {
  stops.forEach((s) => s());
  resetPendingCreateMemory();
});

describe('createLocalVehicle', () => {
  it('with no flat keys gives all defaults, the name, and makes it active and pending', () => {
    const vid = createLocalVehicle('Sea Breeze', 'sailboat', offline);
    expect(vid).toMatch(/^v_[a-z0-9]{9}$/);
    expect(getVehiclesMap()[vid].config).toEqual({
      ...VEHICLE_DEFAULT_CONFIG,
      lt_vessel_name: 'Sea Breeze',
      lt_vehicle_type: 'sailboat',
    });
    expect(getActiveVehicleId()).toBe(vid);
    expect(storage.getItem('lt_vessel_name')).toBe('Sea Breeze');
    expect(getPendingCreateIds()).toEqual([vid]);
    expect(storage.getItem('sh_local_password_vid')).toBe(vid);
    expect(storage.getItem('sh_local_password')).toMatch(/^.{8}$/);
    expect(events).toEqual([
      { name: 'pending_creates_changed', syncing: false },
      { name: 'settings_updated', syncing: true },
    ]);
  });

  it('defaults to "My First Vehicle" and keeps flat keys set before, saving empty ones as defaults', () => {
    storage.setItem('lt_unit', 'metric');
    storage.setItem('lt_batt_low_v', '');
    const vid = createLocalVehicle(undefined, undefined, offline);
    const config = getVehiclesMap()[vid].config;
    expect(config.lt_vessel_name).toBe('My First Vehicle');
    expect(config.lt_unit).toBe('metric');
    expect(config.lt_batt_low_v).toBe('12.2');
  });

  it('stores the new device password in the cloud when signed in', async () => {
    const calls: { url: string; init: RequestInit }[] = [];
    const fetchFn = vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return { status: 200, text: async () => '' };
    });
    const vid = createLocalVehicle('A', '', { fetchFn, getIdToken: () => 'tok' });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].url).toMatch(/\/api\/devicepw$/);
    expect(JSON.parse(calls[0].init.body as string)).toEqual({ vid, password: storage.getItem('sh_local_password') });
  });
});

describe('addNewVehicle', () => {
  it('adds defaults with name and type, pending, not active, not announced', () => {
    vessels({ v_a: { lt_vessel_name: 'A' } }, 'v_a');
    storage.setItem('lt_unit', 'metric');
    const vid = addNewVehicle(undefined, 'rv', offline);
    expect(getVehiclesMap()[vid].config).toEqual({ ...VEHICLE_DEFAULT_CONFIG, lt_vessel_name: 'New Vehicle', lt_vehicle_type: 'rv' });
    expect(getActiveVehicleId()).toBe('v_a');
    expect(getPendingCreateIds()).toEqual([vid]);
    expect(events.map((e) => e.name)).toEqual(['pending_creates_changed']);
    expect(storage.getItem('sh_local_password')).toBeNull();
  });
});

describe('switchVehicle', () => {
  it('throws "Vessel not found" for an unknown id and changes nothing', () => {
    vessels({ v_a: { lt_vessel_name: 'A' } }, 'v_a');
    expect(() => switchVehicle('v_zz')).toThrow(new Error('Vessel not found'));
    expect(getActiveVehicleId()).toBe('v_a');
    expect(events).toEqual([]);
  });

  it('keeps edits to the first vessel across a switch away and back', () => {
    vessels({ v_a: { lt_vessel_name: 'A' }, v_b: { lt_vessel_name: 'B', lt_unit: 'metric' } }, 'v_a');
    storage.setItem('lt_batt_low_v', '12.4');
    storage.setItem('lt_gateway_ip', '');
    switchVehicle('v_b');
    expect(storage.getItem('lt_vessel_name')).toBe('B');
    expect(storage.getItem('lt_unit')).toBe('metric');
    expect(storage.getItem('lt_batt_low_v')).toBe('12.2'); // B had none: its default
    switchVehicle('v_a');
    expect(storage.getItem('lt_batt_low_v')).toBe('12.4');
    expect(storage.getItem('lt_unit')).toBe('imperial');
    const a = getVehiclesMap().v_a.config;
    expect(a.lt_gateway_ip).toBe('');
    expect(a.lt_devices).toBe('[]'); // an absent flat key is saved as its default
    expect(events).toEqual([
      { name: 'settings_updated', syncing: true },
      { name: 'settings_updated', syncing: true },
    ]);
    expect(isSyncingCloud()).toBe(false);
  });

  it('drops a cached device password of another vessel, keeps one of the target', () => {
    vessels({ v_a: {}, v_b: {} }, 'v_a');
    storage.setItem('sh_local_password', 'Pw-of-A');
    storage.setItem('sh_local_password_vid', 'v_a');
    switchVehicle('v_b');
    expect(storage.getItem('sh_local_password')).toBeNull();
    storage.setItem('sh_local_password', 'Pw-of-B');
    storage.setItem('sh_local_password_vid', 'v_b');
    switchVehicle('v_b');
    expect(storage.getItem('sh_local_password')).toBe('Pw-of-B');
  });
});

describe('deleteVehicle', () => {
  it.each<{ map: Record<string, Record<string, string>> }>([{ map: {} }, { map: { v_a: {} } }])('throws "Cannot delete the last vessel." with $map', ({ map }) => {
    vessels(map);
    expect(() => deleteVehicle('v_a')).toThrow(new Error('Cannot delete the last vessel.'));
  });

  it('of an inactive vessel leaves the active one and raises nothing', () => {
    vessels({ v_a: {}, v_b: {} }, 'v_a');
    deleteVehicle('v_b');
    expect(Object.keys(getVehiclesMap())).toEqual(['v_a']);
    expect(getActiveVehicleId()).toBe('v_a');
    expect(getDeletedVehicleIds()).toEqual(['v_b']);
    expect(events).toEqual([]);
  });

  it('of the active vessel makes the first remaining one active with its config', () => {
    vessels({ v_a: { lt_vessel_name: 'A' }, v_b: { lt_vessel_name: 'B' }, v_c: { lt_vessel_name: 'C' } }, 'v_a');
    deleteVehicle('v_a');
    expect(getActiveVehicleId()).toBe('v_b');
    expect(storage.getItem('lt_vessel_name')).toBe('B');
    expect(storage.getItem('lt_unit')).toBe('imperial');
    expect(events).toEqual([{ name: 'settings_updated', syncing: true }]);
  });
});

describe('the demo vessel', () => {
  it('carries the simulator’s devices and the demo gateway', () => {
    vessels({ v_a: { lt_vessel_name: 'A' } }, 'v_a');
    addDemoVehicle();
    const ids = (JSON.parse(storage.getItem('lt_devices') ?? '[]') as { id: string }[]).map((d) => d.id);
    expect(ids).toEqual(['demo-valve', 'demo-flood', 'demo-shore', 'demo-house-batt', 'demo-engine-batt', 'demo-climate', 'demo-fridge']);
    expect(storage.getItem('lt_gateway_id')).toBe('demo-taplinker');
  });

  it('add, remove and restore follow the tombstone', () => {
    vessels({ v_a: { lt_vessel_name: 'A' } }, 'v_a');
    expect(addDemoVehicle()).toBe('demo-vehicle');
    expect(getActiveVehicleId()).toBe('demo-vehicle');
    expect(storage.getItem('lt_vessel_name')).toBe('Demo Vehicle');
    expect(getPendingCreateIds()).toEqual([]);

    removeDemoVehicle();
    expect(getVehiclesMap()['demo-vehicle']).toBeUndefined();
    expect(getDeletedVehicleIds()).toEqual(['demo-vehicle']);
    expect(getActiveVehicleId()).toBe('v_a');
    expect(storage.getItem('lt_vessel_name')).toBe('A');

    expect(restoreDemoVehicle()).toBe(false); // tombstoned
    addDemoVehicle(); // an explicit add lifts the tombstone
    expect(getDeletedVehicleIds()).toEqual([]);
    expect(events.every((e) => e.syncing)).toBe(true);
  });

  it('restore adds it, and makes it active only when no vessel is active', () => {
    vessels({ v_a: {} }, 'v_a');
    expect(restoreDemoVehicle()).toBe(true);
    expect(getActiveVehicleId()).toBe('v_a');
    expect(restoreDemoVehicle()).toBe(false); // exists

    storage.clear();
    expect(restoreDemoVehicle()).toBe(true);
    expect(getActiveVehicleId()).toBe('demo-vehicle');
    expect(hasActiveVehicle()).toBe(true);
  });

  it('removing the last vessel, the demo, clears the active id', () => {
    vessels({}, undefined);
    addDemoVehicle();
    removeDemoVehicle();
    expect(getActiveVehicleId()).toBe('');
    expect(hasActiveVehicle()).toBe(false);
  });

  it('is never marked pending', () => {
    markPendingCreate('demo-vehicle');
    markPendingCreate('');
    expect(getPendingCreateIds()).toEqual([]);
    expect(events).toEqual([]);
  });

  it.each([
    { active: 'demo', known: ['demo', 'v_a', 'v_b'], deleted: [], preferred: 'v_b', want: 'v_b' },
    { active: 'demo', known: ['demo', 'v_a', 'v_b'], deleted: ['v_b'], preferred: 'v_b', want: 'v_a' },
    { active: 'demo', known: ['demo', 'v_a'], deleted: [], preferred: 'v_zz', want: 'v_a' },
    { active: 'demo', known: ['demo', 'v_a'], deleted: ['v_a'], preferred: null, want: null },
    { active: 'demo', known: ['demo'], deleted: [], preferred: 'demo', want: null },
    { active: 'v_a', known: ['demo', 'v_a', 'v_b'], deleted: [], preferred: 'v_b', want: null },
  ])('realVesselInsteadOfDemo active=$active preferred=$preferred → $want', ({ active, known, deleted, preferred, want }) => {
    expect(realVesselInsteadOfDemo(active, 'demo', known, deleted, preferred)).toBe(want);
  });
});

describe('pending creates', () => {
  it('stay pending in memory when storage refuses the list', () => {
    setWebStorage(new RefusingStorage(new Set(['lt_pending_creates'])));
    markPendingCreate('v_a');
    expect(getPendingCreateIds()).toEqual(['v_a']);
    expect(events.map((e) => e.name)).toEqual(['pending_creates_changed']);
  });

  it('joins the stored list with the in-memory set, ignoring non-text entries; clearing the last removes the key', () => {
    storage.setItem('lt_pending_creates', JSON.stringify(['v_a', '', 7, null]));
    markPendingCreate('v_b');
    expect(getPendingCreateIds()).toEqual(['v_a', 'v_b']);
    clearPendingCreate('v_a');
    clearPendingCreate('v_b');
    expect(getPendingCreateIds()).toEqual([]);
    expect(storage.getItem('lt_pending_creates')).toBeNull();
  });

  it('back-off: 15 s, doubling, at most 10 minutes, dropped with the create', () => {
    const waits = Array.from({ length: 8 }, () => notePendingCreateFailure('v_a', 0).waitMs);
    expect(waits).toEqual([15_000, 30_000, 60_000, 120_000, 240_000, 480_000, 600_000, 600_000]);
    markPendingCreate('v_a');
    clearPendingCreate('v_a');
    expect(getPendingCreateBackoff('v_a')).toBeUndefined();
  });
});

describe('readers tolerate broken storage', () => {
  it.each(['not json', '[1,2]', 'null', '"text"'])('lt_vehicles = %j reads as {}', (raw) => {
    storage.setItem('lt_vehicles', raw);
    expect(getVehiclesMap()).toEqual({});
  });

  it('drops facility records, marked on the record or in its config', () => {
    storage.setItem(
      'lt_vehicles',
      JSON.stringify({
        v_a: { id: 'v_a', config: {} },
        m_1: { id: 'm_1', kind: 'facility', config: {} },
        m_2: { id: 'm_2', config: { kind: 'facility' } },
        junk: 5,
      }),
    );
    expect(Object.keys(getVehiclesMap())).toEqual(['v_a']);
  });
});

describe('devices', () => {
  const valve: DeviceRecord = { id: 'mgt_lt_1', name: 'Tap', type: 'linktap_valve', role: 'Fresh Water' };
  const sensor: DeviceRecord = { id: 'mgt_sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'Flood Sensor' };

  it('add, update, remove; each save is announced as an edit', () => {
    addDevice(valve);
    addDevice(sensor);
    updateDevice('mgt_sh_1', { name: 'Bilge aft', enabled: false });
    updateDevice('mgt_missing', { name: 'x' });
    removeDevice('mgt_lt_1');
    removeDevice('mgt_missing');
    expect(getDevices()).toEqual([{ ...sensor, name: 'Bilge aft', enabled: false }]);
    expect(events).toEqual(Array(4).fill({ name: 'settings_updated', syncing: false }));
  });

  it.each(['{', '{"a":1}', '"x"'])('lt_devices = %j reads as []', (raw) => {
    storage.setItem('lt_devices', raw);
    expect(getDevices()).toEqual([]);
  });
});

describe('configuration helpers', () => {
  it.each([
    { flat: {}, isDefault: true, fresh: true },
    { flat: { lt_vessel_name: 'New Vehicle', lt_devices: '[]', lt_unit: '' }, isDefault: true, fresh: true },
    { flat: { lt_vessel_name: 'Sea Breeze' }, isDefault: false, fresh: true },
    { flat: { lt_batt_low_v: '12.3' }, isDefault: false, fresh: false },
    { flat: { lt_my_role: 'admin' }, isDefault: true, fresh: true }, // not a vessel key
  ])('$flat', ({ flat, isDefault, fresh }) => {
    for (const [k, v] of Object.entries(flat)) storage.setItem(k, v);
    expect(isLocalVehicleConfigDefault()).toBe(isDefault);
    expect(isLocalProfileFresh()).toBe(fresh);
  });

  it('VEHICLE_KEYS lists every default in order', () => {
    expect(VEHICLE_KEYS[0]).toBe('lt_gateway_ip');
    expect(VEHICLE_KEYS[VEHICLE_KEYS.length - 1]).toBe('lt_devices');
    expect(VEHICLE_KEYS).toHaveLength(34);
  });
});

describe('threshold migration', () => {
  it('moves old defaults only, in the flat keys and every record, once', () => {
    storage.setItem('lt_batt_low_v', '11.9');
    storage.setItem('lt_batt_crit_v', '12.0');
    storage.setItem(
      'lt_vehicles',
      JSON.stringify({
        v_a: { id: 'v_a', config: { lt_shore_low_v: '100', lt_shore_high_v: '129' } },
        m_1: { id: 'm_1', kind: 'facility', config: { lt_batt_over_v: '15.5' } },
      }),
    );
    migrateAllVehiclesThresholds();
    expect(storage.getItem('lt_batt_low_v')).toBe('12.2');
    expect(storage.getItem('lt_batt_crit_v')).toBe('12.0');
    const raw = JSON.parse(storage.getItem('lt_vehicles') as string);
    expect(raw.v_a.config).toEqual({ lt_shore_low_v: '114', lt_shore_high_v: '129' });
    expect(raw.m_1.config.lt_batt_over_v).toBe('15.0');
    expect(storage.getItem('lt_thresholds_migrated_v2')).toBe('true');
    expect(events).toEqual([{ name: 'settings_updated', syncing: false }]);

    storage.setItem('lt_batt_low_v', '11.9'); // typed by the user after the migration
    migrateAllVehiclesThresholds();
    expect(storage.getItem('lt_batt_low_v')).toBe('11.9');
    expect(events).toHaveLength(1);
  });

  it('raises nothing when nothing changed, but still sets the flag', () => {
    migrateAllVehiclesThresholds();
    expect(storage.getItem('lt_thresholds_migrated_v2')).toBe('true');
    expect(events).toEqual([]);
  });

  it('stops silently and retries next start when a write fails', () => {
    const refusing = new RefusingStorage(new Set(['lt_vehicles']));
    refusing.setItem('lt_batt_low_v', '11.9');
    setWebStorage(refusing);
    // lt_vehicles cannot be written, so seed it through the base class.
    MemoryStorage.prototype.setItem.call(refusing, 'lt_vehicles', JSON.stringify({ v_a: { id: 'v_a', config: { lt_batt_crit_v: '11.5' } } }));
    migrateAllVehiclesThresholds();
    expect(refusing.getItem('lt_thresholds_migrated_v2')).toBeNull();
    expect(events).toEqual([]);
  });
});
