// The person's social calls, for a user without a vessel of their own: the profile in their
// user document (name in messages, direct messages, photo), its changes, the photo and the
// person pairing code.

import { cloudGetDoc } from '../../core/cloud/cloudRead';
import { communityEnvironment } from '../communityEnvironment';
import { PHOTO_MAX_BYTES, PHOTO_TOO_LARGE } from './photoResize';
import {
  EMPTY_PERSON_PROFILE,
  parsePairingCode,
  parsePersonProfile,
  personNameToSend,
  type PairingCode,
  type PersonProfile,
} from './profileRecords';
import { communityCall, q, REQUEST_WORDS } from '../api/request';
import type { Outcome, WithOutcome } from './vesselCalls';

export const COULD_NOT_SAVE = 'Could not save.';

/** Signed out or on any failure: empty name, direct messages off, no photo. */
export async function fetchPersonProfile(uid: string): Promise<PersonProfile> {
  if (!uid) return { ...EMPTY_PERSON_PROFILE };
  const env = communityEnvironment();
  try {
    const snap = await cloudGetDoc(`users/${uid}`, { fetchFn: env.fetchFn, getIdToken: env.getIdToken });
    return parsePersonProfile(snap.exists() ? snap.data() : null);
  } catch {
    return { ...EMPTY_PERSON_PROFILE };
  }
}

export async function savePersonProfile(change: { messagingName?: string; socialAllowDm?: boolean }): Promise<Outcome> {
  const body: Record<string, unknown> = {};
  if (change.messagingName !== undefined) body.messagingName = personNameToSend(change.messagingName);
  if (change.socialAllowDm !== undefined) body.socialAllowDm = change.socialAllowDm === true;
  if (Object.keys(body).length === 0) return { ok: false, error: COULD_NOT_SAVE };
  const answer = await communityCall('/api/me', { method: 'PATCH', body }, { ...REQUEST_WORDS, network: COULD_NOT_SAVE });
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}

export async function requestPersonPairingCode(rotate: boolean): Promise<WithOutcome<PairingCode>> {
  const answer = await communityCall('/api/person/pairing-code', { method: 'POST', body: { rotate } }, REQUEST_WORDS);
  return answer.ok ? { ok: true, ...parsePairingCode(answer.json) } : { ok: false, error: answer.error };
}

export async function uploadPersonPhoto(image: Blob): Promise<Outcome> {
  if (image.size > PHOTO_MAX_BYTES) return { ok: false, error: PHOTO_TOO_LARGE };
  const answer = await communityCall(
    '/api/person/photo',
    { method: 'POST', binaryBody: { data: image, contentType: image.type || 'image/jpeg' } },
    REQUEST_WORDS,
  );
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}

/** The person's photo; null on any failure (strangers are refused by the cloud). */
export async function fetchPersonPhoto(uid: string): Promise<Blob | null> {
  if (!uid) return null;
  const answer = await communityCall(`/api/person/photo?uid=${q(uid)}`, { answerAs: 'blob' }, REQUEST_WORDS);
  return answer.ok && answer.blob ? answer.blob : null;
}
