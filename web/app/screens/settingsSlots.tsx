// What the Settings view hosts from other parts, filled where the part exists.

import { VesselWifiCard } from '../../devices/screens';
import { HubServiceCard } from '../../hub/screens';
import { EMPTY_SETTINGS_SLOTS, SettingsUpdatesPanel, useSettingsUpdates, type SettingsSlots } from '../../vessel/screens';

export const SETTINGS_SLOTS: Readonly<SettingsSlots> = Object.freeze({
  ...EMPTY_SETTINGS_SLOTS,
  vesselWifiCard: VesselWifiCard,
  hubServiceCard: () => <HubServiceCard />,
  updates: { Panel: SettingsUpdatesPanel, useUpdates: () => useSettingsUpdates() },
});
