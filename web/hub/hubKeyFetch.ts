// The keys the LAN doors demand, fetched from the cloud and cached on this device: this
// account's hub key for a vessel (sent to the hub as `x-mgtl-key`, or as a bearer token to a
// router's agent) and a router agent's management key. A key is never logged.

import { NO_ACTIVE_VESSEL } from './hubConstants';
import { cloudRequest, idTokenOf, isRecord, nonEmptyString, vidOf, withQuery, type HubContext } from './hubContext';
import { readHubKey, readHubLiteKey, storeHubKey, storeHubLiteKey } from './hubKeyStore';

const KEY_FETCH_MS = 15_000;
const KEY_REFRESH_MS = 8000;

/**
 * This account's hub key for the vessel: the stored one at once unless `force`, else a
 * fresh one from the cloud (stored before it is returned). Throws a sentence.
 */
export async function myHubKey(ctx: HubContext = {}, force = false): Promise<string> {
  const vid = vidOf(ctx);
  if (!force) {
    const stored = readHubKey(vid);
    if (stored) return stored;
  }
  if (!vid) throw new Error(NO_ACTIVE_VESSEL);
  const token = await idTokenOf(ctx);
  if (!token) throw new Error('Sign in to manage this vessel’s hub.');
  const answer = await cloudRequest(withQuery('/api/hub/key', { vid }), token, { timeoutMs: KEY_FETCH_MS }, ctx);
  if (!answer.ok) throw new Error(`Could not get this account’s hub key (HTTP ${answer.status}).`);
  const key = isRecord(answer.json) ? answer.json.key : undefined;
  if (!nonEmptyString(key)) throw new Error('The server did not return a hub key.');
  storeHubKey(vid, key);
  return key;
}

/** The stored key or a fetched one, or null when none can be had (the failure is dropped). */
export async function hubKeyOrNull(ctx: HubContext = {}, force = false): Promise<string | null> {
  try {
    return await myHubKey(ctx, force);
  } catch {
    return null;
  }
}

/** Asks the cloud to hand the members' hub keys to the hub again. Never throws. */
export async function refreshHubKeys(vid: string, ctx: HubContext = {}): Promise<void> {
  if (!vid) return;
  const token = await idTokenOf(ctx);
  if (!token) return;
  try {
    await cloudRequest('/api/hub/keys/refresh', token, { method: 'POST', body: { vid }, timeoutMs: KEY_REFRESH_MS }, ctx);
  } catch {
    // The hub gets the keys on its next connection anyway.
  }
}

/** Issues a new hub key for this account; answers whether the cloud could hand it to the hub at once. */
export async function rotateMyHubKey(ctx: HubContext = {}): Promise<{ pushed: boolean }> {
  const vid = vidOf(ctx);
  if (!vid) throw new Error(NO_ACTIVE_VESSEL);
  const token = await idTokenOf(ctx);
  if (!token) throw new Error('Sign in to rotate your hub key.');
  const answer = await cloudRequest('/api/hub/key/rotate', token, { method: 'POST', body: { vid }, timeoutMs: KEY_FETCH_MS }, ctx);
  const body = isRecord(answer.json) ? answer.json : {};
  if (!answer.ok) {
    if (body.reason === 'online_app_only' && typeof body.error === 'string') throw new Error(body.error);
    throw new Error(`Could not rotate your hub key (HTTP ${answer.status}).`);
  }
  if (!nonEmptyString(body.key)) throw new Error('The server did not return a new hub key.');
  storeHubKey(vid, body.key);
  return { pushed: body.pushed === true };
}

/** A router agent's management key (stored copy unless `force`). Throws a sentence. */
export async function hubLiteMgmtKey(deviceId: string, ctx: HubContext = {}, force = false): Promise<string> {
  const vid = vidOf(ctx);
  if (!vid) throw new Error(NO_ACTIVE_VESSEL);
  if (!force) {
    const stored = readHubLiteKey(vid, deviceId);
    if (stored) return stored;
  }
  const token = await idTokenOf(ctx);
  if (!token) throw new Error('Sign in to manage this router.');
  const answer = await cloudRequest(
    withQuery('/api/hub-lite/mgmt-key', { vid, device: deviceId }),
    token,
    { timeoutMs: KEY_FETCH_MS },
    ctx,
  );
  if (!answer.ok) throw new Error(`Could not get this router's management key (HTTP ${answer.status}).`);
  const key = isRecord(answer.json) ? answer.json.key : undefined;
  if (!nonEmptyString(key)) throw new Error('The server did not return a management key.');
  storeHubLiteKey(vid, deviceId, key);
  return key;
}
