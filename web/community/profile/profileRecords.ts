// How a vessel and a person appear to others: the records the cloud answers, read field by
// field (anything of the wrong form gives the field's default), the messaging settings and
// the permissions they leave, and the pairing code answer.

import { isPlainObject } from '../../core/base/guards';

/** The distance choices for nearby visibility, nearby messaging and discovery. */
export const RADIUS_MILES_OPTIONS = Object.freeze([1, 2, 5, 10, 25, 50] as const);
export type RadiusMiles = (typeof RADIUS_MILES_OPTIONS)[number];

export type Visibility = 'private' | 'radius' | 'public';
export type AllowMessagesFrom = 'anyone' | 'radius' | 'friends' | 'nobody';

export interface VesselProfile {
  publicName: string;
  homePort: string;
  vesselType: string;
  loa: string;
  messagingName: string;
  hasPhoto: boolean;
  visibility: Visibility;
  radiusMiles: RadiusMiles;
  allowMessagesFrom: AllowMessagesFrom;
  messagingRadiusMiles: RadiusMiles;
  disableExternalVessel: boolean;
  messagingCrewOnly: boolean;
  messagingAllOff: boolean;
  allowDm: boolean;
}

export const DEFAULT_VESSEL_PROFILE: Readonly<VesselProfile> = Object.freeze({
  publicName: '',
  homePort: '',
  vesselType: '',
  loa: '',
  messagingName: '',
  hasPhoto: false,
  visibility: 'private',
  radiusMiles: 1,
  allowMessagesFrom: 'friends',
  messagingRadiusMiles: 1,
  disableExternalVessel: false,
  messagingCrewOnly: false,
  messagingAllOff: false,
  allowDm: false,
});

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const exactlyTrue = (v: unknown): boolean => v === true;

export function parseRadius(v: unknown): RadiusMiles {
  return (RADIUS_MILES_OPTIONS as readonly unknown[]).includes(v) ? (v as RadiusMiles) : 1;
}

function oneOf<T extends string>(v: unknown, allowed: readonly T[], fallback: T): T {
  return typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

export function parseVesselProfile(raw: unknown): VesselProfile {
  if (!isPlainObject(raw)) return { ...DEFAULT_VESSEL_PROFILE };
  return {
    publicName: text(raw.publicName),
    homePort: text(raw.homePort),
    vesselType: text(raw.vesselType),
    loa: text(raw.loa),
    messagingName: text(raw.messagingName),
    hasPhoto: exactlyTrue(raw.hasPhoto),
    visibility: oneOf(raw.visibility, ['private', 'radius', 'public'], 'private'),
    radiusMiles: parseRadius(raw.radiusMiles),
    allowMessagesFrom: oneOf(raw.allowMessagesFrom, ['anyone', 'radius', 'friends', 'nobody'], 'friends'),
    messagingRadiusMiles: parseRadius(raw.messagingRadiusMiles),
    disableExternalVessel: exactlyTrue(raw.disableExternalVessel),
    messagingCrewOnly: exactlyTrue(raw.messagingCrewOnly),
    messagingAllOff: exactlyTrue(raw.messagingAllOff),
    allowDm: exactlyTrue(raw.allowDm),
  };
}

// ---- Messaging settings and what they allow -------------------------------------------------

export interface MessagingSettings {
  allowFrom: AllowMessagesFrom;
  radius: RadiusMiles;
  disableExternalVessel: boolean;
  crewOnly: boolean;
  allOff: boolean;
}

export const DEFAULT_MESSAGING_SETTINGS: Readonly<MessagingSettings> = Object.freeze({
  allowFrom: 'friends',
  radius: 1,
  disableExternalVessel: false,
  crewOnly: false,
  allOff: false,
});

export interface MessagingPermissions {
  crew: boolean;
  vesselThreads: boolean;
  groups: boolean;
  directMessages: boolean;
  allowFrom: AllowMessagesFrom;
  radius: RadiusMiles;
}

export function effectiveMessagingPermissions(s: MessagingSettings): MessagingPermissions {
  if (s.allOff) return { crew: false, vesselThreads: false, groups: false, directMessages: false, allowFrom: 'nobody', radius: s.radius };
  if (s.crewOnly) return { crew: true, vesselThreads: false, groups: false, directMessages: false, allowFrom: 'nobody', radius: s.radius };
  const vesselThreads = !s.disableExternalVessel && s.allowFrom !== 'nobody';
  return {
    crew: true,
    vesselThreads,
    groups: true,
    directMessages: true,
    allowFrom: vesselThreads ? s.allowFrom : 'nobody',
    radius: s.radius,
  };
}

export function messagingSettingsOf(p: VesselProfile): MessagingSettings {
  return {
    allowFrom: p.allowMessagesFrom,
    radius: p.messagingRadiusMiles,
    disableExternalVessel: p.disableExternalVessel,
    crewOnly: p.messagingCrewOnly,
    allOff: p.messagingAllOff,
  };
}

// ---- Vessel card, person profile, pairing code ----------------------------------------------

export interface VesselCard {
  publicName: string;
  homePort: string;
  vesselType: string;
  loa: string;
  hasPhoto: boolean;
}

export function parseVesselCard(raw: unknown): VesselCard | null {
  if (!isPlainObject(raw)) return null;
  return {
    publicName: text(raw.publicName),
    homePort: text(raw.homePort),
    vesselType: text(raw.vesselType),
    loa: text(raw.loa),
    hasPhoto: exactlyTrue(raw.hasPhoto),
  };
}

/** "trawler · 34 ft · Newport, RI": the card's type, length and home port, empty ones left out. */
export function vesselCardSummary(card: Pick<VesselCard, 'vesselType' | 'loa' | 'homePort'>): string {
  return [card.vesselType, card.loa, card.homePort]
    .map((s) => s.trim())
    .filter((s) => s !== '')
    .join(' · ');
}

export interface PersonProfile {
  messagingName: string;
  allowDm: boolean;
  hasPhoto: boolean;
}

export const EMPTY_PERSON_PROFILE: Readonly<PersonProfile> = Object.freeze({ messagingName: '', allowDm: false, hasPhoto: false });

/** The person's profile from their user document. */
export function parsePersonProfile(doc: unknown): PersonProfile {
  if (!isPlainObject(doc)) return { ...EMPTY_PERSON_PROFILE };
  return {
    messagingName: text(doc.messagingName),
    allowDm: exactlyTrue(doc.socialAllowDm),
    hasPhoto: typeof doc.socialPhotoKey === 'string' && doc.socialPhotoKey !== '',
  };
}

/** The person name as sent: trimmed, at most 40 characters, null when nothing is left. */
export function personNameToSend(typed: string): string | null {
  const name = typed.trim().slice(0, 40);
  return name === '' ? null : name;
}

export interface PairingCode {
  code: string;
  pairUrl: string;
  expiresAt: number;
}

export function parsePairingCode(raw: unknown): PairingCode {
  const o = isPlainObject(raw) ? raw : {};
  return {
    code: text(o.code),
    pairUrl: text(o.pairUrl),
    expiresAt: typeof o.expiresAt === 'number' && Number.isFinite(o.expiresAt) ? o.expiresAt : 0,
  };
}
