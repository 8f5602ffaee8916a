// A sensor card's live state (sensorCard.ts has the rules) with the page's services: the
// reader's seam, the Shelly LAN client with the vessel's device password, the hub link's
// report target and web-hook secret, and this computer's address. Tests replace parts
// through `setSensorCardDeps`.

import { useEffect, useMemo, useRef, useState } from 'react';

import { isMobileApp } from '../../core/cloud/cloudEnvironment';
import { DEFAULT_WORKER_URL, LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { getWebStorage, readKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices, updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { isDemoDeviceId } from '../../core/store/demoDevices';
import { readCachedWebhookSecret } from '../../core/store/webhookSecretCache';
import { getWebhookSecret, resolveSensorReportTarget } from '../../hub/index';
import { createOverrideSeam, getMobileShell, invokeNative, isDesktopShell, isNativeBuild } from '../../shell/index';
import { EMPTY_CARD, demoCardState, startSensorCard, type SensorCardControl, type SensorCardDeps, type SensorCardState } from './sensorCard';
import { shellyRpcAt } from './shellyRpc';
import { setShellySwitch } from './shellySetup';
import { readLastShellyStatus } from './shellyStatusStore';
import { useDemoReading } from '../shared/useDemoReading';
import { shellyReaderDeps } from './useShellyReadings';

const devicePassword = (): string => readKey(LOCAL_PASSWORD_KEY) ?? '';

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

function pageCardDeps(): SensorCardDeps {
  return {
    reader: shellyReaderDeps(),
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

const seam = createOverrideSeam(pageCardDeps);

/** Replaces some of the card's services (tests) until the answered function restores them. */
export function setSensorCardDeps(next: Partial<SensorCardDeps>): () => void {
  return seam.replace(next);
}

export interface UseSensorCardResult {
  state: SensorCardState;
  hosts: readonly string[];
  readNow(): void;
  setSwitch(on: boolean): void;
}

export function useSensorCard(record: DeviceRecord): UseSensorCardResult {
  const [vid, setVid] = useState(getActiveVehicleId);
  const [state, setState] = useState<SensorCardState>(EMPTY_CARD);
  const control = useRef<SensorCardControl | null>(null);
  const [hosts, setHosts] = useState<readonly string[]>([]);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);

  const { id, shellyDeviceId, localIp, mdnsHost, enabled, batteryPowered, role, switchChannel } = record;
  // A demo device reads its demo reading and is never dialled.
  const demoId = isDemoDeviceId(id) ? id : null;
  const demo = useDemoReading(demoId);
  const demoState = useMemo(() => demoCardState({ role } as DeviceRecord, demo), [role, demo]);
  useEffect(() => {
    setState(EMPTY_CARD);
    if (demoId !== null) return;
    const c = startSensorCard(record, vid, seam.current(), setState);
    control.current = c;
    setHosts(c.hosts);
    return () => {
      c.stop();
      if (control.current === c) control.current = null;
    };
    // The card restarts when a field it reads changes, not when the list is re-read.
  }, [id, shellyDeviceId, localIp, mdnsHost, enabled, batteryPowered, role, switchChannel, vid, demoId]);

  return {
    state: demoId !== null ? demoState : state,
    hosts,
    readNow: () => void control.current?.readNow(),
    setSwitch: (on) => void control.current?.setSwitch(on),
  };
}
