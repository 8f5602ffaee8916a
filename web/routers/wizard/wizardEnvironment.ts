// The add-router wizard's section of the routers environment (routersEnvironment.ts): the
// native address lists, the challenge request, the hub's calls, the vessel's remembered Wi-Fi and
// device password, the device list and the credential store. Tests replace parts of it.

import { readKey, removeKey } from '../../core/base/webStorage';
import { getActiveVehicleId, getDevices, saveDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { getMyRole } from '../../core/store/vehicleCapabilities';
import { resolveDevicePassword } from '../../core/store/vehicleSecretsClient';
import { loadVesselWifiCredential, pickHubLiteRouter, type VesselWifi } from '../../devices/index';
import { hubRouterAction, mintDeviceToken, probeHub, vesselHubKind, type HubProbe } from '../../hub/index';
import { saveRouterCredential } from '../credentials';
import type { RouterCredential } from '../drivers/types';
import type { RoutersCommon } from '../routersCommon';
import type { Outcome } from '../../core/base/result';

export interface WizardEnvironment {
  /** The native address list or gateway list; an empty list when the command fails or is absent. */
  addressList(command: 'default_gateways' | 'local_ipv4s'): Promise<string[]>;
  challengePost(url: string, body: string): Promise<{ status: number; text(): Promise<string> }>;
  probeHub(): Promise<HubProbe>;
  hubAction(body: Record<string, unknown> & { action: 'probe' | 'add' | 'apn'; id?: string }): Promise<unknown>;
  mintToken(deviceId: string): Promise<Outcome<{ token: string }>>;
  loadWifi(vid: string): Promise<VesselWifi | null>;
  devicePassword(vid: string): Promise<string | null>;
  saveCredential(deviceId: string, credential: RouterCredential): Promise<boolean>;
  forgetGpsCredential(sourceId: string): void;
  devices(): DeviceRecord[];
  saveDevices(devices: DeviceRecord[]): void;
  vid(): string;
  vesselName(): string;
}

/** The wizard's platform services over `env`, the common section as it stands. */
export function platformWizardEnvironment(env: RoutersCommon): WizardEnvironment {
  const hubCtx = () => {
    const devices = getDevices();
    return { ...env.hubContext(), ...pickHubLiteRouter(devices, vesselHubKind(devices)) };
  };
  return {
    async addressList(command) {
      if (!env.inDesktopShell()) return [];
      try {
        const list = await env.invoke<unknown>(command);
        return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
      } catch {
        return [];
      }
    },
    challengePost: (url, body) =>
      env.lanFetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body, timeoutMs: 4000 }),
    probeHub: () => probeHub(hubCtx()),
    hubAction: (body) => hubRouterAction(body, hubCtx()),
    mintToken: async (id) => {
      const r = await mintDeviceToken(id, env.hubContext());
      return r.ok ? { ok: true, token: r.token } : { ok: false, error: r.error };
    },
    loadWifi: (vid) => {
      const { role, isOwner } = getMyRole();
      return loadVesselWifiCredential(vid, role, isOwner, { cloud: env.cloudOptions() });
    },
    devicePassword: (vid) => resolveDevicePassword(vid, env.cloudOptions()),
    saveCredential: (id, credential) => saveRouterCredential(id, credential, env.cloudOptions()),
    forgetGpsCredential: (id) => void removeKey(`gps_cred_${id}`),
    devices: getDevices,
    saveDevices,
    vid: getActiveVehicleId,
    vesselName: () => readKey('lt_vessel_name') ?? '',
  };
}
