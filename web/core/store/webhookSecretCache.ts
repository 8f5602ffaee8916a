// The one cache of the vessel's web-hook secret on this device. The hub link fetches the
// secret and writes it here; the alarm engine and the devices read it to tell a genuine
// local event from any other caller. One vessel's secret is kept at a time, with the vessel
// it belongs to. Whenever a read or a write finds it changed (or gone), the desktop shell is
// handed its key (shareFloodKey), so genuine flood reports go first there. The secret is
// never logged.

import { shareFloodKey } from '../../shell';
import { readKey, writeKey } from '../base/webStorage';
import { getActiveVehicleId } from './VehicleManager';

export const WEBHOOK_SECRET_KEY = 'sh_webhook_secret';
export const WEBHOOK_SECRET_VID_KEY = 'sh_webhook_secret_vid';

/**
 * The cached secret when it belongs to `vid` (default the active vessel), else "". A cache
 * written before the vessel was recorded with it belongs to any vessel.
 */
export function readCachedWebhookSecret(vid: string = getActiveVehicleId()): string {
  const secret = secretFor(vid);
  void shareFloodKey(vid, secret);
  return secret;
}

function secretFor(vid: string): string {
  const secret = readKey(WEBHOOK_SECRET_KEY) ?? '';
  if (secret === '') return '';
  const owner = readKey(WEBHOOK_SECRET_VID_KEY);
  if (owner === null || owner === '') return secret;
  return owner === vid ? secret : '';
}

/** Keeps `secret` as the secret of `vid`, replacing any other vessel's. */
export function writeCachedWebhookSecret(vid: string, secret: string): void {
  const previous = readKey(WEBHOOK_SECRET_VID_KEY);
  writeKey(WEBHOOK_SECRET_KEY, secret);
  writeKey(WEBHOOK_SECRET_VID_KEY, vid);
  if (previous && previous !== vid) void shareFloodKey(previous, '');
  void shareFloodKey(vid, secret);
}
