// A new e-mail destination's recipient is asked for consent by the cloud, and the cloud asks
// only an address that is on the vessel's list it holds. Configuration sync pushes a change
// a couple of seconds after it is made, so a consent request sent straight away finds the
// address missing. The destination is therefore put into the cloud's list first (added to
// the list the cloud holds now, everything else left as stored), and consent asked after.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { messageOf } from '../base/guards';
import { docValueText } from '../configSync/configSyncBase';
import { updateVehicleConfig, type ConfigCallContext } from '../configSync/configSyncTxn';
import type { VerifyResult } from '../signin/verifyContact';
import { NOTIFY_ENDPOINTS_KEY, parseNotifyEndpoints, type NotifyEndpoint } from './endpoints';
import { isNotifSyncOn } from './notifSync';

export const CONSENT_TEXTS = Object.freeze({
  localOnly: 'Notification cloud sync is off on this device, so the cloud does not have this address to ask.',
  notInCloud: 'This vessel is not in the cloud.',
});

export const consentPendingText = (address: string) =>
  `Confirmation email sent to ${address} — they’ll receive alerts once they click Confirm.`;
export const consentConfirmedText = (address: string) => `${address} is confirmed.`;
export const consentFailedText = (error: string) => `Added, but couldn’t send the confirmation: ${error}`;

/** The cloud list's text with `endpoint` appended, or null when it is on the list already. */
export function withEndpointAppended(text: string, endpoint: NotifyEndpoint): string | null {
  if (parseNotifyEndpoints(text).some((e) => e.id === endpoint.id)) return null;
  let stored: unknown[] = [];
  try {
    const parsed = JSON.parse(text) as unknown;
    if (Array.isArray(parsed)) stored = parsed;
  } catch {
    stored = [];
  }
  return JSON.stringify([...stored, endpoint]);
}

/** Puts `endpoint` on the vessel's list in the cloud; answers the failure's sentence, or null. */
export async function publishEndpoint(
  vid: string,
  endpoint: NotifyEndpoint,
  ctx: ConfigCallContext,
  update: typeof updateVehicleConfig = updateVehicleConfig,
): Promise<string | null> {
  // Local only means nothing set here leaves this device, this list included.
  if (!isNotifSyncOn()) return CONSENT_TEXTS.localOnly;
  if (!vid || vid === DEMO_VEHICLE_ID) return CONSENT_TEXTS.notInCloud;
  try {
    await update(
      vid,
      (doc): Record<string, string> => {
        const next = withEndpointAppended(docValueText(doc, NOTIFY_ENDPOINTS_KEY), endpoint);
        return next === null ? {} : { [NOTIFY_ENDPOINTS_KEY]: next };
      },
      ctx,
    );
    return null;
  } catch (e) {
    return messageOf(e) || 'Could not save the list in the cloud.';
  }
}

export interface ConsentCalls {
  publish(vid: string, endpoint: NotifyEndpoint): Promise<string | null>;
  consent(vid: string, address: string): Promise<VerifyResult>;
}

/** Publishes the new e-mail destination, then asks its consent; answers the line to show. */
export async function askConsentForEndpoint(vid: string, endpoint: NotifyEndpoint, calls: ConsentCalls): Promise<string> {
  const unpublished = await calls.publish(vid, endpoint);
  if (unpublished !== null) return consentFailedText(unpublished);
  const r = await calls.consent(vid, endpoint.address);
  if (!r.ok) return consentFailedText(r.error);
  return r.status === 'confirmed' ? consentConfirmedText(endpoint.address) : consentPendingText(endpoint.address);
}
