// Alert destinations: the records of the vessel key `sh_notify_endpoints` and the
// operations on the list. Every operation answers a new list (and, where it can fail, the
// sentence saying why) instead of throwing; a stored entry that is not a valid destination
// is dropped when read, so one bad entry never blocks the rest.

import { isPlainObject } from '../base/guards';
import { normalizeAddress } from './addresses';
import {
  isCategoryKey,
  isChannel,
  normalizeCallDelay,
  normalizeTemplate,
  defaultCategoriesFor,
  type Channel,
  type WebhookTemplate,
} from './categories';

export const NOTIFY_ENDPOINTS_KEY = 'sh_notify_endpoints';

export interface NotifyEndpoint {
  id: string;
  channel: Channel;
  address: string;
  label: string;
  categories: string[];
  verified: boolean;
  memberUid?: string;
  template?: WebhookTemplate;
  callDelayMin?: number;
}

export const ENDPOINT_TEXTS = Object.freeze({
  invalid: 'Enter a valid destination.',
  duplicate: 'That destination is already on the list.',
  secondWebhook: 'This vessel already has an integration. Remove it before adding another.',
  secondVoice: 'This boat already has a voice call destination.',
});

export const endpointId = (channel: Channel, address: string): string => `${channel}:${address}`;

function cleanCategories(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return [...new Set(list.filter(isCategoryKey))];
}

/** One stored element in its normalised form, or null when it is not a valid destination. */
export function normalizeEndpoint(raw: unknown): NotifyEndpoint | null {
  if (!isPlainObject(raw) || !isChannel(raw.channel)) return null;
  const channel = raw.channel;
  const address = normalizeAddress(channel, raw.address);
  if (address === null) return null;
  const out: NotifyEndpoint = {
    id: endpointId(channel, address),
    channel,
    address,
    label: typeof raw.label === 'string' ? raw.label.trim() : '',
    categories: cleanCategories(raw.categories),
    verified: channel === 'push' || raw.verified === true,
  };
  if (typeof raw.memberUid === 'string' && raw.memberUid !== '') out.memberUid = raw.memberUid;
  if (channel === 'webhook') out.template = normalizeTemplate(raw.template);
  if (channel === 'voice') out.callDelayMin = normalizeCallDelay(raw.callDelayMin);
  return out;
}

/** The valid destinations of a list (a repeated id keeps the first). */
export function normalizeEndpointList(list: unknown): NotifyEndpoint[] {
  if (!Array.isArray(list)) return [];
  const seen = new Set<string>();
  const out: NotifyEndpoint[] = [];
  for (const raw of list) {
    const e = normalizeEndpoint(raw);
    if (!e || seen.has(e.id)) continue;
    seen.add(e.id);
    out.push(e);
  }
  return out;
}

/**
 * The stored text's valid destinations, each with the stored element it was read from, so a
 * change written back leaves every untouched element exactly as it was stored.
 */
export function parseEndpointsKeepingRaw(text: string | null | undefined): { list: NotifyEndpoint[]; rawOf: Map<NotifyEndpoint, unknown> } {
  const rawOf = new Map<NotifyEndpoint, unknown>();
  let parsed: unknown = [];
  try {
    parsed = text ? (JSON.parse(text) as unknown) : [];
  } catch {
    parsed = [];
  }
  const seen = new Set<string>();
  const list: NotifyEndpoint[] = [];
  for (const raw of Array.isArray(parsed) ? parsed : []) {
    const e = normalizeEndpoint(raw);
    if (!e || seen.has(e.id)) continue;
    seen.add(e.id);
    list.push(e);
    rawOf.set(e, raw);
  }
  return { list, rawOf };
}

/** The stored text's valid destinations: not JSON or not a list reads as none. */
export function parseNotifyEndpoints(text: string | null | undefined): NotifyEndpoint[] {
  if (!text) return [];
  try {
    return normalizeEndpointList(JSON.parse(text) as unknown);
  } catch {
    return [];
  }
}

export const serializeEndpoints = (list: readonly NotifyEndpoint[]): string => JSON.stringify(list);

export interface NewEndpoint {
  channel: Channel;
  address: string;
  label?: string;
  categories?: readonly string[];
  verified?: boolean;
  memberUid?: string;
  template?: string;
  callDelayMin?: number;
}

export interface ListAnswer {
  endpoints: NotifyEndpoint[];
  /** Null when the change was made. */
  error: string | null;
}

/** Adds a destination after the checks, in this order: address, id, web hook, voice. */
export function addNotifyEndpoint(list: readonly NotifyEndpoint[], input: NewEndpoint): ListAnswer {
  const unchanged = (error: string): ListAnswer => ({ endpoints: [...list], error });
  const address = normalizeAddress(input.channel, input.address);
  if (address === null) return unchanged(ENDPOINT_TEXTS.invalid);
  const id = endpointId(input.channel, address);
  if (list.some((e) => e.id === id)) return unchanged(ENDPOINT_TEXTS.duplicate);
  if (input.channel === 'webhook' && list.some((e) => e.channel === 'webhook')) return unchanged(ENDPOINT_TEXTS.secondWebhook);
  if (input.channel === 'voice' && list.some((e) => e.channel === 'voice')) return unchanged(ENDPOINT_TEXTS.secondVoice);
  const given = input.categories ? cleanCategories(input.categories) : [];
  const entry: NotifyEndpoint = {
    id,
    channel: input.channel,
    address,
    label: (input.label ?? '').trim(),
    categories: input.categories ? given : defaultCategoriesFor(input.channel),
    verified: input.channel === 'push' || input.verified === true,
  };
  if (input.channel === 'webhook') entry.template = normalizeTemplate(input.template);
  if (input.memberUid) entry.memberUid = input.memberUid;
  if (input.channel === 'voice') entry.callDelayMin = normalizeCallDelay(input.callDelayMin);
  return { endpoints: [...list, entry], error: null };
}

export function removeNotifyEndpoint(list: readonly NotifyEndpoint[], id: string): NotifyEndpoint[] {
  return list.filter((e) => e.id !== id);
}

function replace(list: readonly NotifyEndpoint[], id: string, change: (e: NotifyEndpoint) => NotifyEndpoint): NotifyEndpoint[] {
  return list.map((e) => (e.id === id ? change(e) : e));
}

export function setEndpointCategories(list: readonly NotifyEndpoint[], id: string, categories: readonly string[]): NotifyEndpoint[] {
  return replace(list, id, (e) => ({ ...e, categories: cleanCategories(categories) }));
}

/** Switches one category of one destination; nothing changes when it is already so. */
export function toggleEndpointCategory(list: readonly NotifyEndpoint[], id: string, category: string, on: boolean): NotifyEndpoint[] {
  const e = list.find((x) => x.id === id);
  if (!e || !isCategoryKey(category) || e.categories.includes(category) === on) return [...list];
  return setEndpointCategories(
    list,
    id,
    on ? [...e.categories, category] : e.categories.filter((c) => c !== category),
  );
}

export function markEndpointVerified(list: readonly NotifyEndpoint[], id: string, memberUid?: string): NotifyEndpoint[] {
  return replace(list, id, (e) => ({ ...e, verified: true, ...(memberUid ? { memberUid } : {}) }));
}

/** A voice destination's delay (normalised); the list is unchanged when it is equal. */
export function setEndpointCallDelay(list: readonly NotifyEndpoint[], id: string, minutes: number): NotifyEndpoint[] {
  const e = list.find((x) => x.id === id);
  const next = normalizeCallDelay(minutes);
  if (!e || e.channel !== 'voice' || e.callDelayMin === next) return [...list];
  return replace(list, id, (x) => ({ ...x, callDelayMin: next }));
}
