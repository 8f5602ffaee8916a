// What the device code needs from the page around it, behind one seam with a section per
// concern: the valves, the LoRaWAN sensors, the Add Shelly Device wizard, Settings → Devices,
// and the sensor cards' reader and card. Each section's services and their platform defaults
// are described in its own file; tests replace parts of sections through
// `setDevicesEnvironment` instead of reaching into the modules that use them.

import { createSectionedSeam, type SectionedSeam, type SectionsPatch } from '../shell/index';
import { platformLoraEnvironment, type LoraEnvironment } from './lora/loraEnvironment';
import { platformDeviceSettingsEnvironment, type DeviceSettingsEnvironment } from './settings/deviceSettingsEnvironment';
import type { SensorCardDeps } from './shelly/sensorCard';
import { platformSensorCard, platformShellyReader } from './shelly/sensorEnvironment';
import type { ShellyReaderDeps } from './shelly/shellyReader';
import { platformShellyWizardEnvironment, type ShellyWizardEnvironment } from './shelly/shellyWizardEnvironment';
import { platformValveEnvironment, type ValveEnvironment } from './valves/valveEnvironment';

export interface DevicesEnvironment {
  valves: ValveEnvironment;
  lora: LoraEnvironment;
  shellyWizard: ShellyWizardEnvironment;
  settings: DeviceSettingsEnvironment;
  /** A sensor card's live reader. */
  shellyReader: ShellyReaderDeps;
  /** A sensor card's state and upkeep; its `reader` is the reader section unless replaced. */
  sensorCard: SensorCardDeps;
}

export type DevicesEnvironmentPatch = SectionsPatch<DevicesEnvironment>;

const seam: SectionedSeam<DevicesEnvironment> = createSectionedSeam<DevicesEnvironment>({
  valves: platformValveEnvironment,
  lora: platformLoraEnvironment,
  shellyWizard: platformShellyWizardEnvironment,
  settings: platformDeviceSettingsEnvironment,
  shellyReader: platformShellyReader,
  sensorCard: () => platformSensorCard(seam.current().shellyReader),
});

/** The device code's services as they stand (the platform's, with any replacements). */
export function devicesEnvironment(): DevicesEnvironment {
  return seam.current();
}

/** Replaces parts of some sections until the returned function puts them all back. */
export function setDevicesEnvironment(patch: DevicesEnvironmentPatch): () => void {
  return seam.replace(patch);
}
