// Stand-ins for the hub, router and GPS pieces the Settings screen passes to the device
// list: each panel names itself and its device, each call is recorded and answers what
// the test gives.

import { vi } from 'vitest';

import type { DevicePanels } from '../settings/ui/devicePanels';

export function standInPanels(over: Partial<DevicePanels> = {}): DevicePanels {
  return {
    RouterPanel: ({ device }) => <p>router panel of {device.name}</p>,
    HubRouterPanel: ({ device }) => <p>hub router panel of {device.name}</p>,
    HubPanel: ({ device }) => <p>hub panel of {device.name}</p>,
    routerHealth: vi.fn(async () => []),
    enableRouterGps: vi.fn(async () => undefined),
    readGpsFix: vi.fn(async () => ({ lat: 41.5, lon: -71.3, acc: 8 })),
    forgetGpsCredential: vi.fn(),
    ...over,
  };
}
