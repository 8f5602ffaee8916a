// Who may see a vessel's secrets (the shared device password, the web-hook secret, router
// snapshots), and the refusals the cloud has already given. A 403 is remembered for the
// page's life, until the member's role changes, so screens do not ask again and again.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { isDemoAccountEmail } from './demoAccount';
import { hasCapability } from './vehicleCapabilities';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';

export type SecretKind = 'devicepw' | 'webhooksecret';

export interface SecretViewer {
  vid?: string | null;
  email?: string | null;
  role?: unknown;
  isOwner?: boolean;
}

export function mayViewSecrets({ vid, email, role, isOwner }: SecretViewer): boolean {
  if (!vid || vid === DEMO_VEHICLE_ID) return false;
  if (isDemoAccountEmail(email)) return false;
  return hasCapability({ role, isOwner }, 'view_secrets');
}

const denied = new Set<string>();
// The kind never contains a newline, so the pair cannot collide with another pair.
const markKey = (kind: string, vid: string) => `${kind}\n${vid}`;

export function isSecretDenied(kind: SecretKind | string, vid: string): boolean {
  return denied.has(markKey(kind, vid));
}

export function markSecretDenied(kind: SecretKind | string, vid: string): void {
  denied.add(markKey(kind, vid));
}

/** Forgets every refusal (a role change may have granted access). */
export function clearSecretDenials(): void {
  denied.clear();
}

/**
 * Forgets the refusals whenever the member's role changes; answers the function that stops.
 * The composition root starts it once.
 */
export function forgetSecretDenialsOnRoleChange(): () => void {
  return onWindowEvent(WINDOW_EVENTS.roleUpdated, clearSecretDenials);
}
