import { beforeEach, describe, expect, it } from 'vitest';
import { MemoryStorage, setWebStorage, type StorageLike } from '../base/webStorage';
import {
  CAPABILITIES,
  ROLES,
  getMyRole,
  hasCapability,
  isAdminOrOwner,
  isCoownerOrOwner,
  roleCannotDo,
  type Capability,
  type Role,
} from './vehicleCapabilities';

// Which roles hold each capability (x = granted). Written out by hand, not derived from the
// module, so a capability slipping into the wrong role shows up here.
const MATRIX: Record<Capability, string> = {
  //                           mq  mo  co  ad  cw
  view:                      ' x   x   x   x   x',
  receive_alerts:            ' .   x   x   x   x',
  edit_own_alert_categories: ' .   x   x   x   x',
  control_devices:           ' .   .   x   x   x',
  change_settings:           ' .   .   .   x   x',
  remove_device:             ' .   .   .   x   x',
  add_device:                ' .   .   .   .   x',
  add_friend:                ' .   .   .   .   x',
  manage_members:            ' .   .   .   .   x',
  view_secrets:              ' .   .   .   .   x',
  change_secrets:            ' .   .   .   .   x',
  change_router_lan:         ' .   .   .   .   x',
  change_wifi_ssid:          ' .   .   .   .   x',
  change_hub_settings:       ' .   .   .   .   x',
  transfer_ownership:        ' .   .   .   .   .',
};

const cases = CAPABILITIES.flatMap((capability) => {
  const marks = MATRIX[capability].trim().split(/\s+/);
  return ROLES.map((role, i) => ({ role, capability, want: marks[i] === 'x' }));
});

describe('hasCapability', () => {
  it.each(cases)('$role / $capability → $want', ({ role, capability, want }) => {
    expect(hasCapability({ role, isOwner: false }, capability)).toBe(want);
  });

  it.each(CAPABILITIES.map((capability) => ({ capability })))('the owner holds $capability whatever the role', ({ capability }) => {
    expect(hasCapability({ role: 'monitor_quiet', isOwner: true }, capability)).toBe(true);
    expect(hasCapability({ role: null, isOwner: true }, capability)).toBe(true);
  });

  it.each([{ role: null }, { role: undefined }, { role: 'captain' }, { role: '' }])(
    'a member with role $role holds nothing',
    ({ role }) => {
      for (const c of CAPABILITIES) expect(hasCapability({ role, isOwner: false }, c)).toBe(false);
    },
  );
});

describe('getMyRole', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    setWebStorage(storage);
  });

  it.each([
    { stored: null, owner: null, want: { role: 'coowner', isOwner: false } },
    { stored: 'captain', owner: '1', want: { role: 'coowner', isOwner: true } },
    { stored: 'monitor', owner: '', want: { role: 'monitor', isOwner: false } },
    { stored: 'admin', owner: 'true', want: { role: 'admin', isOwner: false } },
  ])('lt_my_role=$stored lt_is_owner=$owner', ({ stored, owner, want }) => {
    if (stored !== null) storage.setItem('lt_my_role', stored);
    if (owner !== null) storage.setItem('lt_is_owner', owner);
    expect(getMyRole()).toEqual(want);
  });

  it('reads as a co-owner who is not the owner when storage cannot be read', () => {
    const broken: StorageLike = Object.assign(new MemoryStorage(), {
      getItem(): string | null {
        throw new Error('SecurityError');
      },
    });
    setWebStorage(broken);
    expect(getMyRole()).toEqual({ role: 'coowner', isOwner: false });
  });
});

describe('role helpers', () => {
  it.each([
    { role: 'control', isOwner: false, admin: false, coowner: false },
    { role: 'admin', isOwner: false, admin: true, coowner: false },
    { role: 'coowner', isOwner: false, admin: true, coowner: true },
    { role: 'monitor', isOwner: true, admin: true, coowner: true },
  ])('$role owner=$isOwner', ({ role, isOwner, admin, coowner }) => {
    expect(isAdminOrOwner({ role, isOwner })).toBe(admin);
    expect(isCoownerOrOwner({ role, isOwner })).toBe(coowner);
  });

  it.each<{ role: Role; want: Capability[] }>([
    { role: 'coowner', want: ['transfer_ownership'] },
    {
      role: 'admin',
      want: ['transfer_ownership', 'manage_members', 'add_friend', 'add_device', 'view_secrets', 'change_secrets', 'change_router_lan', 'change_wifi_ssid'],
    },
    {
      role: 'monitor_quiet',
      want: ['transfer_ownership', 'manage_members', 'add_friend', 'add_device', 'remove_device', 'view_secrets', 'change_secrets', 'change_router_lan', 'change_wifi_ssid', 'change_settings', 'control_devices'],
    },
  ])('what $role cannot do, in listing order', ({ role, want }) => {
    expect(roleCannotDo(role)).toEqual(want);
  });
});
