// One category of the vessel's Shelly sensors (shore power, batteries, flood, climate,
// switches): its title and a card per sensor of that role, re-read when the settings change.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { getDevices } from '../../../core/store/VehicleManager';
import { SENSOR_CATEGORIES, emptyCategoryText, sensorsOfCategory, type SensorCategory } from '../sensorCardModel';
import { SensorCard } from './SensorCard';

export interface SensorCategoryViewProps {
  category: SensorCategory;
}

export function SensorCategoryView({ category }: SensorCategoryViewProps) {
  const [sensors, setSensors] = useState(() => sensorsOfCategory(getDevices(), category));
  useEffect(() => {
    setSensors(sensorsOfCategory(getDevices(), category));
    return onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setSensors(sensorsOfCategory(getDevices(), category)));
  }, [category]);
  const info = SENSOR_CATEGORIES[category];
  return (
    <section aria-label={info.title}>
      <h2 style={{ color: info.colour }}>{info.title}</h2>
      {sensors.length === 0 ? (
        <p>{emptyCategoryText(category)}</p>
      ) : (
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(min(100%, 300px), 1fr))', gap: 16 }}>
          {sensors.map((d) => (
            <SensorCard key={d.id} device={d} />
          ))}
        </div>
      )}
    </section>
  );
}
