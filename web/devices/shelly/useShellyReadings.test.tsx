// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import type { ShellyReadings } from './shellyReader';
import { useShellyReadings } from './useShellyReadings';
import { cleanup, flush, mountRoot, remount } from '../../core/base/testing/dom';
import { setDevicesEnvironment } from '../devicesEnvironment';

let clock: ManualClock;
let reads: string[];
let reportPaths: string[];
let restore: () => void;
let root: Root;
let shown: ShellyReadings[];
let storage: MemoryStorage;

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  clock = createManualClock(5_000);
  reads = [];
  reportPaths = [];
  shown = [];
  restore = setDevicesEnvironment({
    shellyReader: {
      clock,
      canDialLan: () => true,
      readLocal: async (ip) => {
        reads.push(ip);
        return { 'switch:0': { output: true, apower: 4 } };
      },
      fetchCloud: async () => ({ ok: false, json: async () => ({}) }),
      subscribeReport: (path) => {
        reportPaths.push(path);
        return () => {};
      },
    },
  });
  ({ root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

function Card({ record }: { record: DeviceRecord }) {
  shown.push(useShellyReadings(record));
  return null;
}

const record = (localIp: string): DeviceRecord => ({ id: 'mgt_sh_9', name: 'Pump', type: 'shelly_sensor', role: 'Switch', shellyDeviceId: 'shellyplus1-9', localIp });

describe('useShellyReadings', () => {
  it('follows the record’s address and the active vessel, not each new record object, and stops on unmount', async () => {
    await act(async () => root.render(<Card record={record('192.168.1.60')} />));
    await flush();
    expect(shown.at(-1)).toEqual({ data: { 'switch:0': { output: true, apower: 4 } }, source: 'local', at: 5_000 });

    await act(async () => root.render(<Card record={record('192.168.1.60')} />));
    await flush();
    expect(reads).toEqual(['192.168.1.60']);

    await act(async () => root.render(<Card record={record('192.168.1.61')} />));
    await flush();
    expect(reads).toEqual(['192.168.1.60', '192.168.1.61']);

    storage.setItem('lt_active_vehicle_id', 'v_other');
    await act(async () => announceSettingsUpdated({ fromSync: true }));
    await flush();
    expect(reportPaths).toEqual([
      'vehicles/v_boat/sensorState/shellyplus1-9',
      'vehicles/v_boat/sensorState/shellyplus1-9',
      'vehicles/v_other/sensorState/shellyplus1-9',
    ]);

    root = remount();
    expect(clock.pending()).toEqual([]);
  });
});
