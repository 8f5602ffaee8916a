// The hub's half of what configuration sync asks of other parts of the page: after a push
// that changed the anchor watch or the away zone, the vessel's hub reloads them; once the
// member's role on a vessel allows secrets, the vessel's web-hook secret is fetched in the
// background. The composition root provides them as configuration sync's needs.

import { getDevices } from '../core/store/VehicleManager';
import type { ConfigSyncNeeds } from '../core/configSync/configSyncSeams';
import { hubLiteTarget, hubRefresh } from './hubApi';
import { hubLiteDoorCall } from './hubDoor';
import { vesselHubKind } from './hubDiscovery';
import { getWebhookSecretWithRetry } from './webhookSecret';

/** Asks the vessel's hub (or the router agent acting as one) to reload the watch settings. Never throws. */
export async function refreshHubAfterPush(vid: string): Promise<void> {
  const devices = getDevices();
  const kind = vesselHubKind(devices);
  try {
    if (kind === 'hub') await hubRefresh({ vid });
    else if (kind === 'hub-lite') {
      const target = devices.map(hubLiteTarget).find((t) => t !== null) ?? null;
      await hubLiteDoorCall(target, '/api/hub/refresh', { method: 'POST', body: {} }, { vid });
    }
  } catch {
    // The hub reloads its settings on its own schedule as well; a missed nudge only delays it.
  }
}

/** The hub's half of the configuration-sync seams. */
export function hubConfigSyncSeams(): Pick<ConfigSyncNeeds, 'hub'> {
  return {
    hub: {
      refreshAfterPush: (vid) => void refreshHubAfterPush(vid),
      fetchWebhookSecret: (vid) => void getWebhookSecretWithRetry(vid).catch(() => ''),
    },
  };
}
