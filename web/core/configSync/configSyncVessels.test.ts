import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { summarizeConfigHistory, type ConfigHistoryEntry } from './configSyncHistory';
import {
  cloudStartupState,
  resetCloudStartupState,
  startupScreenState,
  subscribeCloudStartupState,
  updateCloudStartupState,
} from './configSyncStartup';
import {
  activateArrivedVessel,
  addCloudVesselsToLocal,
  applyStartVessel,
  removeVanishedVessels,
  standingFromVesselDoc,
  storeRoleFromVesselDoc,
} from './configSyncVessels';
import { createLocalVehicle, getActiveVehicleId, getVehiclesMap, markPendingCreate, resetPendingCreateMemory, saveVehiclesMap } from '../store/VehicleManager';
import { WINDOW_EVENTS, isSyncingCloud, onWindowEvent } from '../base/windowEvents';
import { MemoryStorage, setWebStorage } from '../base/webStorage';

let storage: MemoryStorage;
let events: string[];
let stops: (() => void)[];

beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetPendingCreateMemory();
  events = [];
  stops = [WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.roleUpdated].map((name) =>
    onWindowEvent(name, () => events.push(name + (isSyncingCloud() ? ' (sync)' : ''))),
  );
});
afterEach(() => {
  stops.forEach((s) => s());
  resetPendingCreateMemory();
  setWebStorage(null);
});

function local(ids: string[], active: string, name: Record<string, string> = {}) {
  saveVehiclesMap(Object.fromEntries(ids.map((id) => [id, { id, config: { lt_vessel_name: name[id] ?? id } }])));
  storage.setItem('lt_active_vehicle_id', active);
  storage.setItem('lt_vessel_name', name[active] ?? active);
}

describe('cloud vessels into the local list', () => {
  it('adds new vessels whole, renames known ones, skips tombstones', () => {
    local(['v1'], 'v1');
    storage.setItem('lt_deleted_vehicles', '["v3"]');
    const changed = addCloudVesselsToLocal([
      { id: 'v1', data: { lt_vessel_name: 'Renamed', lt_unit: 'metric' } },
      { id: 'v2', data: { lt_vessel_name: 'Tern', configRev: 2 } },
      { id: 'v3', data: { lt_vessel_name: 'Gone' } },
    ]);
    expect(changed).toBe(true);
    const map = getVehiclesMap();
    expect(Object.keys(map)).toEqual(['v1', 'v2']);
    expect(map.v1.config).toEqual({ lt_vessel_name: 'Renamed' });
    expect(map.v2.config).toEqual({ lt_vessel_name: 'Tern', configRev: 2 });
    expect(addCloudVesselsToLocal([{ id: 'v1', data: { lt_vessel_name: 'Renamed' } }])).toBe(false);
  });
});

describe('the start vessel', () => {
  it.each([
    { name: '"last": a local-only active vessel gives way to the first cloud vessel', user: {}, active: 'loc', want: 'c1' },
    { name: '"last": an active cloud vessel stays', user: { activeVehicleId: 'c2' }, active: 'c1', want: 'c1' },
    { name: '"default" starts on the user’s default vessel', user: { startupMode: 'default', activeVehicleId: 'c2' }, active: 'c1', want: 'c2' },
    { name: '"default" with an unknown vessel falls back', user: { startupMode: 'default', activeVehicleId: 'zz' }, active: 'loc', want: 'c1' },
  ])('$name', ({ user, active, want }) => {
    local(['loc', 'c1', 'c2'], active, { loc: 'Named' });
    storage.setItem('lt_unit', 'metric');
    applyStartVessel({ user, cloudIds: ['c1', 'c2'] });
    expect(getActiveVehicleId()).toBe(want);
    expect(getVehiclesMap().loc).toBeDefined();
  });

  it('an untouched placeholder vessel left behind is removed', () => {
    local(['v_first', 'c1'], 'v_first', { v_first: 'My First Vehicle' });
    expect(applyStartVessel({ user: {}, cloudIds: ['c1'] })).toBe(true);
    expect(getActiveVehicleId()).toBe('c1');
    expect(Object.keys(getVehiclesMap())).toEqual(['c1']);
  });
});

describe('vessels arriving and deleted here', () => {
  it('a vessel arriving while none is active becomes active; one arriving beside an active vessel does not', () => {
    storage.setItem('lt_active_vehicle_id', '');
    addCloudVesselsToLocal([{ id: 'shared', data: { lt_vessel_name: 'Osprey' } }]);
    expect(activateArrivedVessel(['shared'])).toBe(true);
    expect(getActiveVehicleId()).toBe('shared');
    expect(storage.getItem('lt_vessel_name')).toBe('Osprey');
    addCloudVesselsToLocal([{ id: 'other', data: {} }]);
    expect(activateArrivedVessel(['other', 'shared'])).toBe(false);
    expect(getActiveVehicleId()).toBe('shared');
  });

  it('the start vessel is the first listed one not deleted on this device', () => {
    local(['v2', 'placeholder'], 'placeholder');
    storage.setItem('lt_deleted_vehicles', '["v1"]');
    expect(applyStartVessel({ user: {}, cloudIds: ['v1', 'v2'] })).toBe(true);
    expect(getActiveVehicleId()).toBe('v2');
  });
});

describe('vanished vessels', () => {
  it('removes vessels the cloud no longer lists, but not the demo, pending or deleted ones', () => {
    local(['v1', 'gone', 'demo-vehicle', 'new', 'del'], 'v1');
    markPendingCreate('new');
    storage.setItem('lt_deleted_vehicles', '["del"]');
    events = [];
    expect(removeVanishedVessels(new Set(['v1']))).toEqual(['gone']);
    expect(Object.keys(getVehiclesMap())).toEqual(['v1', 'demo-vehicle', 'new', 'del']);
    expect(events).toEqual(['settings_updated (sync)']);
  });

  it('switches away from a vanished active vessel, or clears the active id', () => {
    local(['gone', 'v2'], 'gone');
    removeVanishedVessels(new Set(['v2']));
    expect(getActiveVehicleId()).toBe('v2');
    expect(storage.getItem('lt_vessel_name')).toBe('v2');
    local(['gone'], 'gone');
    removeVanishedVessels(new Set());
    expect(getActiveVehicleId()).toBe('');
  });

  it('with no vessel left, the lost one’s keys are not carried into the next vessel made here', () => {
    local(['gone'], 'gone');
    storage.setItem('sh_api_tokens', '[{"token":"mgtl_secret","label":"x","createdAt":1}]');
    storage.setItem('sh_notify_endpoints', '[{"id":"sms:+15550000000"}]');
    storage.setItem('lt_unit', 'metric');
    removeVanishedVessels(new Set());
    const vid = createLocalVehicle('Next', 'boat');
    const config = getVehiclesMap()[vid].config;
    expect(config.sh_api_tokens).toBe('');
    expect(config.sh_notify_endpoints).toBe('');
    expect(config.lt_vessel_name).toBe('Next');
    // This device's own preference stays.
    expect(storage.getItem('lt_unit')).toBe('metric');
  });
});

describe('the role on the active vessel', () => {
  it.each([
    { name: 'the member entry', doc: { members: { u1: { role: 'monitor' } }, owner: 'o' }, want: { role: 'monitor', isOwner: false } },
    { name: 'an unknown role in the entry, uid allowed', doc: { members: { u1: { role: 'captain' } }, allowedUsers: ['u1', 'o'] }, want: { role: 'coowner', isOwner: false } },
    { name: 'no entry, allowed', doc: { allowedUsers: ['u1', 'o'], owner: 'o' }, want: { role: 'coowner', isOwner: false } },
    { name: 'the owner field', doc: { owner: 'u1', members: { u1: { role: 'admin' } } }, want: { role: 'admin', isOwner: true } },
    { name: 'the only allowed user owns it', doc: { allowedUsers: ['u1'] }, want: { role: 'coowner', isOwner: true } },
    { name: 'no document', doc: null, want: { role: 'coowner', isOwner: false } },
  ])('$name', ({ doc, want }) => {
    expect(standingFromVesselDoc(doc, 'u1')).toMatchObject(want);
  });

  it('stores lt_my_role and lt_is_owner and announces only a change', () => {
    const doc = { owner: 'o', members: { u1: { role: 'control' } } };
    storeRoleFromVesselDoc('v1', doc, { uid: 'u1', cloud: { getIdToken: () => null } });
    storeRoleFromVesselDoc('v1', doc, { uid: 'u1', cloud: { getIdToken: () => null } });
    expect([storage.getItem('lt_my_role'), storage.getItem('lt_is_owner')]).toEqual(['control', '']);
    expect(events).toEqual(['role_updated']);
  });
});

describe('configuration history lines', () => {
  it.each([
    {
      entry: { changed: { lt_vessel_name: {}, sh_offline_hub_mins: {} } },
      want: 'vessel name · offline hub mins',
    },
    {
      entry: {
        changed: { lt_devices: {}, lt_unit: {} },
        devicesAdded: [{ id: 'mgt_sh_1', name: 'Bilge' }, { id: 'mgt_lt_2', name: '' }],
        devicesRemoved: [{ id: 'mgt_gps_3', name: 'Old GPS' }],
      },
      want: 'Added: Bilge, mgt_lt_2 · Removed: Old GPS · unit',
    },
    { entry: { changed: { lt_devices: {} } }, want: 'devices' },
  ] as { entry: Omit<ConfigHistoryEntry, 'id'>; want: string }[])('$want', ({ entry, want }) => {
    expect(summarizeConfigHistory({ id: 'h', ...entry })).toBe(want);
  });
});

describe('start-up state', () => {
  afterEach(resetCloudStartupState);

  it.each([
    { list: 'error', splash: false, want: 'unavailable' },
    { list: 'loaded', splash: false, want: 'loading' },
    { list: 'loaded', splash: true, want: 'choice' },
    { list: 'loading', splash: false, want: 'loading' },
    { list: 'loading', splash: true, want: 'unavailable' },
  ] as const)('list $list, splash done $splash → $want', ({ list, splash, want }) => {
    expect(startupScreenState({ list }, splash)).toBe(want);
  });

  it('tells listeners only of real changes and returns to the start on reset', () => {
    const seen: string[] = [];
    const stop = subscribeCloudStartupState((s) => seen.push(`${s.list}/${s.listCount}`));
    updateCloudStartupState({ list: 'loaded', listCount: 2 });
    updateCloudStartupState({ list: 'loaded', listCount: 2 });
    resetCloudStartupState();
    stop();
    expect(seen).toEqual(['loaded/2', 'loading/null']);
    expect(cloudStartupState().user).toBe('loading');
  });
});
