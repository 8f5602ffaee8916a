// A sensor card's live readings (see shellyReader.ts for the rules): the reader starts when
// the card mounts, follows the active vessel and the record's address, and stops on
// unmount, after which late answers are dropped.

import { useEffect, useMemo, useState } from 'react';

import { isDemoDeviceId } from '../../core/store/demoDevices';
import { getActiveVehicleId, type DeviceRecord } from '../../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { devicesEnvironment } from '../devicesEnvironment';
import { NO_READINGS, SHELLY_READ_INTERVAL_MS, startShellyReader, type ShellyReadings } from './shellyReader';
import { shellyStatusFromReport } from './shellyReadings';
import { useDemoReading } from '../shared/useDemoReading';

export function useShellyReadings(
  record: DeviceRecord | null | undefined,
  intervalMs: number = SHELLY_READ_INTERVAL_MS,
): ShellyReadings {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [state, setState] = useState<ShellyReadings>(NO_READINGS);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);

  const id = record?.id;
  const shellyId = record?.shellyDeviceId;
  const localIp = record?.localIp;
  const enabled = record?.enabled;
  const battery = record?.batteryPowered;
  const role = record?.role;
  // A demo device reads its demo reading and is never dialled.
  const demoId = isDemoDeviceId(id) ? (id as string) : null;
  const demo = useDemoReading(demoId);
  const demoState = useMemo<ShellyReadings>(
    () => (demo.doc ? { data: shellyStatusFromReport(String(role ?? ''), demo.doc), source: 'cloud', at: demo.at } : NO_READINGS),
    [demo, role],
  );
  useEffect(() => {
    setState(NO_READINGS);
    if (!record || demoId !== null) return undefined;
    return startShellyReader(record, vid, intervalMs, devicesEnvironment().shellyReader, setState);
    // The reader depends on these fields of the record, not on the record object itself,
    // which the card may rebuild on every draw.
  }, [id, shellyId, localIp, enabled, battery, role, vid, intervalMs, demoId]);

  return demoId !== null ? demoState : state;
}
