// The Add Shelly Device wizard's and the sensor alert set-up's section of the devices
// environment (devicesEnvironment.ts): the Shelly LAN client, a GET for the hotspot check, the hub's
// status and sensor wiring, the remembered vessel Wi-Fi, the vessel's settings and
// secrets, the record store and the Bluetooth transport of a mobile build (none here).
// Tests replace parts of it.

import { auth } from '../../core/cloud/cloudAuth';
import { isAndroidApp, isMobileApp } from '../../core/cloud/cloudEnvironment';
import { systemClock } from '../../core/base/clock';
import { DEFAULT_WORKER_URL, LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { getWebStorage, readKey } from '../../core/base/webStorage';
import { newShellyDeviceId } from '../../core/store/deviceIds';
import { getMyRole } from '../../core/store/vehicleCapabilities';
import { addDevice, getActiveVehicleId, type DeviceRecord } from '../../core/store/VehicleManager';
import { getWebhookSecret, hubHost, hubPort, hubSensorCancel, hubSensorWire, hubSensors, probeHub, type HubStatus } from '../../hub/index';
import { getMobileShell, invokeNative, isDesktopShell, nativeFetch } from '../../shell/index';
import { getBleTransport } from './bleSlot';
import type { BleTransport } from './shellyBle';
import type { ProvisionDeps, WakeDeps } from './shellyProvisioning';
import { shellyRpcAt, type ShellyRpcFn } from './shellyRpc';
import { shellySetPassword } from './shellySetup';
import { temperatureUnitFor } from './shellyReadings';
import { loadVesselWifiCredential, saveVesselWifiCredential, type VesselWifi } from '../shared/vesselWifi';

export interface ShellyWizardEnvironment {
  provision: ProvisionDeps;
  /** GET of a device URL, parsed as JSON; rejects on any failure. */
  getJson(url: string, timeoutMs?: number): Promise<unknown>;
  probeHub(): Promise<HubStatus | null>;
  hubWire(request: Record<string, unknown>): Promise<unknown>;
  hubSensors(): Promise<unknown[]>;
  hubCancel(id: string): Promise<void>;
  hubHost(): string;
  hubPort(): number;
  loadWifi(vid: string): Promise<VesselWifi | null>;
  saveWifi(vid: string, ssid: string, password: string): Promise<boolean>;
  signedIn(): boolean;
  apiBase: string;
  webhookSecret(vid: string): Promise<string>;
  vid(): string;
  devicePassword(): string;
  tempUnit(): 'c' | 'f';
  newDeviceId(): string;
  addDevice(record: DeviceRecord): void;
  ble: BleTransport | null;
  android: boolean;
  ios: boolean;
  /** "computer" on the desktop, "phone" in the mobile builds. */
  deviceNoun: 'computer' | 'phone';
  wake: WakeDeps & { rpcAt(host: string): ShellyRpcFn };
}

async function getJson(url: string, timeoutMs = 5000): Promise<unknown> {
  const res = await nativeFetch(url, { method: 'GET', timeoutMs });
  if (typeof res.status === 'number' && (res.status < 200 || res.status > 299)) throw new Error(`HTTP ${res.status}`);
  return JSON.parse(await res.text());
}

export function platformShellyWizardEnvironment(): ShellyWizardEnvironment {
  const password = () => readKey(LOCAL_PASSWORD_KEY) ?? '';
  return {
    provision: {
      rpcAt: (host, pw) => shellyRpcAt(host, pw),
      setPassword: (host, realm, next, current) => shellySetPassword(host, realm, next, current),
      clock: systemClock,
    },
    getJson,
    probeHub: async () => {
      const p = await probeHub();
      return p.reachable ? p.status : null;
    },
    hubWire: (request) => hubSensorWire(request),
    hubSensors: () => hubSensors(),
    hubCancel: (id) => hubSensorCancel(id),
    hubHost,
    hubPort,
    loadWifi: (vid) => {
      const me = getMyRole();
      return loadVesselWifiCredential(vid, me.role, me.isOwner);
    },
    saveWifi: (vid, ssid, pw) => saveVesselWifiCredential(vid, ssid, pw),
    signedIn: () => !!auth?.currentUser,
    apiBase: DEFAULT_WORKER_URL,
    webhookSecret: (vid) => getWebhookSecret({ vid }),
    vid: getActiveVehicleId,
    devicePassword: password,
    tempUnit: () => temperatureUnitFor(null, getWebStorage()),
    newDeviceId: () => newShellyDeviceId(),
    addDevice,
    ble: getBleTransport(),
    android: isAndroidApp(),
    ios: isMobileApp() && getMobileShell()?.getPlatform() === 'ios',
    deviceNoun: isMobileApp() ? 'phone' : 'computer',
    wake: {
      clock: systemClock,
      ownAddresses: async () => {
        if (!isDesktopShell()) return [];
        const list = await invokeNative<unknown>('local_ipv4s');
        return Array.isArray(list) ? list.filter((a): a is string => typeof a === 'string') : [];
      },
      probe: (host, timeoutMs) => getJson(`http://${host}/shelly`, timeoutMs),
      rpcAt: (host) => shellyRpcAt(host, password()),
    },
  };
}
