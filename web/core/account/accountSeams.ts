// What the account room installs into configuration sync: the rules of PATCH /api/me for
// the account's own edits.

import type { ConfigSyncSeamsPatch } from '../configSync/configSyncSeams';
import { meBody } from './accountData';

export function accountConfigSyncSeams(): ConfigSyncSeamsPatch {
  return { userConfig: { validate: meBody } };
}
