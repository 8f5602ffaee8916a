// Settings → Devices, the "+ Add a device" and "Configuration" sub-tabs: the add chooser,
// the hub service card, the device list with its hub, router and GPS panels, the LoRaWAN
// sensor list, the removal dialog and the router wizard (from the chooser, from a GPS
// source's router kind, or converting a standalone Cradlepoint GPS source). A device link
// left by another screen opens its row.

import { useEffect, useMemo, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/base/constants';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { deviceActionHandlers, deviceSettingsEnvironment, loraPermissions, removeDeviceSteps, useLoraSensors, LORA_TEXTS } from '../../../devices';
import { AddLoraSensorDialog, DeviceConfigList, LoraSensorList } from '../../../devices/screens';
import { takePendingDeviceLink } from '../../../hub';
import { HubServiceCard } from '../../../hub/screens';
import { RemoveDeviceDialog } from '../RemoveDeviceDialog';
import { AddDeviceChooser, RouterWizard, type RouterWizardRequest } from './AddDeviceChooser';
import { SETTINGS_DEVICE_PANELS } from './devicePanels';
import { removalDeps } from './removal';

export interface SettingsDevicesProps {
  sub: 'add' | 'config';
  vid: string;
  signedIn: boolean;
}

export function SettingsDevices({ sub, vid, signedIn }: SettingsDevicesProps) {
  const env = deviceSettingsEnvironment();
  const lan = env.localDeviceHttp();
  const handlers = useMemo(() => deviceActionHandlers(), []);
  const [removing, setRemoving] = useState<DeviceRecord | null>(null);
  const [wizard, setWizard] = useState<RouterWizardRequest | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const [addingLora, setAddingLora] = useState(false);
  const demo = vid === DEMO_VEHICLE_ID;
  const perms = loraPermissions(env.role(), vid);
  const lora = useLoraSensors(vid, signedIn);

  // A device link (the Hub Service screen's "Open this hub's configuration", the Wi-Fi
  // card's router) is taken once, when the tab opens.
  useEffect(() => {
    const taken = takePendingDeviceLink();
    if (typeof taken === 'string' && taken) setLink(taken);
  }, []);

  const convertToRouter = (d: DeviceRecord) =>
    setWizard({
      initialVendor: 'cradlepoint',
      gpsFirst: true,
      linkGps: {
        id: d.id,
        host: typeof d.gpsHost === 'string' ? d.gpsHost : undefined,
        port: typeof d.gpsPort === 'number' ? d.gpsPort : undefined,
      },
    });

  return (
    <>
      {sub === 'add' && (
        <AddDeviceChooser
          vid={vid}
          localDeviceHttp={lan}
          canAddLora={signedIn && perms.add}
          loraBlockedWhy={!signedIn ? LORA_TEXTS.signInFirst : demo ? LORA_TEXTS.demoReadOnly : LORA_TEXTS.addForbidden}
          onLoraAdded={lora.reload}
          openRouterWizard={setWizard}
        />
      )}
      {sub === 'config' && (
        <>
          <HubServiceCard />
          <DeviceConfigList
            key={link ?? ''}
            panels={SETTINGS_DEVICE_PANELS}
            initialOpen={link}
            handlers={handlers}
            onRemoveDevice={setRemoving}
            onConvertToRouter={convertToRouter}
          />
          <LoraSensorList vid={vid} list={lora.list} perms={perms} demo={demo} onChanged={lora.reload} onAddSensor={() => setAddingLora(true)} />
        </>
      )}
      {addingLora && <AddLoraSensorDialog vid={vid} onAdded={lora.reload} onClose={() => setAddingLora(false)} />}
      {wizard && <RouterWizard request={wizard} localDeviceHttp={lan} onClose={() => setWizard(null)} />}
      {removing && (
        <RemoveDeviceDialog
          device={removing}
          lanAccess={removalDeps().lanAccess}
          close={() => setRemoving(null)}
          remove={(factoryReset) => removeDeviceSteps(removing, { factoryReset }, removalDeps())}
        />
      )}
    </>
  );
}
