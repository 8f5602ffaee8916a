// The Settings view in the frame: the settings screen with the live cloud documents and
// vessel deletion.

import { isHubServed } from '../../core/cloud/cloudEnvironment';
import { useCloudVehicles } from '../../core/configSync/configSyncHooks';
import { getActiveVehicleId, getVehiclesMap } from '../../core/store/VehicleManager';
import { WEB_APP_URL, webAppHost } from '../../hub';
import { workerRemovalOptions } from '../../core/account';
import { SettingsScreen, VesselDangerZone } from '../../vessel/screens';
import type { ScreenProps } from '../frameTypes';

export default function SettingsView({ user, route, setTab }: ScreenProps) {
  const cloud = useCloudVehicles({ uid: user?.uid ?? null });
  const vid = cloud.activeVehicle.vid || getActiveVehicleId();
  const activeDoc = cloud.activeVehicle.status === 'loaded' ? cloud.activeVehicle.value : null;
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
    />
  );
}
