// What configuration sync reads of higher floors (its needs, in needs.ts, provided by the
// composition root) and the application version sent with each configuration change.

import { getAppVersion } from '../updates/versionFacts';
import type { ConfigCallContext } from './configSyncBase';
import { configSyncNeeds, type ConfigSyncNeeds } from './needs';

export type {
  ConfigSyncNeeds,
  ContactContext,
  HubSeam,
  NotificationSyncSeam,
  QuietModeSeam,
  UserConfigSeam,
  VesselDeletionSeam,
} from './needs';

export interface ConfigSyncSeams extends ConfigSyncNeeds {
  /** The application version sent with each configuration change. */
  appVersion(): string;
}

/** The version this build was made as (the version facts' `getAppVersion`). */
export const BUILT_APP_VERSION = getAppVersion();

/**
 * The needs as provided, read at the moment of use (a need not provided throws), and the
 * application version (tests replace it).
 */
export const configSyncSeams: ConfigSyncSeams = {
  get notifications() {
    return configSyncNeeds.get.notifications;
  },
  get hub() {
    return configSyncNeeds.get.hub;
  },
  get quietMode() {
    return configSyncNeeds.get.quietMode;
  },
  get userConfig() {
    return configSyncNeeds.get.userConfig;
  },
  get deletion() {
    return configSyncNeeds.get.deletion;
  },
  appVersion: () => getAppVersion(),
};
