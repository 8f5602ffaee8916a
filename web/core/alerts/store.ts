// The active vessel's destination list as the screens read and write it: the flat key
// `sh_notify_endpoints`, written back with `settings_updated` so configuration sync pushes
// it. Every change is made to what is stored at that moment (read, change, write), so two
// panels that each drew an older copy cannot drop each other's destinations; and every
// write is told to the list's readers, announced or not. The account's contact details
// that the own rows use are held here too, as the user document last handed them over.

import { isPlainObject } from '../base/guards';
import { readKey, writeKey } from '../base/webStorage';
import { WINDOW_EVENTS, announceSettingsUpdated, onWindowEvent } from '../base/windowEvents';
import { syncRootToActiveVehicle } from '../store/VehicleManager';
import {
  NOTIFY_ENDPOINTS_KEY,
  parseNotifyEndpoints,
  serializeEndpoints,
  type ListAnswer,
  type NotifyEndpoint,
} from './endpoints';
import type { MessagingChannel } from './ownEndpoints';

export function readEndpoints(): NotifyEndpoint[] {
  return parseNotifyEndpoints(readKey(NOTIFY_ENDPOINTS_KEY));
}

const endpointReaders = new Set<() => void>();

/** Stores the list for the active vessel; announces it unless told to stay quiet. */
export function writeEndpoints(list: readonly NotifyEndpoint[], opts: { announce?: boolean } = {}): void {
  writeKey(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(list));
  syncRootToActiveVehicle();
  for (const r of [...endpointReaders]) r();
  if (opts.announce !== false) announceSettingsUpdated();
}

/**
 * Changes the stored list: `change` is given the list as stored now and answers the new
 * list (or a list answer whose error leaves storage alone). Nothing is written when the
 * list stays the same. Answers what is stored afterwards and the change's error.
 */
export function updateEndpoints(
  change: (current: NotifyEndpoint[]) => NotifyEndpoint[] | ListAnswer,
  opts: { announce?: boolean } = {},
): ListAnswer {
  const current = readEndpoints();
  const out = change(current);
  const answer: ListAnswer = Array.isArray(out) ? { endpoints: out, error: null } : out;
  if (answer.error !== null) return { endpoints: current, error: answer.error };
  if (serializeEndpoints(answer.endpoints) !== serializeEndpoints(current)) writeEndpoints(answer.endpoints, opts);
  return { endpoints: readEndpoints(), error: null };
}

/** Calls `listener` after every write of the list and on every `settings_updated`. */
export function subscribeEndpoints(listener: () => void): () => void {
  endpointReaders.add(listener);
  const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, listener);
  return () => {
    endpointReaders.delete(listener);
    stop();
  };
}

let snapshot: { text: string | null; list: NotifyEndpoint[] } = { text: null, list: [] };

/** The stored list, the same array for as long as the stored text is the same. */
export function endpointsSnapshot(): NotifyEndpoint[] {
  const text = readKey(NOTIFY_ENDPOINTS_KEY);
  if (text !== snapshot.text) snapshot = { text, list: parseNotifyEndpoints(text) };
  return snapshot.list;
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
