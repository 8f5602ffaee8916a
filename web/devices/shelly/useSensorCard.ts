// A sensor card's live state (sensorCard.ts has the rules) with the page's services: the
// sensor card section of the devices environment (sensorEnvironment.ts has its defaults).
// Tests replace parts through `setDevicesEnvironment({ sensorCard })`.

import { useEffect, useMemo, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, type DeviceRecord } from '../../core/store/VehicleManager';
import { isDemoDeviceId } from '../../core/store/demoDevices';
import { devicesEnvironment } from '../devicesEnvironment';
import { EMPTY_CARD, demoCardState, startSensorCard, type SensorCardControl, type SensorCardState } from './sensorCard';
import { useDemoReading } from '../shared/useDemoReading';

export interface UseSensorCardResult {
  state: SensorCardState;
  hosts: readonly string[];
  readNow(): void;
  setSwitch(on: boolean): void;
}

export function useSensorCard(record: DeviceRecord): UseSensorCardResult {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [state, setState] = useState<SensorCardState>(EMPTY_CARD);
  const control = useRef<SensorCardControl | null>(null);
  const [hosts, setHosts] = useState<readonly string[]>([]);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);

  const { id, shellyDeviceId, localIp, mdnsHost, enabled, batteryPowered, role, switchChannel } = record;
  // A demo device reads its demo reading and is never dialled.
  const demoId = isDemoDeviceId(id) ? id : null;
  const demo = useDemoReading(demoId);
  const demoState = useMemo(() => demoCardState({ role } as DeviceRecord, demo), [role, demo]);
  useEffect(() => {
    setState(EMPTY_CARD);
    if (demoId !== null) return;
    const c = startSensorCard(record, vid, devicesEnvironment().sensorCard, setState);
    control.current = c;
    setHosts(c.hosts);
    return () => {
      c.stop();
      if (control.current === c) control.current = null;
    };
    // The card restarts when a field it reads changes, not when the list is re-read.
  }, [id, shellyDeviceId, localIp, mdnsHost, enabled, batteryPowered, role, switchChannel, vid, demoId]);

  return {
    state: demoId !== null ? demoState : state,
    hosts,
    readNow: () => void control.current?.readNow(),
    setSwitch: (on) => void control.current?.setSwitch(on),
  };
}
