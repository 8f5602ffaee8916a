// Pieces of the device panels that belong to the router and position screens, which sit
// above this subsystem: the router panels, the router health probe and GPS switch-on, the
// one-fix GPS test and the forgetting of a GPS source's stored sign-in. The composition
// root fills them; until it does, each place says the piece is not available yet.

import type { ComponentType } from 'react';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { HealthFinding } from '../deviceHealth';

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

export interface DevicePanelSlots {
  /** The settings panel of a router this app manages. */
  RouterPanel: ComponentType<DevicePanelProps> | null;
  /** The settings panel of a router the vessel's hub manages. */
  HubRouterPanel: ComponentType<DevicePanelProps> | null;
  /** A router's health findings, made with its driver. */
  routerHealth: ((record: DeviceRecord) => Promise<HealthFinding[]>) | null;
  /** Turns a router's GPS on through its driver. */
  enableRouterGps: ((record: DeviceRecord) => Promise<void>) | null;
  /** One fix through the position source reader; rejects with the reason. */
  readGpsFix: ((record: DeviceRecord) => Promise<GpsTestFix>) | null;
  /** Forgets the sign-in a GPS source keeps on this device. */
  forgetGpsCredential: ((deviceId: string) => void) | null;
}

export const ROUTER_PANEL_UNAVAILABLE = 'The router settings panel is not available yet in this version of the app.';
export const HUB_ROUTER_PANEL_UNAVAILABLE = 'The hub-managed router panel is not available yet in this version of the app.';
export const GPS_TEST_UNAVAILABLE = 'Testing a GPS source is not available yet in this version of the app.';

const EMPTY: DevicePanelSlots = Object.freeze({
  RouterPanel: null,
  HubRouterPanel: null,
  routerHealth: null,
  enableRouterGps: null,
  readGpsFix: null,
  forgetGpsCredential: null,
});

let slots: DevicePanelSlots = { ...EMPTY };

/** Fills some slots; answers the function that puts the previous ones back. */
export function fillDevicePanelSlots(given: Partial<DevicePanelSlots>): () => void {
  const before = slots;
  slots = { ...slots, ...given };
  return () => {
    slots = before;
  };
}

export function devicePanelSlots(): Readonly<DevicePanelSlots> {
  return slots;
}
