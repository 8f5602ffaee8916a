// The vessel the community screens speak for: the active vessel, whether it is one of this
// device's own vessels, and its name, read again whenever the settings change.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, getVehiclesMap } from '../../core/store/VehicleManager';

export interface ActiveVessel {
  vid: string;
  /** Among this device's own vessels. */
  local: boolean;
  name: string;
}

export function readActiveVessel(): ActiveVessel {
  const vid = getActiveVehicleId();
  const record = vid ? getVehiclesMap()[vid] : undefined;
  return { vid, local: !!record, name: record?.config.lt_vessel_name ?? '' };
}

export function useActiveVessel(): ActiveVessel {
  const [active, setActive] = useState(readActiveVessel);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setActive(readActiveVessel())), []);
  return active;
}
