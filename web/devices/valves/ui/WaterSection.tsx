// The Water screen: one valve card per LinkTap valve of the active vessel.

import { useEffect, useState } from 'react';

import { getDevices, type DeviceRecord } from '../../../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { ValveCard } from './ValveCard';
import { valveKeyOf } from '../valveConstants';

export const WATER_TITLE = 'Fresh Water Systems';
export const NO_VALVES_TEXT = 'No Fresh Water LinkTap devices configured.';

const valvesOf = (devices: readonly DeviceRecord[]) => devices.filter((d) => d.type === 'linktap_valve');

export function WaterSection() {
  const [valves, setValves] = useState(() => valvesOf(getDevices()));
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setValves(valvesOf(getDevices()))), []);
  return (
    <section aria-label={WATER_TITLE}>
      <h2>{WATER_TITLE}</h2>
      {valves.length === 0 ? (
        <p>{NO_VALVES_TEXT}</p>
      ) : (
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(min(100%, 380px), 1fr))', gap: 16 }}>
          {valves.map((d) => (
            <ValveCard key={`${d.id}:${valveKeyOf(d)}`} device={d} />
          ))}
        </div>
      )}
    </section>
  );
}
