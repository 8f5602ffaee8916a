// Settings → Devices' section of the devices environment (devicesEnvironment.ts): whether this build
// can dial the LAN and runs in the desktop shell, the Shelly LAN client with the vessel's
// device password, the LinkTap gateway transport and discovery, the vessel's keys and
// device list, sign-in, the web-hook secret and report target, the member's role, the
// hub's GPS hand-off and opening links. Tests replace parts of it.

import { auth } from '../../core/cloud/cloudAuth';
import { isMobileApp } from '../../core/cloud/cloudEnvironment';
import { DEFAULT_WORKER_URL, LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { getWebStorage, readKey, writeKey, type StorageLike } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { newLinktapDeviceId } from '../../core/store/deviceIds';
import { getMyRole } from '../../core/store/vehicleCapabilities';
import { addDevice, getActiveVehicleId, getDevices, saveDevices, updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { getWebhookSecret, hubGpsConfigure, hubHost, hubPort, resolveSensorReportTarget, vesselHubKind, type HubGpsConfig } from '../../hub/index';
import {
  getMobileShell,
  invokeNative,
  isDesktopShell,
  isNativeBuild,
  openExternalUrl,
  unifiedFetch,
} from '../../shell/index';
import { sensorHubBase } from '../shelly/shellyProvisionModel';
import { shellyRpcAt, type ShellyRpcFn } from '../shelly/shellyRpc';
import { shellySetPassword } from '../shelly/shellySetup';

export interface DeviceSettingsEnvironment {
  /** This build can dial devices on the vessel network. */
  localDeviceHttp(): boolean;
  inDesktopShell(): boolean;
  ios(): boolean;
  /** The Shelly LAN calls at `host` with the vessel's device password. */
  rpcAt(host: string): ShellyRpcFn;
  /** `Shelly.SetAuth` at `host` for `password` in `realm`, signed in with the current vessel password. */
  setShellyPassword(host: string, realm: string, password: string): Promise<void>;
  /** The vessel's device password, "" when none. */
  devicePassword(): string;
  /** One POST to a LinkTap gateway URL; answers the text, rejects when nothing answered. */
  gatewayPost(url: string, body: string): Promise<string>;
  /** The native gateway discovery: the addresses it found. */
  discoverGateways(): Promise<unknown>;
  readKey(key: string): string | null;
  /** Writes a vessel key and announces the change. */
  writeSetting(key: string, value: string): void;
  storage(): StorageLike;
  devices(): DeviceRecord[];
  saveDevices(devices: DeviceRecord[]): void;
  addDevice(record: DeviceRecord): void;
  updateDevice(id: string, fields: Partial<DeviceRecord>): void;
  newLinktapId(): string;
  vid(): string;
  signedIn(): boolean;
  apiBase: string;
  webhookSecret(vid: string): Promise<string>;
  resolveTarget(apiBase: string, secret: string): Promise<{ kind: 'hub' | 'cloud'; base: string; reason: string }>;
  /** The hub base sensors call, when the vessel has a hub. */
  hubBase(): string | null;
  role(): { role: string; isOwner: boolean };
  /** The hub's answer: the host, port and user it polls, and whether it holds a password. */
  hubGpsConfigure(config: HubGpsConfig): Promise<Record<string, unknown>>;
  openLink(url: string): Promise<void>;
  /** The system's location settings, inside the desktop shell. */
  openLocationSettings(): Promise<void>;
  userAgent(): string;
}

function isIos(): boolean {
  try {
    return isMobileApp() && getMobileShell()?.getPlatform() === 'ios';
  } catch {
    return false;
  }
}

const password = (): string => readKey(LOCAL_PASSWORD_KEY) ?? '';

export function platformDeviceSettingsEnvironment(): DeviceSettingsEnvironment {
  return {
    localDeviceHttp: isNativeBuild,
    inDesktopShell: isDesktopShell,
    ios: isIos,
    rpcAt: (host) => shellyRpcAt(host, password()),
    setShellyPassword: (host, realm, next) => shellySetPassword(host, realm, next, password()),
    devicePassword: password,
    gatewayPost: async (url, body) => {
      const res = await unifiedFetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
      return res.text();
    },
    discoverGateways: () => invokeNative<unknown>('discover_gateway'),
    readKey: (key) => readKey(key),
    writeSetting: (key, value) => {
      writeKey(key, value);
      announceSettingsUpdated();
    },
    storage: getWebStorage,
    devices: getDevices,
    saveDevices,
    addDevice,
    updateDevice,
    newLinktapId: () => newLinktapDeviceId(),
    vid: getActiveVehicleId,
    signedIn: () => !!auth?.currentUser,
    apiBase: DEFAULT_WORKER_URL,
    webhookSecret: (vid) => getWebhookSecret({ vid }),
    resolveTarget: (base, secret) => resolveSensorReportTarget(base, secret),
    hubBase: () => (vesselHubKind(getDevices()) === 'hub' ? sensorHubBase(hubHost(), hubPort()) : null),
    role: getMyRole,
    hubGpsConfigure: (config) => hubGpsConfigure(config),
    openLink: (url) => openExternalUrl(url),
    openLocationSettings: async () => {
      await invokeNative('open_os_location_settings');
    },
    userAgent: () => (typeof navigator === 'undefined' ? '' : navigator.userAgent),
  };
}
