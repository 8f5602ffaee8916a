// The vessel's social calls: its profile, whether and how far it is listed, its photo, its
// card as another vessel sees it, and its private pairing code. Each answers a result.

import {
  parsePairingCode,
  parseVesselCard,
  parseVesselProfile,
  type PairingCode,
  type RadiusMiles,
  type VesselCard,
  type VesselProfile,
  type Visibility,
} from './profileRecords';
import { PHOTO_MAX_BYTES, PHOTO_TOO_LARGE } from './photoResize';
import { communityCall, q, REQUEST_WORDS, type CallSentences } from '../api/request';
import type { Outcome } from '../../core/base/result';

export type { Outcome };
export type WithOutcome<T extends object> = Outcome<T, { unreachable?: boolean }>;

const SAVE_WORDS: CallSentences = { ...REQUEST_WORDS, refused: (status) => `Save failed (${status})` };
const UPLOAD_WORDS: CallSentences = { ...REQUEST_WORDS, refused: (status) => `Upload failed (${status})` };

/** Any failure to read gives the record with every default. */
export async function fetchVesselProfile(vid: string): Promise<VesselProfile> {
  if (!vid) return parseVesselProfile(null);
  const answer = await communityCall(`/api/vessel/profile?vid=${q(vid)}`, {}, REQUEST_WORDS);
  return parseVesselProfile(answer.ok ? answer.json : null);
}

export type VesselProfileFields = Partial<Omit<VesselProfile, 'hasPhoto' | 'visibility' | 'radiusMiles' | 'allowDm'>>;

export async function saveVesselProfile(vid: string, fields: VesselProfileFields): Promise<Outcome> {
  const answer = await communityCall('/api/vessel/profile', { method: 'POST', body: { vid, ...fields } }, SAVE_WORDS);
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}

/** Lists the vessel or takes it off every map; making it private sends neither distance nor visibility. */
export async function setDiscovery(vid: string, visibility: Visibility, radiusMiles: RadiusMiles): Promise<Outcome> {
  const body =
    visibility === 'private' ? { vid, discoverable: false } : { vid, discoverable: true, visibility, radiusMiles };
  const answer = await communityCall('/api/location/discovery/opt-in', { method: 'POST', body }, REQUEST_WORDS);
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}

export const PHOTO_UPLOAD_FAILED = 'Could not upload that image.';

/** Uploads an already resized JPEG. */
export async function uploadVesselPhoto(vid: string, jpeg: Blob): Promise<Outcome> {
  if (jpeg.size > PHOTO_MAX_BYTES) return { ok: false, error: PHOTO_TOO_LARGE };
  const answer = await communityCall(
    `/api/vessel/photo?vid=${q(vid)}`,
    { method: 'POST', binaryBody: { data: jpeg, contentType: 'image/jpeg' } },
    { ...UPLOAD_WORDS, network: PHOTO_UPLOAD_FAILED },
  );
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}

/** The vessel's card as the viewing vessel sees it; null on any failure. */
export async function fetchVesselCard(vid: string, asVid: string): Promise<VesselCard | null> {
  if (!vid || !asVid) return null;
  const answer = await communityCall(`/api/vessel/card?vid=${q(vid)}&as=${q(asVid)}`, {}, REQUEST_WORDS);
  return answer.ok ? parseVesselCard(answer.json) : null;
}

/** The vessel's photo as the viewing vessel sees it; null on any failure. */
export async function fetchVesselPhoto(vid: string, asVid: string): Promise<Blob | null> {
  if (!vid || !asVid) return null;
  const answer = await communityCall(`/api/vessel/photo?vid=${q(vid)}&as=${q(asVid)}`, { answerAs: 'blob' }, REQUEST_WORDS);
  return answer.ok && answer.blob ? answer.blob : null;
}

export async function requestVesselPairingCode(vid: string, rotate: boolean): Promise<WithOutcome<PairingCode>> {
  const answer = await communityCall('/api/friends/pairing-code', { method: 'POST', body: { vid, rotate } }, REQUEST_WORDS);
  return answer.ok ? { ok: true, ...parsePairingCode(answer.json) } : { ok: false, error: answer.error };
}

/** Records whether this user takes direct messages from friends' crews on this vessel. */
export async function saveDmOptIn(vid: string, allowDm: boolean): Promise<Outcome> {
  const answer = await communityCall('/api/messaging/dm-opt-in', { method: 'POST', body: { vid, allowDm } }, REQUEST_WORDS);
  return answer.ok ? { ok: true } : { ok: false, error: answer.error };
}
