// The Underway screen's rules and sentences, apart from the component: when the feed counts
// as stale, what the chip says, and the texts that depend on whether this device is the
// vessel's GPS.

import type { VesselPosition } from '../../core/store/vehicleLocation';
import { isLiveSource } from './tracker';

/** With the hub's watch lease held the hub reports often, so a fix goes stale sooner. */
export const UNDERWAY_STALE_LEASE_MS = 10 * 60_000;
export const UNDERWAY_STALE_MS = 12 * 60_000;
export const END_TRIP_CONFIRM_MS = 4_000;
export const UNDERWAY_MAP_ZOOM = 15;
export const UNDERWAY_TRACK_COLOR = '#38bdf8';

export const OTHER_VESSEL_TEXT = 'This trip belongs to another vessel — its track pauses while you are looking at this one.';
export const START_NOTE = 'Recorded as a voyage — it appears in Voyage history when you end the trip.';
export const NOT_RECORDED_FOOTER = 'Not recorded as a voyage — the track stays on this device only';

export function isUnderwayStale(pos: Pick<VesselPosition, 'src' | 'ts'> | null, now: number, leaseActive: boolean): boolean {
  if (!pos || !isLiveSource(pos)) return true;
  return now - pos.ts > (leaseActive ? UNDERWAY_STALE_LEASE_MS : UNDERWAY_STALE_MS);
}

export function underwayChip(hasTrip: boolean, stale: boolean): { text: string; cls: string } {
  if (!hasTrip) return { text: 'Off', cls: 'off' };
  return stale ? { text: 'No GPS fix', cls: 'warn' } : { text: 'Trip active', cls: 'good' };
}

export const capitalised = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

export function staleText(deviceIsGps: boolean): string {
  return '⚠️ No recent fix — ' + (deviceIsGps ? 'keep the app open with the screen on: this device is the vessel’s GPS.' : 'check the GPS source.');
}

export function underwayFooter(hasVoyage: boolean, deviceIsGps: boolean, wording: string): string {
  return (hasVoyage ? '● Recording as a voyage' : NOT_RECORDED_FOOTER) + (deviceIsGps ? ` · 📱 ${capitalised(wording)} is the vessel's GPS — keep this screen open` : '');
}

export function underwayIntro(deviceIsGps: boolean, wording: string): string {
  return (
    'Underway Mode keeps this screen on, so the app stays in the foreground' +
    (deviceIsGps ? ` and ${wording} keeps reporting as the vessel's GPS` : ' and the vessel’s position keeps updating') +
    '. The trip stays active — and says so at the top of every page — until you end it.'
  );
}
