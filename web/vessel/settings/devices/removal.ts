// The removal's steps bound to the page: the Shelly LAN client with the vessel's device
// password, the hub's router and GPS calls, the router credential and the device's cloud
// token, and the vessel store.

import { LOCAL_PASSWORD_KEY } from '../../../core/base/constants';
import { readKey } from '../../../core/base/webStorage';
import { announceSettingsUpdated } from '../../../core/base/windowEvents';
import { getDevices, removeDevice, updateDevice } from '../../../core/store/VehicleManager';
import { shellyRpcAt, type RemovalDeps } from '../../../devices';
import { hubGpsConfigure, hubRouterAction, revokeDeviceToken } from '../../../hub';
import { forgetRouterCredential } from '../../../navigation';
import { deleteRouterCredential } from '../../../routers';
import { hasShellIpc } from '../../../shell/bridge';

export function removalDeps(): RemovalDeps {
  return {
    lanAccess: hasShellIpc(),
    rpcAt: (host) => shellyRpcAt(host, readKey(LOCAL_PASSWORD_KEY) ?? ''),
    hubRouterAction: (id, action, params) => hubRouterAction({ action, id, ...params }),
    hubGpsConfigure: (id, enabled) => hubGpsConfigure({ kind: 'source', devId: id, enabled }),
    forgetGpsCredential: (id) => forgetRouterCredential(id),
    deleteRouterCredential: (id) => deleteRouterCredential(id),
    revokeDeviceToken: async (id) => {
      const outcome = await revokeDeviceToken(id);
      if (!outcome.ok) throw new Error(outcome.error);
    },
    getDevices,
    updateDevice: (id, fields) => updateDevice(id, fields),
    removeDevice,
    reload: () => announceSettingsUpdated(),
  };
}
