// The valves' section of the devices environment (devicesEnvironment.ts): the clock, whether
// this build can dial the vessel network, the gateway transport, the hub client's calls,
// the cloud call options, sign-in, page visibility and the vessel's device list. Tests
// replace parts of it (a manual clock, a scripted hub, a recording gateway) instead of
// reaching into the modules that use them.

import type { AlarmServiceDeps } from '../../core/alarm/index';
import { currentIdToken, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { systemClock, type Clock } from '../../core/base/clock';
import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { attachedFeed, onAttachedFeedChange } from '../../core/feed/index';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import type { StorageLike } from '../../core/base/webStorage';
import {
  cancelHeldCommand,
  hubValveCommand,
  hubValveState,
  listHeldCommands,
  pollHeldCommand,
  probeHub,
  type HubContext,
} from '../../hub/index';
import { isDesktopShell, isNativeBuild, unifiedFetch, type BasicResponse } from '../../shell/index';

/** The hub client's calls the valves use (the hub link's own functions by default). */
export interface ValveHubCalls {
  probeHub: typeof probeHub;
  hubValveCommand: typeof hubValveCommand;
  hubValveState: typeof hubValveState;
  pollHeldCommand: typeof pollHeldCommand;
  listHeldCommands: typeof listHeldCommands;
  cancelHeldCommand: typeof cancelHeldCommand;
}

export interface ValveEnvironment {
  clock: Clock;
  /** This build can dial devices on the local network (the desktop and mobile builds). */
  canDialLan(): boolean;
  inDesktopShell(): boolean;
  /** POSTs `body` to a gateway URL (`unifiedFetch`: the raw gateway socket in the desktop shell). */
  gatewayPost(url: string, body: string): Promise<BasicResponse>;
  hub: ValveHubCalls;
  /** The context handed to every hub call (tests point it at fakes). */
  hubContext(): HubContext;
  /** Options for the valves' own cloud calls (history roll-up and reads). */
  cloudOptions(): CloudCallOptions;
  isSignedIn(): Promise<boolean>;
  /** The cloud's live feed is connected, so its copy of the valve's document is current. */
  cloudLinkUp(): boolean;
  /** Calls `fn` whenever the cloud feed connects or drops; answers the function that stops. */
  onCloudLinkChange(fn: () => void): () => void;
  activeVid(): string;
  isDemoVessel(): boolean;
  devices(): DeviceRecord[];
  isVisible(): boolean;
  /** Calls `fn` whenever the page's visibility changes; answers the function that stops. */
  onVisibilityChange(fn: () => void): () => void;
  sessionStorage(): StorageLike | null;
  /** What each valve card's alarm service is handed (tests: recording audio and notifications). */
  alarmDeps(): Omit<AlarmServiceDeps, 'log' | 'defaultCategory'>;
}

function documentOrNull(): Document | null {
  return typeof document === 'undefined' ? null : document;
}

function platformSessionStorage(): StorageLike | null {
  try {
    return (globalThis as { sessionStorage?: StorageLike }).sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function platformValveEnvironment(): ValveEnvironment {
  return {
    clock: systemClock,
    canDialLan: () => isNativeBuild(),
    inDesktopShell: () => isDesktopShell(),
    gatewayPost: (url, body) =>
      unifiedFetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body }),
    hub: { probeHub, hubValveCommand, hubValveState, pollHeldCommand, listHeldCommands, cancelHeldCommand },
    hubContext: () => ({}),
    cloudOptions: () => ({}),
    async isSignedIn() {
      return (await currentIdToken(this.cloudOptions().getIdToken)) !== null;
    },
    cloudLinkUp: () => attachedFeed()?.status() === 'ready',
    onCloudLinkChange(fn) {
      let stopStatus = attachedFeed()?.subscribeStatus(fn) ?? (() => {});
      const stopAttach = onAttachedFeedChange((feed) => {
        stopStatus();
        stopStatus = feed?.subscribeStatus(fn) ?? (() => {});
        fn();
      });
      return () => {
        stopAttach();
        stopStatus();
      };
    },
    activeVid: () => getActiveVehicleId(),
    isDemoVessel: () => getActiveVehicleId() === DEMO_VEHICLE_ID,
    devices: () => getDevices(),
    isVisible: () => documentOrNull()?.visibilityState !== 'hidden',
    onVisibilityChange(fn) {
      const doc = documentOrNull();
      if (!doc) return () => {};
      doc.addEventListener('visibilitychange', fn);
      return () => doc.removeEventListener('visibilitychange', fn);
    },
    sessionStorage: platformSessionStorage,
    alarmDeps: () => ({}),
  };
}
