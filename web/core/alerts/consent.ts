// A new e-mail destination's recipient is asked for consent by the cloud, and the cloud asks
// only an address that is on the vessel's list it holds. Configuration sync pushes a change
// a couple of seconds after it is made, so a consent request sent straight away finds the
// address missing. The list is therefore pushed at once through the running sync (with
// every rule the sync keeps: roles, the base it merges against, local-only notifications),
// and consent asked once the cloud holds the destination.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { readConfigBase } from '../configSync/configSyncBase';
import { pushVesselConfigNow } from '../configSync/configSyncEngine';
import type { VerifyResult } from '../signin/verifyContact';
import { NOTIFY_ENDPOINTS_KEY, parseNotifyEndpoints, type NotifyEndpoint } from './endpoints';
import { isNotifSyncOn } from './notifSync';

export const CONSENT_TEXTS = Object.freeze({
  localOnly: 'Notification cloud sync is off on this device, so the cloud does not have this address to ask.',
  notInCloud: 'This vessel is not in the cloud.',
  notSaved: 'The list with this address has not reached the cloud.',
});

export const consentPendingText = (address: string) =>
  `Confirmation email sent to ${address} — they’ll receive alerts once they click Confirm.`;
export const consentConfirmedText = (address: string) => `${address} is confirmed.`;
export const consentFailedText = (error: string) => `Added, but couldn’t send the confirmation: ${error}`;
export const consentResendFailedText = (error: string) => `Couldn’t send the confirmation again: ${error}`;

/**
 * Gets the stored list holding `endpoint` into the cloud now; answers the sentence of what
 * stopped it, or null once the cloud's list (as sync last saw it) holds the destination.
 */
export async function publishEndpoint(
  vid: string,
  endpoint: NotifyEndpoint,
  push: (vid: string) => Promise<string | null> = pushVesselConfigNow,
): Promise<string | null> {
  // Local only means nothing set here leaves this device, this list included.
  if (!isNotifSyncOn()) return CONSENT_TEXTS.localOnly;
  if (!vid || vid === DEMO_VEHICLE_ID) return CONSENT_TEXTS.notInCloud;
  const error = await push(vid);
  if (error !== null) return error;
  const inCloud = parseNotifyEndpoints(readConfigBase(vid)?.values[NOTIFY_ENDPOINTS_KEY]).some((e) => e.id === endpoint.id);
  return inCloud ? null : CONSENT_TEXTS.notSaved;
}

export interface ConsentCalls {
  publish(vid: string, endpoint: NotifyEndpoint): Promise<string | null>;
  consent(vid: string, address: string): Promise<VerifyResult>;
}

/**
 * Publishes the e-mail destination, then asks its consent; answers the line to show. `again`
 * when the owner asks once more for a destination that is still unverified.
 */
export async function askConsentForEndpoint(
  vid: string,
  endpoint: NotifyEndpoint,
  calls: ConsentCalls,
  again = false,
): Promise<string> {
  const failed = again ? consentResendFailedText : consentFailedText;
  const unpublished = await calls.publish(vid, endpoint);
  if (unpublished !== null) return failed(unpublished);
  const r = await calls.consent(vid, endpoint.address);
  if (!r.ok) return failed(r.error);
  return r.status === 'confirmed' ? consentConfirmedText(endpoint.address) : consentPendingText(endpoint.address);
}
