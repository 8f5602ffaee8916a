// What configuration sync asks of other parts of the page: alert destinations (whether
// notification settings travel with the vessel on this device, a pending push of them, the
// device's shadow copy, the shape of a destination list, the user's contact details), the
// alarm engine (the quiet mode from the user document), the vessel's hub (a refresh after
// the watch settings changed, the web-hook secret once the role allows it), member
// deletions, the application version and the rules for the user document's fields.
//
// Each owner installs its half here when it loads. Until then the defaults are the
// neutral behaviour: notification settings sync with the vessel, nothing is pending, no
// hub is asked anything, and user-document values are handed to nobody.

import { getAppVersion } from '../updates/versionFacts';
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

export interface ConfigSyncSeams {
  notifications: NotificationSyncSeam;
  hub: HubSeam;
  quietMode: QuietModeSeam;
  userConfig: UserConfigSeam;
  /** Null until vessel deletion is offered. */
  deletion: VesselDeletionSeam | null;
  /** The application version sent with each configuration change. */
  appVersion(): string;
}

/** The version this build was made as (the version facts' `getAppVersion`). */
export const BUILT_APP_VERSION = getAppVersion();

function plainObjectsOf(list: unknown): Record<string, unknown>[] | null {
  if (!Array.isArray(list)) return null;
  const entries = list.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e));
  return entries.length === list.length ? entries : null;
}

function neutralSeams(): ConfigSyncSeams {
  return {
    notifications: {
      isSyncOn: () => true,
      isPushPending: () => false,
      clearPushPending: () => {},
      storeShadow: () => {},
      normalizeDestinations: plainObjectsOf,
      receiveContact: () => {},
      ownAddresses: () => [],
    },
    hub: { refreshAfterPush: () => {}, fetchWebhookSecret: () => {} },
    quietMode: { receive: () => {} },
    userConfig: { validate: (fields) => fields },
    deletion: null,
    appVersion: () => getAppVersion(),
  };
}

/** The installed seams; read at the moment of use, so a late installer still counts. */
export const configSyncSeams: ConfigSyncSeams = neutralSeams();

export type ConfigSyncSeamsPatch = {
  [K in keyof ConfigSyncSeams]?: ConfigSyncSeams[K] extends (...args: never[]) => unknown
    ? ConfigSyncSeams[K]
    : ConfigSyncSeams[K] extends object | null
      ? Partial<NonNullable<ConfigSyncSeams[K]>> | null
      : ConfigSyncSeams[K];
};

/** Installs (part of) a seam; answers the function that puts back what was there. */
export function installConfigSyncSeams(patch: ConfigSyncSeamsPatch): () => void {
  const before = { ...configSyncSeams };
  const s = configSyncSeams as unknown as Record<string, unknown>;
  for (const [name, value] of Object.entries(patch)) {
    const current = s[name];
    if (typeof value === 'function' || value === null || typeof current !== 'object' || current === null) {
      s[name] = value;
    } else {
      s[name] = { ...(current as object), ...(value as object) };
    }
  }
  return () => {
    Object.assign(configSyncSeams, before);
  };
}

/** Back to the neutral defaults (tests). */
export function resetConfigSyncSeams(): void {
  Object.assign(configSyncSeams, neutralSeams());
}
