// The Vessel view's sensor sections, made of the devices' sensor screens: Power (batteries,
// shore power, and the switches when the vessel has one), Flood and Climate.
import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { getDevices } from '../../core/store/VehicleManager';
import { SensorCategoryView } from '../../devices/screens';

const hasSwitch = () => getDevices().some((d) => d.type === 'shelly_sensor' && d.role === 'Switch');

export function PowerSection() {
  const [switches, setSwitches] = useState(hasSwitch);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setSwitches(hasSwitch())), []);
  return (
    <>
      <SensorCategoryView category="batteries" />
      <SensorCategoryView category="shore_power" />
      {switches && <SensorCategoryView category="switches" />}
    </>
  );
}

export const FloodSection = () => <SensorCategoryView category="flood" />;
export const ClimateSection = () => <SensorCategoryView category="environment" />;
