// The vessel switcher of the screens that work on one vessel at a time (Trips, Trip
// Settings): the local vessels by name, the active one chosen; choosing another makes it the
// active vessel, and the screen follows through `settings_updated` like every other reader.

import { useEffect, useState } from 'react';

import { isTripPlannerBuild } from '../../shell/index';
import { getActiveVehicleId, getVehiclesMap, switchVehicle } from '../store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { menuVessels, vesselIcon, type MenuVessel } from './vesselMenu';

const readVessels = (): MenuVessel[] => menuVessels(getVehiclesMap(), getActiveVehicleId());

export function VesselSwitcher() {
  const [vessels, setVessels] = useState<MenuVessel[]>(readVessels);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVessels(readVessels())), []);
  // The stand-alone planner has no vessels to switch between.
  if (isTripPlannerBuild() || vessels.length === 0) return null;
  const active = vessels.find((v) => v.active);
  return (
    <label className="form-label">
      Vessel{' '}
      <select
        className="form-input"
        aria-label="Vessel"
        value={active?.id ?? ''}
        disabled={vessels.length === 1 && !!active}
        onChange={(e) => {
          if (e.target.value && e.target.value !== active?.id) switchVehicle(e.target.value);
        }}
      >
        {!active && <option value="">Select vessel</option>}
        {vessels.map((v) => (
          <option key={v.id} value={v.id}>
            {`${vesselIcon(v.type)} ${v.name}`}
          </option>
        ))}
      </select>
    </label>
  );
}
