// The root frame's listener of the web-hook receiver's Shelly events. It lives for the
// page's lifetime inside the desktop shell (where the receiver runs) and does nothing
// anywhere else.

import { useEffect } from 'react';

import { isGenuineLocalEvent } from '../../core/alarm/index';
import { LOCAL_PASSWORD_KEY } from '../../core/base/constants';
import { getActiveVehicleId, getDevices, updateDevice } from '../../core/store/VehicleManager';
import { readKey } from '../../core/base/webStorage';
import { readCachedWebhookSecret } from '../../core/store/webhookSecretCache';
import { invokeNative, isDesktopShell, listenNative } from '../../shell/index';
import {
  SHELLY_LOCAL_EVENT,
  createShellyLocalEventHandler,
  type ShellyLocalEventDeps,
  type ShellyLocalEventHandler,
} from './shellyLocalEvents';
import { shellyRpcAt } from './shellyRpc';

async function nativeLocalIp(): Promise<string | null> {
  try {
    const ip = await invokeNative<unknown>('get_local_ip');
    return typeof ip === 'string' && ip !== '' ? ip : null;
  } catch {
    return null;
  }
}

export function shellyLocalEventDeps(overrides: Partial<ShellyLocalEventDeps> = {}): ShellyLocalEventDeps {
  return {
    isGenuine: (payload) => isGenuineLocalEvent(payload),
    devices: getDevices,
    updateDevice,
    localPassword: () => readKey(LOCAL_PASSWORD_KEY) ?? '',
    rpcAt: (host, password) => shellyRpcAt(host, password),
    secretFor: (vid) => readCachedWebhookSecret(vid),
    activeVid: getActiveVehicleId,
    localIp: nativeLocalIp,
    now: () => Date.now(),
    ...overrides,
  };
}

/**
 * Listens to "shelly-local-event" while mounted. `onHandler` hands tests the handler so
 * they can wait for its work; the page passes nothing.
 */
export function useShellyLocalEvents(
  overrides?: Partial<ShellyLocalEventDeps>,
  onHandler?: (handler: ShellyLocalEventHandler) => void,
): void {
  useEffect(() => {
    if (!isDesktopShell()) return undefined;
    const handler = createShellyLocalEventHandler(shellyLocalEventDeps(overrides));
    onHandler?.(handler);
    let stop: (() => void) | null = null;
    let ended = false;
    void listenNative(SHELLY_LOCAL_EVENT, (e) => void handler.handle(e.payload)).then((unlisten) => {
      if (ended) unlisten();
      else stop = unlisten;
    });
    return () => {
      ended = true;
      stop?.();
    };
    // Set up once per mount: the page hands in no overrides, tests hand in fixed ones.
  }, []);
}
