// What the account room installs into configuration sync: the rules of PATCH /api/me for
// the account's own edits, and the confirming deletion of a vessel.

import type { ConfigSyncNeeds } from '../configSync/configSyncSeams';
import { meBody } from './accountData';
import { deleteVehicleViaRoute } from './deletion';

export function accountConfigSyncSeams(): Pick<ConfigSyncNeeds, 'userConfig' | 'deletion'> {
  return { userConfig: { validate: meBody }, deletion: { deleteVessel: (vid) => deleteVehicleViaRoute(vid) } };
}
