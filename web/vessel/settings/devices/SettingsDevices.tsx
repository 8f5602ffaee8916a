// Settings → Devices, the "+ Add a device" and "Configuration" sub-tabs: the add chooser,
// the hub service card, the device list with its hub, router and GPS panels, the LoRaWAN
// sensor list, the removal dialog and the router wizard (from the chooser, from a GPS
// source's router kind, or converting a standalone Cradlepoint GPS source). A link another
// screen left (the Devices tab takes it) opens a device's row, or one kind's set-up.

import { useEffect, useMemo, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/base/constants';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { deviceActionHandlers, devicesEnvironment, LORA_TEXTS, loraPermissions, removeDeviceSteps, useLoraSensors } from '../../../devices';
import { AddLoraSensorDialog, DeviceConfigList, LoraSensorList } from '../../../devices/screens';
import { HubServiceCard } from '../../../hub/screens';
import { RemoveDeviceDialog } from '../RemoveDeviceDialog';
import { AddDeviceChooser, RouterWizard, type RouterWizardRequest } from './AddDeviceChooser';
import { SETTINGS_DEVICE_PANELS } from './devicePanels';
import { removalDeps } from './removal';

export interface SettingsDevicesProps {
  sub: 'add' | 'config';
  vid: string;
  signedIn: boolean;
  /** The row a link opens. */
  openId?: string | null;
  /** The set-up a link opens in the chooser ('chooser': none). */
  addKind?: 'chooser' | 'gps' | 'router' | null;
}

export function SettingsDevices({ sub, vid, signedIn, openId = null, addKind = null }: SettingsDevicesProps) {
  const env = devicesEnvironment().settings;
  const lan = env.localDeviceHttp();
  const handlers = useMemo(() => deviceActionHandlers(), []);
  const [removing, setRemoving] = useState<DeviceRecord | null>(null);
  const [wizard, setWizard] = useState<RouterWizardRequest | null>(null);
  const [addingLora, setAddingLora] = useState(false);
  const demo = vid === DEMO_VEHICLE_ID;
  const perms = loraPermissions(env.role(), vid);
  const lora = useLoraSensors(vid, signedIn);

  // A link to the router wizard opens it at once.
  useEffect(() => {
    if (addKind === 'router') setWizard({});
  }, [addKind]);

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
          initialOpen={addKind === 'gps' ? 'gps' : null}
        />
      )}
      {sub === 'config' && (
        <>
          <HubServiceCard />
          <DeviceConfigList
            key={openId ?? ''}
            panels={SETTINGS_DEVICE_PANELS}
            initialOpen={openId}
            handlers={handlers}
            onRemoveDevice={setRemoving}
            onConvertToRouter={convertToRouter}
          />
          <LoraSensorList vid={vid} list={lora.list} perms={perms} demo={demo} onChanged={lora.reload} onAddSensor={() => setAddingLora(true)} />
        </>
      )}
      {addingLora && <AddLoraSensorDialog vid={vid} onAdded={lora.reload} onJoined={lora.reload} onClose={() => setAddingLora(false)} />}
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
