// What the device list draws and calls that belongs to the subsystems above this one: the
// router panels, the hub's panel, a router's health probe and GPS switch-on, the one-fix GPS
// test and the forgetting of a GPS source's stored sign-in. The Settings screen that hosts
// the list passes them down whole.

import type { ComponentType } from 'react';

import type { DeviceRecord } from '../../../core/store/VehicleManager';
import type { HealthFinding, RouterTools } from '../../health/deviceHealth';

export interface DevicePanelProps {
  device: DeviceRecord;
  /** Saves the vessel's whole device list after the panel changed its record. */
  setDevices(devices: DeviceRecord[]): void;
}

export interface GpsTestFix {
  lat: number;
  lon: number;
  acc: number | null;
}

/** A GPS source's one-fix test and the forgetting of the sign-in it keeps on this device. */
export interface GpsTools {
  /** One fix through the position source reader; rejects with the reason. */
  readGpsFix(record: DeviceRecord): Promise<GpsTestFix>;
  forgetGpsCredential(deviceId: string): void;
}

export interface DevicePanels extends RouterTools, GpsTools {
  /** The settings panel of a router this app manages. */
  RouterPanel: ComponentType<DevicePanelProps>;
  /** The settings panel of a router the vessel's hub manages. */
  HubRouterPanel: ComponentType<DevicePanelProps>;
  /** The panel of the vessel's hub. */
  HubPanel: ComponentType<{ device: DeviceRecord }>;
}
