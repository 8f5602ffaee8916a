// Blocks and reports: the account's blocks of people and vessels, a vessel's messaging
// blocks of other vessels, the blocked set every screen hides authors by, which block a
// report offers, and the report reasons.

import { isPlainObject } from '../../core/base/guards';
import { readJsonKey, writeKey } from '../../core/base/webStorage';
import { DEMO_VEHICLE_ID } from '../../core/store/demoAccount';

export interface AccountBlock {
  key: string;
  kind: 'person' | 'vessel';
  uid: string;
  vid: string;
  name: string;
}

export function parseAccountBlocks(raw: unknown): AccountBlock[] {
  const list = isPlainObject(raw) && Array.isArray(raw.blocks) ? raw.blocks : [];
  const out: AccountBlock[] = [];
  for (const b of list) {
    if (!isPlainObject(b) || typeof b.key !== 'string' || b.key === '') continue;
    const kind = b.kind === 'vessel' ? 'vessel' : b.kind === 'person' ? 'person' : null;
    if (!kind) continue;
    out.push({
      key: b.key,
      kind,
      uid: typeof b.uid === 'string' ? b.uid : '',
      vid: typeof b.vid === 'string' ? b.vid : '',
      name: typeof b.name === 'string' ? b.name : '',
    });
  }
  return out;
}

/** "Skipper · person", "A vessel · vessel". */
export function accountBlockLabel(b: AccountBlock): string {
  return `${b.name || (b.kind === 'vessel' ? 'A vessel' : 'A person')} · ${b.kind}`;
}

export interface VesselBlock {
  vid: string;
  blockedAt: number;
  reported: boolean;
}

export function parseVesselBlock(vid: string, raw: unknown): VesselBlock {
  const o = isPlainObject(raw) ? raw : {};
  return { vid, blockedAt: typeof o.blockedAt === 'number' && Number.isFinite(o.blockedAt) ? o.blockedAt : 0, reported: o.reported === true };
}

// A vessel's messaging block holds no name, and a vessel without a public name has no card
// to read one from; the name the conversation showed when it was blocked is kept here.
const BLOCKED_NAMES_KEY = 'lt_blocked_vessel_names';
const BLOCKED_NAMES_KEPT = 200;

function blockedNames(): Record<string, string> {
  const raw = readJsonKey(BLOCKED_NAMES_KEY);
  if (!isPlainObject(raw)) return {};
  return Object.fromEntries(Object.entries(raw).filter((e): e is [string, string] => typeof e[1] === 'string' && e[1].trim() !== ''));
}

/** Remembers the name a vessel was known by when it was blocked (the newest kept). */
export function rememberBlockedVesselName(blockedVid: string, name: string): void {
  const n = name.trim();
  if (!blockedVid || !n) return;
  const kept = Object.entries(blockedNames())
    .filter(([v]) => v !== blockedVid)
    .slice(-(BLOCKED_NAMES_KEPT - 1));
  writeKey(BLOCKED_NAMES_KEY, JSON.stringify(Object.fromEntries([...kept, [blockedVid, n]])));
}

/**
 * The blocked vessel as the list names it: its public name, else the name it was blocked
 * under on this device, else a description with its id (never the bare id).
 */
export function blockedVesselLabel(blockedVid: string, publicName: string | undefined): string {
  return publicName?.trim() || blockedNames()[blockedVid] || `A vessel without a public name (${blockedVid})`;
}

export interface BlockedSet {
  uids: ReadonlySet<string>;
  vids: ReadonlySet<string>;
}

export const EMPTY_BLOCKED_SET: BlockedSet = Object.freeze({ uids: new Set<string>(), vids: new Set<string>() });

/** The account's blocks, plus the active vessel's messaging blocks when it is a real vessel. */
export function blockedSetOf(account: readonly AccountBlock[], vesselBlocks: readonly VesselBlock[]): BlockedSet {
  return {
    uids: new Set(account.filter((b) => b.kind === 'person' && b.uid).map((b) => b.uid)),
    vids: new Set([...account.filter((b) => b.kind === 'vessel' && b.vid).map((b) => b.vid), ...vesselBlocks.map((b) => b.vid)]),
  };
}

/** Whether an item is hidden: never when urgent; else when its author person or vessel is blocked. */
export function isBlockedItem(item: { authorUid?: string | null; authorVid?: string | null; urgent?: boolean }, set: BlockedSet): boolean {
  if (item.urgent) return false;
  return (!!item.authorUid && set.uids.has(item.authorUid)) || (!!item.authorVid && set.vids.has(item.authorVid));
}

export type OfferedBlock =
  | { kind: 'vesselMessaging'; fromVid: string; blockedVid: string; name: string }
  | { kind: 'accountVessel'; vid: string; name: string }
  | { kind: 'accountPerson'; uid: string; name: string }
  | null;

/**
 * Which block a report offers, from the reporter's own vessel (null: none) and uid.
 * `crewBlock` false: the reporter may not block for their vessel's crew (the cloud takes a
 * vessel's messaging block only from members who may change its settings), so another
 * vessel is blocked for the account instead.
 */
export function offeredBlock(p: {
  myVid: string | null;
  myUid: string;
  blockVid?: string | null;
  blockUid?: string | null;
  blockName?: string | null;
  crewBlock?: boolean;
}): OfferedBlock {
  const realVessel = p.myVid && p.myVid !== DEMO_VEHICLE_ID && p.crewBlock !== false ? p.myVid : null;
  if (p.blockVid && p.blockVid !== p.myVid && p.blockVid !== DEMO_VEHICLE_ID) {
    const name = p.blockName || 'this vessel';
    return realVessel
      ? { kind: 'vesselMessaging', fromVid: realVessel, blockedVid: p.blockVid, name }
      : { kind: 'accountVessel', vid: p.blockVid, name };
  }
  if (p.blockUid && p.blockUid !== p.myUid) return { kind: 'accountPerson', uid: p.blockUid, name: p.blockName || 'this person' };
  return null;
}

export const REPORT_REASONS = Object.freeze([
  { key: 'spam', label: 'Spam' },
  { key: 'harassment', label: 'Harassment' },
  { key: 'inappropriate', label: 'Inappropriate' },
  { key: 'other', label: 'Other' },
] as const);
export type ReportReason = (typeof REPORT_REASONS)[number]['key'];
