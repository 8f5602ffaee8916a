// Roles and capabilities: what a crew member may do on a vessel. Every screen that offers
// an action asks `hasCapability`; the cloud enforces the same rules on what it stores.

import { IS_OWNER_KEY, MY_ROLE_KEY } from '../base/constants';
import { getWebStorage } from '../base/webStorage';

/** Roles in rank order, lowest first. */
export const ROLES = ['monitor_quiet', 'monitor', 'control', 'admin', 'coowner'] as const;
export type Role = (typeof ROLES)[number];

export const CAPABILITIES = [
  'view',
  'receive_alerts',
  'edit_own_alert_categories',
  'control_devices',
  'change_settings',
  'remove_device',
  'add_device',
  'add_friend',
  'manage_members',
  'view_secrets',
  'change_secrets',
  'change_router_lan',
  'change_wifi_ssid',
  'change_hub_settings',
  'transfer_ownership',
] as const;
export type Capability = (typeof CAPABILITIES)[number];

const MONITOR: readonly Capability[] = ['view', 'receive_alerts', 'edit_own_alert_categories'];
const CONTROL: readonly Capability[] = [...MONITOR, 'control_devices'];
const ADMIN: readonly Capability[] = [...CONTROL, 'change_settings', 'remove_device'];
const COOWNER: readonly Capability[] = [
  ...ADMIN,
  'add_device',
  'add_friend',
  'manage_members',
  'view_secrets',
  'change_secrets',
  'change_router_lan',
  'change_wifi_ssid',
  'change_hub_settings',
];

/** What each role grants. `transfer_ownership` is in no list: it belongs to the owner alone. */
export const ROLE_CAPABILITIES: Readonly<Record<Role, readonly Capability[]>> = Object.freeze({
  monitor_quiet: Object.freeze(['view'] as Capability[]),
  monitor: Object.freeze([...MONITOR]),
  control: Object.freeze([...CONTROL]),
  admin: Object.freeze([...ADMIN]),
  coowner: Object.freeze([...COOWNER]),
});

export const ROLE_LABELS: Readonly<Record<Role, string>> = Object.freeze({
  monitor_quiet: 'Monitor, no notifications',
  monitor: 'Monitor only',
  control: 'Monitor & Control',
  admin: 'Limited Admin',
  coowner: 'Co-owner',
});

export interface RoleChoice {
  value: Role;
  label: string;
  description: string;
}

/** The choices offered when inviting or changing a member, in this order. */
export const ROLE_CHOICES: readonly RoleChoice[] = Object.freeze([
  {
    value: 'coowner',
    label: 'Co-owner',
    description: 'Everything you can do, except transferring the vessel to someone else.',
  },
  {
    value: 'admin',
    label: 'Limited Admin',
    description:
      'Operate everything and change settings, but cannot add devices or friends, see passwords, or change the router’s network.',
  },
  {
    value: 'control',
    label: 'Monitor & Control devices',
    description: 'View status and operate valves and relays.',
  },
  { value: 'monitor', label: 'Monitor devices', description: 'View status only — no control.' },
  {
    value: 'monitor_quiet',
    label: 'Monitor, no notifications',
    description:
      'View status only, and never receives alerts — for someone watching the boat who shouldn’t be woken by it.',
  },
]);

/** The order in which a role's missing capabilities are listed. */
export const CANNOT_DO_ORDER: readonly Capability[] = Object.freeze([
  'transfer_ownership',
  'manage_members',
  'add_friend',
  'add_device',
  'remove_device',
  'view_secrets',
  'change_secrets',
  'change_router_lan',
  'change_wifi_ssid',
  'change_settings',
  'control_devices',
  'view',
] as Capability[]);

export interface RoleStanding {
  role: Role | null;
  isOwner: boolean;
}

/** The role named by `value`, or null when it is not one of the five. */
export function parseRole(value: unknown): Role | null {
  return typeof value === 'string' && (ROLES as readonly string[]).includes(value) ? (value as Role) : null;
}

/**
 * The signed-in member's standing on the active vessel. A missing or unrecognised stored
 * role reads as `coowner`: vessels stored before roles existed belong to their only user.
 */
export function getMyRole(): { role: Role; isOwner: boolean } {
  try {
    const storage = getWebStorage();
    return {
      role: parseRole(storage.getItem(MY_ROLE_KEY)) ?? 'coowner',
      isOwner: storage.getItem(IS_OWNER_KEY) === '1',
    };
  } catch {
    return { role: 'coowner', isOwner: false };
  }
}

export function hasCapability(standing: { role?: unknown; isOwner?: boolean }, capability: Capability): boolean {
  if (standing.isOwner) return true;
  if (capability === 'transfer_ownership') return false;
  const role = parseRole(standing.role);
  if (!role) return false;
  return ROLE_CAPABILITIES[role].includes(capability);
}

/** What a role cannot do, in the fixed listing order. */
export function roleCannotDo(role: Role): Capability[] {
  return CANNOT_DO_ORDER.filter((c) => !hasCapability({ role, isOwner: false }, c));
}

export function isAdminOrOwner(standing: { role?: unknown; isOwner?: boolean }): boolean {
  return !!standing.isOwner || standing.role === 'admin' || standing.role === 'coowner';
}

export function isCoownerOrOwner(standing: { role?: unknown; isOwner?: boolean }): boolean {
  return !!standing.isOwner || standing.role === 'coowner';
}
