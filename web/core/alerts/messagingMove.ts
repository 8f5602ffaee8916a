// Once per sign-in, after the user document and the vessel list have loaded: the member's
// text-message destinations follow their messaging preference (SMS or WhatsApp) on this
// device's list and on every cloud vessel whose list would change.

import { DEMO_VEHICLE_ID } from '../base/constants';
import { docValueText, type ConfigCallContext } from '../configSync/configSyncBase';
import { updateVehicleConfig } from '../configSync/configSyncTxn';
import { NOTIFY_ENDPOINTS_KEY, parseEndpointsKeepingRaw, serializeEndpoints } from './endpoints';
import { moveMessagingEndpoint } from './ownEndpoints';
import { readEndpoints, writeEndpoints, type AccountContact } from './store';

export const MOVE_FAILED_TEXT = '[transport cleanup] could not move the messaging entry on';

export interface MessagingMoveDeps {
  update?: typeof updateVehicleConfig;
  log?: (message: string, error: unknown) => void;
}

/** Answers the vessels whose cloud list could not be changed. */
export async function runMessagingMove(
  contact: AccountContact,
  vesselIds: readonly string[],
  call: ConfigCallContext,
  deps: MessagingMoveDeps = {},
): Promise<string[]> {
  const update = deps.update ?? updateVehicleConfig;
  const log = deps.log ?? ((m, e) => console.warn(m, e));
  // The cloud's other entries go back exactly as stored: a member who may change only their
  // own destinations must not rewrite anybody else's.
  const move = (text: string): string | null => {
    const { list, rawOf } = parseEndpointsKeepingRaw(text);
    const after = moveMessagingEndpoint(list, contact.uid, contact.messaging, contact.mobileVerified);
    if (serializeEndpoints(after) === serializeEndpoints(list)) return null;
    return JSON.stringify(after.map((e) => (rawOf.has(e) ? rawOf.get(e) : e)));
  };

  const local = readEndpoints();
  const movedLocal = moveMessagingEndpoint(local, contact.uid, contact.messaging, contact.mobileVerified);
  if (serializeEndpoints(movedLocal) !== serializeEndpoints(local)) writeEndpoints(movedLocal);

  const failed: string[] = [];
  for (const vid of vesselIds) {
    if (vid === DEMO_VEHICLE_ID) continue;
    try {
      await update(
        vid,
        (doc): Record<string, string> => {
          const next = move(docValueText(doc, NOTIFY_ENDPOINTS_KEY));
          return next ? { [NOTIFY_ENDPOINTS_KEY]: next } : {};
        },
        call,
      );
    } catch (e) {
      log(`${MOVE_FAILED_TEXT} ${vid}`, e);
      failed.push(vid);
    }
  }
  return failed;
}
