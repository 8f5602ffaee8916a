// A member's own destinations ("My notifications"): the app notification to their account,
// their account e-mail and their mobile number by SMS or WhatsApp. Each row is on when the
// member's own destination of that channel exists with at least one category.

import { ALL_CATEGORY_KEYS, defaultCategoriesFor, isCategoryKey, type Channel } from './categories';
import { addNotifyEndpoint, endpointId, type ListAnswer, type NotifyEndpoint } from './endpoints';

export type OwnChannel = 'push' | 'email' | 'sms' | 'whatsapp';
export type MessagingChannel = 'sms' | 'whatsapp';

/** One row of "My notifications": the channel, the address it uses and whether that address is verified. */
export interface OwnRow {
  uid: string;
  channel: OwnChannel;
  /** Null when the account lacks it (no e-mail, no mobile number, signed out). */
  address: string | null;
  verified: boolean;
}

export function findOwnEndpoint(list: readonly NotifyEndpoint[], uid: string, channel: Channel): NotifyEndpoint | undefined {
  return list.find((e) => e.memberUid === uid && e.channel === channel);
}

/** Every destination that is not the member's own; voice destinations always count as others'. */
export function othersEndpoints(list: readonly NotifyEndpoint[], uid: string): NotifyEndpoint[] {
  return list.filter((e) => e.channel === 'voice' || e.memberUid !== uid);
}

export const isOwnRowOn = (e: NotifyEndpoint | undefined): boolean => !!e && e.categories.length > 0;

function withCategories(list: readonly NotifyEndpoint[], id: string, categories: string[]): NotifyEndpoint[] {
  return list.map((e) => (e.id === id ? { ...e, categories } : e));
}

function addOwn(list: readonly NotifyEndpoint[], row: OwnRow, categories: string[]): ListAnswer {
  if (row.address === null) return { endpoints: [...list], error: null };
  return addNotifyEndpoint(list, {
    channel: row.channel,
    address: row.address,
    label: 'Me',
    categories,
    memberUid: row.uid,
    verified: row.verified || row.channel === 'push' || row.channel === 'email',
  });
}

/** Switches a row on (default categories) or off (push keeps its entry without categories). */
export function setOwnChannel(list: readonly NotifyEndpoint[], row: OwnRow, on: boolean): ListAnswer {
  const own = findOwnEndpoint(list, row.uid, row.channel);
  if (on) {
    if (own) {
      const next = own.categories.length === 0 ? withCategories(list, own.id, defaultCategoriesFor(row.channel)) : [...list];
      return { endpoints: next, error: null };
    }
    return addOwn(list, row, defaultCategoriesFor(row.channel));
  }
  if (!own) return { endpoints: [...list], error: null };
  if (row.channel === 'push') return { endpoints: withCategories(list, own.id, []), error: null };
  return { endpoints: list.filter((e) => e.id !== own.id), error: null };
}

/** One category of a row; a non-push destination left without categories is removed. */
export function toggleOwnCategory(list: readonly NotifyEndpoint[], row: OwnRow, category: string, on: boolean): ListAnswer {
  if (!isCategoryKey(category)) return { endpoints: [...list], error: null };
  const own = findOwnEndpoint(list, row.uid, row.channel);
  if (!own) return on ? addOwn(list, row, [category]) : { endpoints: [...list], error: null };
  if (own.categories.includes(category) === on) return { endpoints: [...list], error: null };
  const categories = on ? [...own.categories, category] : own.categories.filter((c) => c !== category);
  if (categories.length === 0 && row.channel !== 'push') return { endpoints: list.filter((e) => e.id !== own.id), error: null };
  return { endpoints: withCategories(list, own.id, categories), error: null };
}

/**
 * The list with the member's own push destination appended when it lacks one, or null when
 * it is already there. The owner and co-owners start with every category, others with none.
 */
export function ensureOwnPushEndpoint(list: readonly NotifyEndpoint[], uid: string, allCategories: boolean): NotifyEndpoint[] | null {
  if (!uid || list.some((e) => e.id === endpointId('push', uid))) return null;
  return [
    ...list,
    {
      id: endpointId('push', uid),
      channel: 'push',
      address: uid,
      label: 'This account',
      categories: allCategories ? [...ALL_CATEGORY_KEYS] : [],
      verified: true,
      memberUid: uid,
    },
  ];
}

/** "Everything", or "{n} of {total}". */
export function ownRowSummary(e: NotifyEndpoint | undefined): string {
  const n = e?.categories.length ?? 0;
  return n === ALL_CATEGORY_KEYS.length ? 'Everything' : `${n} of ${ALL_CATEGORY_KEYS.length}`;
}

/**
 * Moves the member's text-message destination to their preferred channel: their entries on
 * the other channel and their preferred-channel entry become one preferred-channel entry
 * (the union of their categories) at the place of the first of them. Unchanged when the
 * member has nothing on the other channel.
 */
export function moveMessagingEndpoint(
  list: readonly NotifyEndpoint[],
  uid: string,
  preferred: MessagingChannel,
  mobileVerified: boolean,
): NotifyEndpoint[] {
  const other: MessagingChannel = preferred === 'sms' ? 'whatsapp' : 'sms';
  const others = list.filter((e) => e.memberUid === uid && e.channel === other);
  if (others.length === 0) return [...list];
  const preferredEntry = list.find((e) => e.memberUid === uid && e.channel === preferred);
  const dropped = (e: NotifyEndpoint) => e.memberUid === uid && (e.channel === other || e === preferredEntry);

  const source = preferredEntry ?? others[0];
  const categories = [...new Set(list.filter(dropped).flatMap((e) => e.categories))];
  const moved: NotifyEndpoint = {
    ...source,
    id: endpointId(preferred, source.address),
    channel: preferred,
    categories,
    verified: mobileVerified,
  };
  delete moved.callDelayMin;
  delete moved.template;

  const built: NotifyEndpoint[] = [];
  let inserted = false;
  for (const e of list) {
    if (!dropped(e)) built.push(e);
    else if (!inserted) {
      built.push(moved);
      inserted = true;
    }
  }
  const seen = new Set<string>();
  return built.filter((e) => (seen.has(e.id) ? false : (seen.add(e.id), true)));
}
