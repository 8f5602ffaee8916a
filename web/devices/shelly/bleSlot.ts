// The Bluetooth LE transport of a mobile build. This desktop build has none (its web view
// offers no Bluetooth), so the slot stays empty and the Add Shelly Device wizard offers the
// access-point and address paths only; a mobile build's composition root fills it.

import type { BleTransport } from './shellyBle';

let installed: BleTransport | null = null;

export function setBleTransport(transport: BleTransport | null): void {
  installed = transport;
}

export function getBleTransport(): BleTransport | null {
  return installed;
}
