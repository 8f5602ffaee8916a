// The two background recorders the root frame mounts once: the voyage tracker, which steps
// the active voyage with every stored position and writes its chunks, and the underway
// track, which adds live fixes to the trip's track. Both run at mount and on every
// `settings_updated` (the position record is a vessel key written through the store).

import { useEffect } from 'react';

import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { readVehicleLocation, type VesselPosition } from '../../core/store/vehicleLocation';
import { queueChunkWrites, VOYAGE_UPDATED } from './voyageCloud';
import { readActiveVoyage, stepVoyage, writeActiveVoyage } from './voyageState';
import { appendTripTrack, currentTrip } from './trip';
import { navigationEnvironment } from '../navigationEnvironment';

/** Positions typed in or left from this device's own fallback do not draw the track. */
export const isLiveSource = (pos: Pick<VesselPosition, 'src'> | null): boolean => !!pos && pos.src !== 'manual' && pos.src !== 'device';

/** One step of the voyage recorder; answers the chunk writes it queued (settled when they are). */
export function stepVoyageTracker(): Promise<void> | null {
  const s = readActiveVoyage();
  if (!s) return null;
  const active = getActiveVehicleId();
  if (s.vid !== '' && s.vid !== active) return null;
  const pos = readVehicleLocation();
  if (!pos) return null;
  const { clock, cloud } = navigationEnvironment().voyages;
  const step = stepVoyage(s, { ts: pos.ts, lat: pos.lat, lon: pos.lon }, clock.now());
  if (!step) return null;
  writeActiveVoyage(step.state);
  raiseWindowEvent(VOYAGE_UPDATED);
  if (step.writes.length === 0) return null;
  return queueChunkWrites(s.vid || active, s.id, step.writes, step.state.chunkIndex, cloud);
}

/** One step of the trip track; answers whether a point was added. */
export function stepUnderwayTrack(): boolean {
  const trip = currentTrip();
  if (!trip || trip.vid !== getActiveVehicleId()) return false;
  const pos = readVehicleLocation();
  if (!isLiveSource(pos)) return false;
  return appendTripTrack(trip, { ts: pos!.ts, lat: pos!.lat, lon: pos!.lon });
}

function useOnSettings(step: () => unknown): void {
  useEffect(() => {
    step();
    return onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => void step());
    // The step reads everything it needs at each run.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function useVoyageTracker(): void {
  useOnSettings(stepVoyageTracker);
}

export function useUnderwayTrack(): void {
  useOnSettings(stepUnderwayTrack);
}
