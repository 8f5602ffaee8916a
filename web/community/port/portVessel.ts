// The vessel Home Port works for: the active vessel, and what kind of vessel it is. The
// shared demo vessel makes no requests, and a facility record in the local list is a
// marina's own account, not a boat.

import { DEMO_VEHICLE_ID } from '../../core/store/demoAccount';
import { isFacilityVehicle } from '../../core/store/VehicleManager';
import { readActiveVessel } from '../base/activeVessel';

export interface PortVessel {
  /** '' when no vessel is active. */
  vid: string;
  name: string;
  demo: boolean;
  /** The local record of `vid` is a facility record. */
  facility: boolean;
}

/** A vessel id that is set, not the demo vessel and not a facility record in `lt_vehicles`. */
export function isRealVessel(vid: string | null | undefined): vid is string {
  return !!vid && vid !== DEMO_VEHICLE_ID && !isFacilityVehicle(vid);
}

export function readPortVessel(): PortVessel {
  const { vid, name } = readActiveVessel();
  return {
    vid,
    // Storage is not typed: a name that is not text is shown as none.
    name: typeof name === 'string' ? name : '',
    demo: vid === DEMO_VEHICLE_ID,
    facility: vid !== '' && isFacilityVehicle(vid),
  };
}
