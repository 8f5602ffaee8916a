import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  applyCloudVehicleConfig,
  applyForActiveVessel,
  cloudConfigDiffers,
  cloudDiffersFromBase,
  configKeyLabel,
  docConfigValues,
  getLocalVehicleConfig,
  ownCategoriesPush,
  readConfigBase,
  writeConfigBase,
} from './configSync';
import { installConfigSyncNeedsPart } from './needs';
import { resetConfigSyncSeams } from './testing/neutralNeeds';
import { saveVehiclesMap, getVehiclesMap } from '../store/VehicleManager';
import { VEHICLE_DEFAULT_CONFIG, VEHICLE_KEYS } from '../store/vehicleKeys';
import { WINDOW_EVENTS, isSyncingCloud, onWindowEvent } from '../base/windowEvents';
import { MemoryStorage, setWebStorage } from '../base/webStorage';

let storage: MemoryStorage;
let stops: (() => void)[] = [];

function activeVessel(vid: string, flat: Record<string, string> = {}) {
  saveVehiclesMap({ [vid]: { id: vid, config: { lt_vessel_name: 'Old' } } });
  storage.setItem('lt_active_vehicle_id', vid);
  for (const [k, v] of Object.entries(flat)) storage.setItem(k, v);
}

function baseOf(rev: number, values: Record<string, string> = {}) {
  return { rev, values: { ...VEHICLE_DEFAULT_CONFIG, ...values } };
}

beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetConfigSyncSeams();
});
afterEach(() => {
  stops.forEach((s) => s());
  stops = [];
  setWebStorage(null);
});

describe('applyCloudVehicleConfig', () => {
  it('ignores a document whose revision is lower than the base’s', () => {
    activeVessel('v1', { lt_vessel_name: 'Mine' });
    writeConfigBase('v1', baseOf(7, { lt_vessel_name: 'Mine' }));
    expect(applyCloudVehicleConfig({ configRev: 6, lt_vessel_name: 'Theirs' })).toEqual([]);
    expect(storage.getItem('lt_vessel_name')).toBe('Mine');
    expect(readConfigBase('v1')?.rev).toBe(7);
  });

  it('without a base stores the document’s values, defaults for absent or null fields', () => {
    activeVessel('v1', { lt_unit: 'metric' });
    applyCloudVehicleConfig({ configRev: 2, lt_vessel_name: 'Tern', lt_batt_low_v: null, lt_devices: [{ id: 'x' }] });
    expect(storage.getItem('lt_vessel_name')).toBe('Tern');
    expect(storage.getItem('lt_batt_low_v')).toBe('12.2');
    expect(storage.getItem('lt_unit')).toBe('imperial');
    expect(storage.getItem('lt_devices')).toBe('[{"id":"x"}]');
    expect(readConfigBase('v1')).toEqual({
      rev: 2,
      values: { ...VEHICLE_DEFAULT_CONFIG, lt_vessel_name: 'Tern', lt_devices: '[{"id":"x"}]' },
    });
  });

  it('merges against the base: a local edit survives, a name changed on both sides goes to the cloud', () => {
    activeVessel('v1', { lt_vessel_name: 'Mine', lt_unit: 'metric' });
    writeConfigBase('v1', baseOf(3, { lt_vessel_name: 'Old' }));
    const conflicts = applyCloudVehicleConfig({ configRev: 4, lt_vessel_name: 'Theirs', lt_batt_type: 'agm' });
    expect(conflicts).toEqual(['lt_vessel_name']);
    expect(storage.getItem('lt_vessel_name')).toBe('Theirs');
    expect(storage.getItem('lt_unit')).toBe('metric');
    expect(storage.getItem('lt_batt_type')).toBe('agm');
    expect(configKeyLabel(conflicts[0])).toBe('vessel name');
  });

  it('mirrors the flat keys into the vessel’s record and announces from sync', () => {
    activeVessel('v1');
    const seen: boolean[] = [];
    stops.push(onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => seen.push(isSyncingCloud())));
    applyCloudVehicleConfig({ configRev: 1, lt_vessel_name: 'Tern', lt_tz: '' });
    expect(getVehiclesMap().v1.config).toMatchObject({ lt_vessel_name: 'Tern', lt_tz: '', lt_unit: 'imperial' });
    expect(seen).toEqual([true]);
  });

  it('moves old threshold defaults to the new ones after applying', () => {
    activeVessel('v1');
    applyCloudVehicleConfig({ configRev: 1, lt_batt_low_v: '11.9', lt_batt_crit_v: '11.0' });
    expect(storage.getItem('lt_batt_low_v')).toBe('12.2');
    expect(storage.getItem('lt_batt_crit_v')).toBe('11.0');
  });

  it('on the demo vessel keeps a flat key the document lacks', () => {
    activeVessel('demo-vehicle', { lt_vessel_name: 'Demo Vehicle', lt_unit: 'metric' });
    applyCloudVehicleConfig({ configRev: 1, lt_vessel_name: 'Cloud demo' });
    expect(storage.getItem('lt_unit')).toBe('metric');
    expect(storage.getItem('lt_vessel_name')).toBe('Cloud demo');
  });

  it('leaves notification keys alone while their sync is off, storing the shadow copy', () => {
    const shadows: Record<string, string>[] = [];
    installConfigSyncNeedsPart({ notifications: { isSyncOn: () => false, storeShadow: (_vid, v) => shadows.push(v) } });
    activeVessel('v1', { sh_offline_hub_mins: '30' });
    applyCloudVehicleConfig({ configRev: 1, sh_offline_hub_mins: '90', lt_vessel_name: 'Tern' });
    expect(storage.getItem('sh_offline_hub_mins')).toBe('30');
    expect(storage.getItem('lt_vessel_name')).toBe('Tern');
    expect(shadows).toEqual([{ sh_notify_endpoints: '', sh_offline_hub_mins: '90', sh_offline_device_mins: '' }]);
  });

  it('leaves notification keys alone while a push of them is pending', () => {
    activeVessel('v1', { sh_offline_hub_mins: '30' });
    installConfigSyncNeedsPart({ notifications: { isPushPending: (vid) => vid === 'v1' } });
    applyCloudVehicleConfig({ configRev: 1, sh_offline_hub_mins: '90', lt_unit: 'metric' });
    expect(storage.getItem('sh_offline_hub_mins')).toBe('30');
    expect(storage.getItem('lt_unit')).toBe('metric');
  });

  it('keeps a flat notification key the document lacks', () => {
    activeVessel('v1', { sh_offline_device_mins: '5' });
    applyCloudVehicleConfig({ configRev: 1, sh_offline_hub_mins: '90' });
    expect(storage.getItem('sh_offline_hub_mins')).toBe('90');
    expect(storage.getItem('sh_offline_device_mins')).toBe('5');
  });

  it('refuses to apply for a vessel that is no longer active', () => {
    activeVessel('v2');
    expect(() => applyForActiveVessel('v1', { configRev: 1 })).toThrow('The active vessel changed during sync.');
    expect(readConfigBase('v2')).toBeNull();
  });
});

describe('the stored base', () => {
  it.each([
    { name: 'a good base', raw: '{"rev":2,"values":{"lt_unit":"metric","lt_x":5}}', want: { rev: 2, values: { lt_unit: 'metric' } } },
    { name: 'a negative revision', raw: '{"rev":-1,"values":{}}', want: null },
    { name: 'a fractional revision', raw: '{"rev":1.5,"values":{}}', want: null },
    { name: 'values that are a list', raw: '{"rev":1,"values":[]}', want: null },
    { name: 'not JSON', raw: '{', want: null },
  ])('$name', ({ raw, want }) => {
    storage.setItem('lt_cfg_base_v1', raw);
    expect(readConfigBase('v1')).toEqual(want);
  });
});

describe('comparisons', () => {
  it('cloudDiffersFromBase: another revision, a changed key, or a key the base lacks', () => {
    const doc = { configRev: 3, ...VEHICLE_DEFAULT_CONFIG };
    expect(cloudDiffersFromBase(baseOf(3), doc)).toBe(false);
    expect(cloudDiffersFromBase(baseOf(2), doc)).toBe(true);
    expect(cloudDiffersFromBase(baseOf(3), { ...doc, lt_unit: 'metric' })).toBe(true);
    const partial = baseOf(3);
    delete (partial.values as Record<string, string>).lt_unit;
    expect(cloudDiffersFromBase(partial, doc)).toBe(true);
    // Absent fields read as defaults, so a sparse document equals a full base.
    expect(cloudDiffersFromBase(baseOf(3), { configRev: 3 })).toBe(false);
  });

  it('cloudConfigDiffers compares stored values and ignores fields the document lacks', () => {
    expect(cloudConfigDiffers({ lt_unit: 'metric', lt_tz: 'UTC' }, { lt_unit: 'metric' })).toBe(false);
    expect(cloudConfigDiffers({ lt_batt_system_v: '12' }, { lt_batt_system_v: 12 })).toBe(true);
  });

  it('docConfigValues turns every key into text', () => {
    const values = docConfigValues({ lt_batt_system_v: 24, lt_devices: [] });
    expect(values.lt_batt_system_v).toBe('24');
    expect(values.lt_devices).toBe('[]');
    expect(Object.keys(values)).toEqual(VEHICLE_KEYS);
  });
});

const dest = (id: string, memberUid: string, categories: string[]) => ({
  id,
  channel: 'email',
  address: id.slice(6),
  memberUid,
  categories,
});

describe('what a member pushes', () => {
  const everyKey = Object.fromEntries(VEHICLE_KEYS.map((k) => [k, `v-${k}`]));

  function standing(role: string, owner = false) {
    storage.setItem('lt_my_role', role);
    storage.setItem('lt_is_owner', owner ? '1' : '');
  }

  it.each([
    { role: 'coowner', owner: false, lacks: [] },
    { role: 'monitor', owner: true, lacks: [] },
    { role: 'admin', owner: false, lacks: ['lt_mode_alarms'] },
    {
      role: 'control',
      owner: false,
      lacks: ['sh_notify_endpoints', 'sh_api_tokens', 'lt_anchor_watch', 'lt_security_zone', 'lt_mode_alarms', 'lt_devices'],
    },
  ])('$role (owner: $owner)', ({ role, owner, lacks }) => {
    activeVessel('v1', everyKey);
    standing(role, owner);
    const pushed = getLocalVehicleConfig('u1');
    expect(VEHICLE_KEYS.filter((k) => !(k in pushed))).toEqual(lacks);
    expect(pushed.lt_vessel_name).toBe('v-lt_vessel_name');
  });

  it('an absent flat key pushes its default; notification keys are left out while their sync is off', () => {
    activeVessel('v1');
    standing('coowner');
    expect(getLocalVehicleConfig('u1').lt_devices).toBe('[]');
    installConfigSyncNeedsPart({ notifications: { isSyncOn: () => false } });
    const pushed = getLocalVehicleConfig('u1');
    expect(['sh_notify_endpoints', 'sh_offline_hub_mins', 'sh_offline_device_mins'].some((k) => k in pushed)).toBe(false);
  });

  it('a monitor pushes their own category change inside the base destination list', () => {
    const base = [dest('email:mona@x.org', 'mona', ['flood']), dest('email:olga@x.org', 'olga', ['flood'])];
    const local = [dest('email:mona@x.org', 'mona', ['flood', 'battery']), dest('email:olga@x.org', 'olga', ['flood'])];
    activeVessel('v1', { sh_notify_endpoints: JSON.stringify(local) });
    writeConfigBase('v1', baseOf(1, { sh_notify_endpoints: JSON.stringify(base) }));
    standing('monitor');
    const pushed = getLocalVehicleConfig('mona');
    expect(JSON.parse(pushed.sh_notify_endpoints)).toEqual(local);
    expect('lt_devices' in pushed).toBe(false);
  });

  const baseList = [dest('email:mona@x.org', 'mona', ['flood']), dest('email:olga@x.org', 'olga', ['flood'])];
  it.each([
    {
      name: 'someone else’s categories changed',
      local: [baseList[0], { ...baseList[1], categories: [] }],
      want: null,
    },
    { name: 'an address changed', local: [{ ...baseList[0], address: 'new@x.org' }, baseList[1]], want: null },
    { name: 'a destination added', local: [...baseList, dest('email:ann@x.org', 'mona', [])], want: null },
    { name: 'the local list is not JSON', local: '[', want: null },
    { name: 'nothing changed: the base text itself', local: baseList, want: 'BASE' },
    {
      name: 'own categories changed, other fields in another key order',
      local: [{ categories: ['battery'], memberUid: 'mona', address: 'mona@x.org', channel: 'email', id: 'email:mona@x.org' }, baseList[1]],
      want: [{ ...baseList[0], categories: ['battery'] }, baseList[1]],
    },
  ])('own categories: $name', ({ local, want }) => {
    const baseText = JSON.stringify(baseList, null, 1);
    const localText = typeof local === 'string' ? local : JSON.stringify(local);
    const got = ownCategoriesPush(baseText, localText, 'mona');
    if (want === null) expect(got).toBeNull();
    else if (want === 'BASE') expect(got).toBe(baseText);
    else expect(JSON.parse(got as string)).toEqual(want);
  });

  it('own categories: no base value, or a base that is not a list, pushes nothing', () => {
    expect(ownCategoriesPush(undefined, '[]', 'mona')).toBeNull();
    expect(ownCategoriesPush('', '[]', 'mona')).toBeNull();
  });
});
