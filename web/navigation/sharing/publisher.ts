// The live-position publisher the root frame mounts once: while the active vessel's position
// is published (its status page shows it, or this device shares it until a time still
// ahead), each new position is sent once, one publish at a time; a failure is dropped and
// the next new position tries again. A share that starts publishes at once (starting one
// raises settings_updated).

import { useEffect } from 'react';

import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { isShareUntilActive, publishLivePosition, statusPagePublishesLocation } from './locationShare';
import { navigationEnvironment } from '../navigationEnvironment';

export class LocationSharePublisher {
  private lastKey = '';
  private chain: Promise<void> = Promise.resolve();

  /** Publishes the stored position when it is new and shared; answers the publish queued, if any. */
  evaluate(): Promise<void> | null {
    const vid = getActiveVehicleId();
    if (!vid) return null;
    const { clock, cloud } = navigationEnvironment().voyages;
    if (!statusPagePublishesLocation(vid) && !isShareUntilActive(clock.now())) {
      // A share that starts later publishes the position it finds, even one sent before.
      this.lastKey = '';
      return null;
    }
    const pos = readVehicleLocation();
    if (!pos) return null;
    const key = [vid, pos.ts, pos.lat, pos.lon].join('|');
    if (key === this.lastKey) return null;
    this.lastKey = key;
    this.chain = this.chain.then(async () => {
      try {
        if (await publishLivePosition(vid, pos.lat, pos.lon, pos.ts, cloud)) raiseWindowEvent(WINDOW_EVENTS.locationSharePublished);
      } catch {
        // Dropped: the next new position is published again.
      }
    });
    return this.chain;
  }
}

export function useLocationSharePublisher(): void {
  useEffect(() => {
    const publisher = new LocationSharePublisher();
    void publisher.evaluate();
    return onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => void publisher.evaluate());
  }, []);
}
