// The sensor cards' sections of the devices environment (devicesEnvironment.ts): the live
// reader's services (the clock, the Shelly LAN client with the vessel's device password,
// the Shelly cloud, the vessel's report documents) and the card's own (the reader, hook
// upkeep with the hub link's report target and web-hook secret, this computer's address,
// the stored status and the switch). Tests replace parts of them.

import { systemClock } from '../../core/base/clock';
import { isMobileApp } from '../../core/cloud/cloudEnvironment';
import { DEFAULT_WORKER_URL, LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { getWebStorage, readKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { subscribeDoc } from '../../core/feed/index';
import { getDevices, updateDevice } from '../../core/store/VehicleManager';
import { readCachedWebhookSecret } from '../../core/store/webhookSecretCache';
import { getWebhookSecret, resolveSensorReportTarget } from '../../hub/index';
import { getMobileShell, invokeNative, isDesktopShell, isNativeBuild, nativeFetch } from '../../shell/index';
import type { SensorCardDeps } from './sensorCard';
import type { ShellyReaderDeps } from './shellyReader';
import { shellyRpc, shellyRpcAt } from './shellyRpc';
import { setShellySwitch } from './shellySetup';
import { readLastShellyStatus } from './shellyStatusStore';

const devicePassword = (): string => readKey(LOCAL_PASSWORD_KEY) ?? '';

export function platformShellyReader(): ShellyReaderDeps {
  return {
    clock: systemClock,
    canDialLan: isNativeBuild,
    readLocal: (ip) => shellyRpc(ip, 'Shelly.GetStatus', {}, devicePassword()),
    fetchCloud: (url) => nativeFetch(url, { method: 'GET' }),
    shellyServer: () => readKey('sh_server') ?? '',
    authKey: () => readKey('sh_auth_key') ?? '',
    subscribeReport: (path, onDoc) =>
      subscribeDoc(path, (snap) => {
        const data = snap.exists() ? snap.data() : null;
        onDoc(data && typeof data === 'object' ? (data as Record<string, unknown>) : null);
      }),
  };
}

async function desktopLocalIp(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  try {
    const ip = await invokeNative<unknown>('get_local_ip');
    return typeof ip === 'string' && ip.trim() !== '' ? ip.trim() : null;
  } catch {
    return null;
  }
}

function isIosApp(): boolean {
  try {
    return isMobileApp() && getMobileShell()?.getPlatform() === 'ios';
  } catch {
    return false;
  }
}

/** The card's services around `reader`, the reader section as it stands. */
export function platformSensorCard(reader: ShellyReaderDeps): SensorCardDeps {
  return {
    reader,
    upkeep: {
      rpcAt: (host) => shellyRpcAt(host, devicePassword()),
      apiBase: () => DEFAULT_WORKER_URL,
      webhookSecret: (vid) => getWebhookSecret({ vid }),
      cachedSecret: (vid) => readCachedWebhookSecret(vid),
      resolveTarget: (base, secret) => resolveSensorReportTarget(base, secret),
      localIp: desktopLocalIp,
      updateDevice,
    },
    lanBuild: isNativeBuild(),
    desktopShell: isDesktopShell(),
    ios: isIosApp(),
    storage: getWebStorage(),
    readStored: readLastShellyStatus,
    onShellyStatus: (listener) => onWindowEvent(WINDOW_EVENTS.shellyStatus, (d) => listener(d ?? {})),
    setSwitch: (host, channel, on) => setShellySwitch(host, channel, on, devicePassword()),
    updateDevice,
    recordNow: (id) => getDevices().find((d) => d.id === id) ?? null,
  };
}
