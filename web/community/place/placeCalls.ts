// The calls a vessel makes inside a marina or a dock, through the marina service's one call
// (`docksApi`): the board, RSVPs, slips, docks, arrival announcements, the place's position,
// alarm sharing and leaving. Each answers the service's answer as a value; the screens word
// the failures. `vid` is sent only when a vessel is active.

import { docksApi, type DocksAnswer } from '../../core/cloud/docksApi';
import type { PlaceKind } from './board';
import { communityEnvironment } from '../communityEnvironment';

function options() {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

const post = (path: string, body: Record<string, unknown>): Promise<DocksAnswer> => {
  const sent = { ...body };
  if (!sent.vid) delete sent.vid;
  return docksApi(path, { method: 'POST', body: sent }, options());
};

const placeField = (kind: PlaceKind, id: string) => (kind === 'marina' ? { marinaId: id } : { dockId: id });

export interface PlaceRef {
  kind: PlaceKind;
  id: string;
}

export const writePost = (vid: string, place: PlaceRef, kind: 'post' | 'notice', body: string) =>
  post('post', { vid, placeKind: place.kind, kind, body, ...placeField(place.kind, place.id) });

export const removePost = (vid: string, place: PlaceRef, postId: string) =>
  post('post-remove', { vid, placeKind: place.kind, postId, ...placeField(place.kind, place.id) });

export const setRsvp = (vid: string, marinaId: string, eventId: string, headcount: number) =>
  post('events/rsvp', { vid, marinaId, eventId, headcount });

export const setSlip = (vid: string, dockId: string, vehicleId: string, slip: string) => post('slip', { vid, dockId, vehicleId, slip });

export const startDock = (vid: string, marinaId: string, dockLabel: string) => post('create', { vid, marinaId, dockLabel });

export const joinDock = (vid: string, code: string) => post('join', { vid, code });

export const dockCode = (vid: string, dockId: string) => post('invite', { vid, dockId });

export const emptyDocks = (vid: string, marinaId: string) =>
  docksApi('marinas/empty-docks', { qs: { vid: vid || undefined, marinaId } }, options());

export const restartDock = (vid: string, dockId: string) => post('restart', { vid, dockId });

export const announce = (vid: string, place: PlaceRef, on: boolean) =>
  post('announce', { vid, placeKind: place.kind, on, ...placeField(place.kind, place.id) });

/** Boats within this distance of the place's position count as there. */
export const PLACE_RADIUS_M = 400;

export const locatePlace = (vid: string, place: PlaceRef, lat: number, lon: number) =>
  post('locate', { vid, placeKind: place.kind, lat, lon, radiusM: PLACE_RADIUS_M, ...placeField(place.kind, place.id) });

export const grantMarinaWatch = (vid: string, marinaId: string, categories: readonly string[], shareDeviceHealth?: boolean) =>
  post('watch/grant', { vid, marinaId, categories: [...categories], ...(shareDeviceHealth === undefined ? {} : { shareDeviceHealth }) });

export const revokeMarinaWatch = (vid: string, marinaId: string) => post('watch/revoke', { vid, marinaId });

export const leavePlace = (vid: string, place: PlaceRef) =>
  place.kind === 'marina' ? post('marinas/leave', { vid, marinaId: place.id }) : post('leave', { vid, dockId: place.id });
