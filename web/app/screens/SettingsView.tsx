// The Settings view in the frame: the settings screen with the live cloud documents, the
// device actions bound to the Shelly client and the hub, and vessel deletion.

import { useMemo } from 'react';

import { cloudWrite } from '../../core/cloud/cloudClient';
import { isHubServed } from '../../core/cloud/cloudEnvironment';
import { useCloudVehicles } from '../../core/configSync/configSyncHooks';
import { storeDevicePassword } from '../../core/store/vehicleSecretsClient';
import { getActiveVehicleId, getDevices, getVehiclesMap, removeDevice, updateDevice } from '../../core/store/VehicleManager';
import { readKey } from '../../core/base/webStorage';
import { LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { shellyRpcAt, shellySetPassword } from '../../devices';
import { WEB_APP_URL, hubGpsConfigure, webAppHost } from '../../hub';
import { hasShellIpc } from '../../shell/bridge';
import { workerRemovalOptions } from '../../core/account';
import { RemoveDeviceDialog, SettingsScreen, VesselDangerZone } from '../../vessel/screens';
import { applyVoltageOffset, changeDevicePassword, checkFirmware, readVoltage, removeDeviceSteps, updateFirmware } from '../../vessel';
import type { ScreenProps } from '../frameTypes';
import { SETTINGS_SLOTS } from './settingsSlots';

const password = () => readKey(LOCAL_PASSWORD_KEY) ?? '';
const rpcAt = (host: string) => shellyRpcAt(host, password());

export default function SettingsView({ user, route, setTab }: ScreenProps) {
  const cloud = useCloudVehicles({ uid: user?.uid ?? null });
  const vid = cloud.activeVehicle.vid || getActiveVehicleId();
  const activeDoc = cloud.activeVehicle.status === 'loaded' ? cloud.activeVehicle.value : null;
  const deviceDeps = useMemo(() => ({ rpcAt, updateDevice: (id: string, f: Record<string, unknown>) => updateDevice(id, f) }), []);
  const nickname = (getVehiclesMap()[vid]?.config?.lt_vessel_name as string | undefined) ?? '';

  return (
    <SettingsScreen
      user={user}
      tab={route.tab}
      onTab={(t) => setTab(t)}
      cloud={{
        userDoc: cloud.user.value,
        vessels: cloud.vehicles.value,
        activeDoc,
        listLoaded: cloud.vehicles.status === 'loaded',
        updateUserConfig: cloud.updateUserConfig,
      }}
      slots={SETTINGS_SLOTS}
      dangerZone={
        <VesselDangerZone
          vid={vid}
          nickname={nickname}
          localCount={Object.keys(getVehiclesMap()).length}
          uid={user?.uid ?? null}
          activeDoc={activeDoc}
          options={workerRemovalOptions({ hubServed: isHubServed(), cloudListLoaded: cloud.vehicles.status === 'loaded', webAppHost: webAppHost(WEB_APP_URL) })}
        />
      }
      deviceActions={{
        checkFirmware: (d) => checkFirmware(d, deviceDeps),
        updateFirmware: (d) => updateFirmware(d, deviceDeps),
        readVoltage: (d) => readVoltage(d, deviceDeps),
        applyVoltageOffset: (d, typed) => applyVoltageOffset(d, typed, deviceDeps),
      }}
      changeDevicePassword={(next, current) =>
        changeDevicePassword(getDevices(), next, current, {
          setOnDevice: (host, realm, n, c) => shellySetPassword(host, realm, n, c),
          storeForVessel: (n) => storeDevicePassword(vid, n, { cacheLocally: true }),
        })
      }
      renderRemoveDialog={(device, close) => (
        <RemoveDeviceDialog
          device={device}
          lanAccess={hasShellIpc()}
          close={close}
          remove={(factoryReset) =>
            removeDeviceSteps(device, { factoryReset }, {
              lanAccess: hasShellIpc(),
              rpcAt,
              // Routers are driven through the hub once the router panels exist; until then
              // nothing is asked of it.
              hubRouterAction: async () => undefined,
              hubGpsConfigure: (id, enabled) => hubGpsConfigure({ kind: 'source', devId: id, enabled }),
              forgetGpsCredential: () => undefined,
              deleteRouterCredential: (id) => cloudWrite(`/api/netcred?vid=${encodeURIComponent(vid)}&deviceId=${encodeURIComponent(id)}`, undefined, 'DELETE'),
              revokeDeviceToken: (id) => cloudWrite('/api/hub/device-token/revoke', { vid, deviceId: id }, 'POST'),
              getDevices,
              updateDevice: (id, f) => updateDevice(id, f),
              removeDevice,
              reload: () => undefined,
            })
          }
        />
      )}
    />
  );
}
