// The calls behind what is shared with the user and the people map: the boats listed near
// a point (nearby discovery) and ending a public position link.

import { isPlainObject } from '../../core/base/guards';
import { parseNearbyBoats, type NearbyBoat } from './nearby';
import { communityCall, q, type CallSentences } from '../api/request';
import { CLOUD_UNREACHABLE_TEXTS } from '../../core/cloud/unreachable';

const SHARE_WORDS: CallSentences = Object.freeze({
  noToken: 'not signed in',
  refused: (status: number) => `HTTP ${status}`,
  network: CLOUD_UNREACHABLE_TEXTS.callReason,
});

/**
 * The boats listed within `miles` of a point. This sends the vessel's position, which is
 * why the people map is its only caller. Signed out and on any failure: an empty list.
 */
export async function fetchNearbyBoats(lat: number, lon: number, miles: number): Promise<NearbyBoat[]> {
  const path = `/api/location/discovery/nearby?lat=${q(String(lat))}&lon=${q(String(lon))}&miles=${q(String(miles))}`;
  const answer = await communityCall(path, {}, SHARE_WORDS);
  if (!answer.ok || !isPlainObject(answer.json)) return [];
  return parseNearbyBoats(answer.json.boats);
}

export type RevokeOutcome = { revoked: true } | { revoked: false; error: string };

/** Ends a public link; `revoked` is the service's own word for it. */
export async function revokePublicLink(vid: string, token: string): Promise<RevokeOutcome> {
  if (!vid || !token) return { revoked: false, error: 'missing vid or token' };
  const answer = await communityCall('/api/location/share/revoke', { method: 'POST', body: { vid, token } }, SHARE_WORDS);
  if (!answer.ok) return { revoked: false, error: answer.error };
  const revoked = isPlainObject(answer.json) && Boolean(answer.json.revoked);
  return revoked ? { revoked: true } : { revoked: false, error: '' };
}
