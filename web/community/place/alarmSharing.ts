// Sharing a vessel's alarms with its marina's staff: the grant document read defensively,
// the categories that may be shared, and what a save has to do from the grant and the
// user's choice.

import { isPlainObject } from '../../core/base/guards';

/** The alert categories a marina's staff may be told of, in the order they are offered. */
export const MARINA_WATCH_CATEGORIES = Object.freeze([
  'flood',
  'shore_power',
  'battery',
  'security',
  'security_zone',
  'anchor',
  'health',
  'presence',
] as const);

export type MarinaWatchCategory = (typeof MARINA_WATCH_CATEGORIES)[number];

export interface MarinaWatchGrant {
  marinaId: string;
  marinaName: string;
  categories: MarinaWatchCategory[];
  grantedBy: string;
  grantedAt: number;
  updatedAt: number;
  shareDeviceHealth: boolean;
}

/** Only shareable categories, each once, in the list's order. */
export function shareableCategories(list: unknown): MarinaWatchCategory[] {
  const given = new Set(Array.isArray(list) ? list : []);
  return MARINA_WATCH_CATEGORIES.filter((c) => given.has(c));
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The grant document `vehicles/<vid>/marinaWatch/<id>`; null when absent or without a valid category. */
export function parseGrant(id: string, raw: unknown): MarinaWatchGrant | null {
  if (!isPlainObject(raw)) return null;
  const categories = shareableCategories(raw.categories);
  if (categories.length === 0) return null;
  return {
    marinaId: text(raw.marinaId) || id,
    marinaName: text(raw.marinaName),
    categories,
    grantedBy: text(raw.grantedBy),
    grantedAt: num(raw.grantedAt),
    updatedAt: num(raw.updatedAt),
    shareDeviceHealth: raw.shareDeviceHealth === true,
  };
}

export interface SharingEdit {
  on: boolean;
  categories: readonly string[];
  /** The device-health box as edited; undefined while untouched. */
  shareDeviceHealth?: boolean;
}

export type SaveChoice =
  | { action: 'none' }
  /** Sharing is on with nothing picked: there is nothing that could be saved. */
  | { action: 'pickOne' }
  | { action: 'revoke' }
  | { action: 'grant'; categories: MarinaWatchCategory[]; shareDeviceHealth?: boolean };

export const PICK_ONE_TEXT = 'Pick at least one alarm, or turn sharing off.';

/**
 * What saving `edit` over `grant` does. Nothing added or removed and no device-health change
 * → nothing; nothing chosen → revoke; else grant. Device health is sent only when it differs
 * from the grant's and at least one category stays shared.
 */
export function sharingSaveChoice(grant: MarinaWatchGrant | null, edit: SharingEdit): SaveChoice {
  const chosen = edit.on ? shareableCategories(edit.categories) : [];
  if (edit.on && chosen.length === 0) return { action: 'pickOne' };
  const before = grant?.categories ?? [];
  const categoryChange = chosen.length !== before.length || chosen.some((c, i) => c !== before[i]);
  const healthBefore = grant?.shareDeviceHealth ?? false;
  const healthChange =
    chosen.length > 0 && edit.shareDeviceHealth !== undefined && edit.shareDeviceHealth !== healthBefore;
  if (categoryChange && chosen.length === 0) return { action: 'revoke' };
  if (!categoryChange && !healthChange) return { action: 'none' };
  return healthChange
    ? { action: 'grant', categories: chosen, shareDeviceHealth: edit.shareDeviceHealth }
    : { action: 'grant', categories: chosen };
}

/**
 * The grant shown after a granted save, from the old grant, what was sent and the answer.
 * `healthUnconfirmed`: device health was asked for and the answer did not confirm it (a
 * server from before device health could be shared).
 */
export function grantAfterSave(
  old: MarinaWatchGrant | null,
  marinaId: string,
  marinaName: string,
  sent: { categories: MarinaWatchCategory[]; shareDeviceHealth?: boolean },
  answer: Record<string, unknown>,
  now: number,
): { grant: MarinaWatchGrant; healthUnconfirmed: boolean } {
  const answered = shareableCategories(answer.categories);
  const shareDeviceHealth = answer.shareDeviceHealth === true;
  return {
    grant: {
      marinaId,
      marinaName,
      categories: answered.length > 0 ? answered : sent.categories,
      grantedBy: old?.grantedBy ?? '',
      grantedAt: old?.grantedAt ?? 0,
      updatedAt: now,
      shareDeviceHealth,
    },
    healthUnconfirmed: sent.shareDeviceHealth === true && !shareDeviceHealth,
  };
}
