// The active vessel's destination list as the screens read and write it: the flat key
// `sh_notify_endpoints`, written back with `settings_updated` so configuration sync pushes
// it. The account's contact details that the own rows use are held here too, as the
// user document last handed them over.

import { isPlainObject } from '../base/guards';
import { readKey, writeKey } from '../base/webStorage';
import { announceSettingsUpdated } from '../base/windowEvents';
import { syncRootToActiveVehicle } from '../store/VehicleManager';
import { NOTIFY_ENDPOINTS_KEY, parseNotifyEndpoints, serializeEndpoints, type NotifyEndpoint } from './endpoints';
import type { MessagingChannel } from './ownEndpoints';

export function readEndpoints(): NotifyEndpoint[] {
  return parseNotifyEndpoints(readKey(NOTIFY_ENDPOINTS_KEY));
}

/** Stores the list for the active vessel; announces it unless told to stay quiet. */
export function writeEndpoints(list: readonly NotifyEndpoint[], opts: { announce?: boolean } = {}): void {
  writeKey(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(list));
  syncRootToActiveVehicle();
  if (opts.announce !== false) announceSettingsUpdated();
}

export interface AccountContact {
  uid: string;
  email: string | null;
  mobile: string | null;
  mobileVerified: boolean;
  messaging: MessagingChannel;
}

/** The user document's `contact` field read for one account. */
export function readContact(uid: string, email: string | null, contact: unknown): AccountContact {
  const c = isPlainObject(contact) ? contact : {};
  const verified = isPlainObject(c.verified) ? c.verified : {};
  return {
    uid,
    email: email ? email.trim().toLowerCase() : null,
    mobile: typeof c.mobile === 'string' && c.mobile.trim() !== '' ? c.mobile.trim() : null,
    mobileVerified: verified.mobile === true,
    messaging: c.messaging === 'whatsapp' ? 'whatsapp' : 'sms',
  };
}

let held: AccountContact | null = null;
const listeners = new Set<(c: AccountContact | null) => void>();

export function heldContact(): AccountContact | null {
  return held;
}

export function holdContact(next: AccountContact | null): void {
  if (JSON.stringify(next) === JSON.stringify(held)) return;
  held = next;
  for (const l of [...listeners]) l(held);
}

export function subscribeContact(listener: (c: AccountContact | null) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
