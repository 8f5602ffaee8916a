// Configuration sync's needs in their neutral form, for tests: notification settings sync
// with the vessel, nothing is pending, no hub is asked anything, no quiet mode is applied,
// user-document values pass unchanged and no vessel deletion is offered.

import { getAppVersion } from '../../updates/versionFacts';
import { configSyncSeams } from '../configSyncSeams';
import { configSyncNeeds, type ConfigSyncNeeds } from '../needs';

function plainObjectsOf(list: unknown): Record<string, unknown>[] | null {
  if (!Array.isArray(list)) return null;
  const entries = list.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e));
  return entries.length === list.length ? entries : null;
}

export function neutralConfigSyncNeeds(): ConfigSyncNeeds {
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
  };
}

/** Back to the neutral needs and the built version. */
export function resetConfigSyncSeams(): void {
  configSyncNeeds.provide(neutralConfigSyncNeeds());
  configSyncSeams.appVersion = () => getAppVersion();
}
