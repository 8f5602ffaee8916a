// The flood sources of the vessel's devices besides the native "flood-alarm" event (which the
// flood watch hears itself): a Shelly sensor's status read from the device that says flood
// (the `shelly_status` announcement the genuine local events make), and the event simulator's
// stand-in reading of the demo flood sensor. Each hands its report to the flood watch; a
// report while the vessel's flood is open only joins it. A reading reports when it turns wet
// (a sensor that stays wet does not alarm again at every read); the simulator's flood ends
// with its stand-in, as it began with it. Plain listeners, started with the flood watch.

import type { FloodReport } from '../../core/alarm/index';
import { DEMO_FLOOD_ID } from '../../core/store/demoDevices';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { isPlainObject } from '../../core/base/guards';
import { floodWet } from './sensorCardModel';
import { shellyStatusFromReport } from './shellyReadings';
import { demoReading } from '../shared/demoOverrides';
import { devicesEnvironment } from '../devicesEnvironment';

export const SIMULATOR_FLOOD_SOURCE = 'simulator';
export const shellyFloodSource = (shellyId: string): string => `shelly:${shellyId}`;
/** Sensors whose last wet state is remembered (a vessel has far fewer). */
const MAX_SENSORS = 64;

export interface FloodSourceSink {
  report(report: FloodReport): unknown;
  endSource(vid: string, source: string): void;
}

export interface FloodSourceDeps {
  devices?: () => readonly DeviceRecord[];
  activeVid?: () => string;
}

const floodSensorOf = (devices: readonly DeviceRecord[], shellyId: string) =>
  devices.find((d) => d.type === 'shelly_sensor' && d.enabled !== false && d.shellyDeviceId === shellyId) ?? null;

/** Starts the listeners; answers the function that stops them. */
export function startFloodSources(sink: FloodSourceSink, deps: FloodSourceDeps = {}): () => void {
  const devices = deps.devices ?? getDevices;
  const activeVid = deps.activeVid ?? getActiveVehicleId;
  const wet = new Map<string, boolean>();

  const onStatus = (detail: unknown) => {
    if (!isPlainObject(detail) || typeof detail.deviceId !== 'string' || !isPlainObject(detail.status)) return;
    const shellyId = detail.deviceId;
    const record = floodSensorOf(devices(), shellyId);
    if (!record) return;
    const now = floodWet(detail.status as Record<string, unknown>);
    if (now === null) return;
    const before = wet.get(shellyId) ?? false;
    wet.delete(shellyId);
    if (wet.size >= MAX_SENSORS) wet.delete(wet.keys().next().value as string);
    wet.set(shellyId, now);
    if (now && !before) sink.report({ vid: activeVid(), source: shellyFloodSource(shellyId), deviceId: record.id });
  };

  // The simulator's flood: the demo sensor's stand-in says flood while it lasts.
  let simulated = false;
  let simVid = '';
  let timer: ReturnType<ReturnType<typeof devicesEnvironment>['valves']['clock']['setTimeout']> | null = null;
  const clock = () => devicesEnvironment().valves.clock;
  const readSim = () => {
    if (timer !== null) clock().clearTimeout(timer);
    timer = null;
    const onVessel = devices().some((d) => d.id === DEMO_FLOOD_ID);
    const r = demoReading(DEMO_FLOOD_ID, clock().now());
    const now = onVessel && r.simulated && floodWet(shellyStatusFromReport('Flood Sensor', r.doc)) === true;
    if (now && !simulated) {
      simVid = activeVid();
      sink.report({ vid: simVid, source: SIMULATOR_FLOOD_SOURCE, deviceId: DEMO_FLOOD_ID });
    } else if (!now && simulated) {
      sink.endSource(simVid, SIMULATOR_FLOOD_SOURCE);
    }
    simulated = now;
    if (now && r.until !== null) timer = clock().setTimeout(readSim, Math.max(0, r.until - clock().now()));
  };

  const stops = [onWindowEvent(WINDOW_EVENTS.shellyStatus, onStatus), onWindowEvent(WINDOW_EVENTS.demoSim, readSim)];
  readSim();
  return () => {
    stops.forEach((s) => s());
    if (timer !== null) clock().clearTimeout(timer);
    timer = null;
    wet.clear();
  };
}
