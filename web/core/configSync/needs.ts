// What configuration sync must call at run time on higher floors: alert destinations
// (whether notification settings travel with the vessel on this device, a pending push of
// them, the device's shadow copy, the shape of a destination list, the user's contact
// details), the alarm engine (the quiet mode from the user document), the vessel's hub (a
// refresh after the watch settings changed, the web-hook secret once the role allows it),
// the account (the rules for the user document's fields, a vessel's deletion). The
// composition root provides them all; configuration sync reads them through `configSyncSeams`.

import { needsHolder } from '../base/needs';
import type { ConfigCallContext } from './configSyncBase';

/** What the user document's contact details arrive with. */
export interface ContactContext {
  uid: string;
  /** The account's sign-in address, when it has one. */
  email: string | null;
  /** The vessels the cloud lists for the user. */
  vesselIds: readonly string[];
  /** For cloud writes made on the user's behalf. */
  call: ConfigCallContext;
}

export interface NotificationSyncSeam {
  /** Whether this device keeps its notification settings in step with the vessel. */
  isSyncOn(): boolean;
  /** A push of this device's notification settings is waiting for this vessel. */
  isPushPending(vid: string): boolean;
  /** The pending push went out (or nothing was left to push). */
  clearPushPending(vid: string): void;
  /** With sync off: the vessel's notification values, kept as this device's shadow copy. */
  storeShadow(vid: string, values: Record<string, string>): void;
  /**
   * A destination list in its normalised form (one entry per destination, in order), or
   * null when the value is not a destination list at all.
   */
  normalizeDestinations(list: unknown): Record<string, unknown>[] | null;
  /**
   * The user document's `contact` field, handed over once the user document and the vessel
   * list have both loaded, and again whenever either changes.
   */
  receiveContact(contact: unknown, ctx: ContactContext): void;
  /**
   * The member's own addresses besides their uid (the account e-mail, the account mobile):
   * destinations a member who may edit only their own categories may add and remove.
   */
  ownAddresses(uid: string): readonly string[];
}

export interface HubSeam {
  /** The anchor watch or away zone was pushed: the hub should reload them. */
  refreshAfterPush(vid: string): void;
  /** The member may see secrets: fetch the vessel's web-hook secret in the background. */
  fetchWebhookSecret(vid: string): void;
}

export interface QuietModeSeam {
  /** The user document's `quietMode` field (absent or null when it has none). */
  receive(mode: unknown): void;
}

export interface UserConfigSeam {
  /**
   * The fields of a user-document change as the cloud accepts them (may throw a sentence);
   * null when nothing is left to send.
   */
  validate(fields: Record<string, unknown>): Record<string, unknown> | null;
}

export interface VesselDeletionSeam {
  /** Deletes a vessel in the cloud (and locally); installed by the deletion screens' owner. */
  deleteVessel(vid: string): Promise<unknown>;
}

export interface ConfigSyncNeeds {
  notifications: NotificationSyncSeam;
  hub: HubSeam;
  quietMode: QuietModeSeam;
  userConfig: UserConfigSeam;
  /** Null where this build offers no vessel deletion. */
  deletion: VesselDeletionSeam | null;
}

export const configSyncNeeds = needsHolder<ConfigSyncNeeds>('core/configSync');

/** Provides every need (the composition root); answers the function that puts back what was there. */
export function installConfigSyncNeeds(given: ConfigSyncNeeds): () => void {
  return configSyncNeeds.provide(given);
}

/** A change of some needs, each in part (tests). */
export type ConfigSyncNeedsPatch = {
  [K in keyof ConfigSyncNeeds]?: ConfigSyncNeeds[K] extends object | null ? Partial<NonNullable<ConfigSyncNeeds[K]>> | null : ConfigSyncNeeds[K];
};

/**
 * Replaces parts of the provided needs, a member's functions one by one (tests); answers
 * the function that puts back what was there.
 */
export function installConfigSyncNeedsPart(patch: ConfigSyncNeedsPatch): () => void {
  const now = configSyncNeeds.provided() as Record<string, unknown>;
  const part: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(patch)) {
    const current = now[name];
    part[name] = value === null || typeof current !== 'object' || current === null ? value : { ...(current as object), ...(value as object) };
  }
  return configSyncNeeds.providePart(part as Partial<ConfigSyncNeeds>);
}
