// Who manages a vessel's alert destinations and integration: its owner and the members
// holding `manage_members` on it, as the crew tab decides.

import { getMyRole, hasCapability } from '../store/vehicleCapabilities';

export function isVesselManager(standing: { role?: unknown; isOwner?: boolean } = getMyRole()): boolean {
  return !!standing.isOwner || hasCapability(standing, 'manage_members');
}

/** Whether the member's own push destination starts with every category. */
export function startsWithAllCategories(standing: { role?: unknown; isOwner?: boolean } = getMyRole()): boolean {
  return !!standing.isOwner || standing.role === 'coowner';
}
