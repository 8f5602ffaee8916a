// What the Settings screen hosts from other parts: the device list and its add chooser, the
// LoRaWAN list, the vessel Wi-Fi card, the hub service card and the updates panel. The
// composition root fills what exists; an empty slot says its piece is not available yet.

import type { ComponentType } from 'react';

import type { DeviceActions } from './deviceActions';
import type { SettingsUpdatesState } from './SoftwareUpdatesPanel';

export interface SettingsSlots {
  addDeviceChooser: ComponentType | null;
  /** The device panels, lent the screen's device actions. */
  devicePanels: ComponentType<{ actions: DeviceActions }> | null;
  loraList: ComponentType | null;
  vesselWifiCard: ComponentType | null;
  hubServiceCard: ComponentType | null;
  /**
   * The update panel and the state the screen holds for it from when it opens (the latest
   * version, the tab's red dot, the desktop updater).
   */
  updates: {
    Panel: ComponentType<{ uid: string | null; updates: SettingsUpdatesState }>;
    useUpdates(): SettingsUpdatesState;
  } | null;
}

export const EMPTY_SETTINGS_SLOTS: Readonly<SettingsSlots> = Object.freeze({
  addDeviceChooser: null,
  devicePanels: null,
  loraList: null,
  vesselWifiCard: null,
  hubServiceCard: null,
  updates: null,
});

export const slotUnavailableText = (what: string) => `${what} is not available yet in this version of the app.`;
