// Which events from the local web-hook receiver are genuine. The receiver on this computer
// answers anyone on the vessel network and passes the caller's `k` through unchecked; only
// the page holds the vessel's web-hook secret, so it alone can tell a sensor that knows the
// secret from any other caller. An event counts only when `k` is non-empty and equals the
// non-empty secret cached for its vessel (`vid`, or the active vessel when `vid` is empty):
// with no secret cached, nothing on the network can raise an alarm here.

import { getActiveVehicleId } from '../store/VehicleManager';
import { readCachedWebhookSecret } from '../store/webhookSecretCache';

export { WEBHOOK_SECRET_KEY, WEBHOOK_SECRET_VID_KEY, readCachedWebhookSecret } from '../store/webhookSecretCache';

export type WebhookSecretSource = (vid: string) => string;

/** Equal texts, compared without stopping at the first difference. */
function sameText(a: string, b: string): boolean {
  let diff = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i++) diff |= (a.charCodeAt(i) || 0) ^ (b.charCodeAt(i) || 0);
  return diff === 0;
}

export interface LocalEventPayload {
  k?: unknown;
  vid?: unknown;
}

export interface LocalEventCheck {
  activeVid?: () => string;
  secretFor?: WebhookSecretSource;
}

/** Whether a "flood-alarm" or "shelly-local-event" payload carries its vessel's secret. */
export function isGenuineLocalEvent(payload: unknown, check: LocalEventCheck = {}): boolean {
  if (typeof payload !== 'object' || payload === null) return false;
  const { k, vid } = payload as LocalEventPayload;
  if (typeof k !== 'string' || k === '') return false;
  if (vid !== undefined && typeof vid !== 'string') return false;
  const vessel = vid ? vid : (check.activeVid ?? getActiveVehicleId)();
  if (!vessel) return false;
  const secret = (check.secretFor ?? readCachedWebhookSecret)(vessel);
  return typeof secret === 'string' && secret !== '' && sameText(k, secret);
}
