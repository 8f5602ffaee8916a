// The demo vessel's devices: a LinkTap valve behind the demo gateway and the Shelly sensors
// the event simulator makes report (flood, shore power, both batteries, cabin and reefer
// climate), with the quiet readings they show while nothing is simulated. None of them
// exists anywhere: their cards read these readings (or the simulator's stand-in for a
// while) and never dial a device, the gateway or a hub.

import type { DeviceRecord } from './deviceRecord';

/** The LinkTap gateway id of the demo vessel; the demo valve's readings are kept under it. */
export const DEMO_GATEWAY_ID = 'demo-taplinker';
export const DEMO_VALVE_ID = 'demo-valve';
export const DEMO_FLOOD_ID = 'demo-flood';

export const DEMO_DEVICES: readonly DeviceRecord[] = Object.freeze([
  { id: DEMO_VALVE_ID, name: 'Fresh-water valve', type: 'linktap_valve', role: 'Valve' },
  { id: DEMO_FLOOD_ID, name: 'Bilge flood sensor', type: 'shelly_sensor', role: 'Flood Sensor', batteryPowered: true },
  { id: 'demo-shore', name: 'Shore power', type: 'shelly_sensor', role: 'High Power Sensor' },
  { id: 'demo-house-batt', name: 'House battery', type: 'shelly_sensor', role: 'Low Power Sensor' },
  { id: 'demo-engine-batt', name: 'Engine battery', type: 'shelly_sensor', role: 'Low Power Sensor' },
  { id: 'demo-climate', name: 'Cabin', type: 'shelly_sensor', role: 'Environmental Sensor', batteryPowered: true },
  { id: 'demo-fridge', name: 'Reefer', type: 'shelly_sensor', role: 'Environmental Sensor', batteryPowered: true },
] satisfies DeviceRecord[]);

/** What each demo device reports while the simulator says nothing (report documents: texts). */
export const DEMO_QUIET_READINGS: Readonly<Record<string, Readonly<Record<string, string>>>> = Object.freeze({
  [DEMO_GATEWAY_ID]: { watering: '0', flow: '0', rf: '1', battery: '100', signal: '90' },
  [DEMO_FLOOD_ID]: { event: 'flood.alarm inactive', batt: '100' },
  'demo-shore': { v: '121', vraw: '121' },
  'demo-house-batt': { v: '12.8', vraw: '12.8' },
  'demo-engine-batt': { v: '12.7', vraw: '12.7' },
  'demo-climate': { tC: '19', rh: '55', batt: '100' },
  'demo-fridge': { tC: '3', rh: '60', batt: '100' },
});

const DEMO_IDS: ReadonlySet<string> = new Set([DEMO_GATEWAY_ID, ...DEMO_DEVICES.map((d) => d.id)]);

/** Whether `id` names one of the demo vessel's made-up devices (the gateway included). */
export const isDemoDeviceId = (id: unknown): boolean => typeof id === 'string' && DEMO_IDS.has(id);

/** The demo vessel's device list and gateway as its configuration keys hold them. */
export function demoDeviceConfig(): { lt_devices: string; lt_gateway_id: string } {
  return { lt_devices: JSON.stringify(DEMO_DEVICES), lt_gateway_id: DEMO_GATEWAY_ID };
}
