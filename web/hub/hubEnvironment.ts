// What the hub link needs from the page around it, behind one seam: whether this build can
// dial the vessel network, the LAN fetch, the native commands and the clock (whether the
// page is the copy a hub serves is the cloud environment's `isHubServed`). Tests replace parts of it (a fetch that
// records its calls, a manual clock, the ports a router agent is probed on) instead of
// reaching into the modules that use them.

import {
  createOverrideSeam,
  invokeNative,
  isDesktopShell,
  isNativeBuild,
  nativeFetch,
  type NativeFetchOptions,
} from '../shell/index';
import { systemClock, type Clock } from '../core/base/clock';
import { DEFAULT_HUB_PORT, HUB_LITE_PORT } from './hubConstants';

/** The part of a LAN answer the hub link reads. */
export interface LanAnswerLike {
  status: number;
  text(): Promise<string>;
}

export type LanFetch = (url: string, options: NativeFetchOptions) => Promise<LanAnswerLike>;

export interface HubEnvironment {
  /** This build can dial devices on the local network (the native build). */
  canDialLan(): boolean;
  /** Inside the desktop shell (native commands such as `get_local_ip` exist). */
  inDesktopShell(): boolean;
  lanFetch: LanFetch;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  clock: Clock;
  /** Ports a router's agent is looked for on, in order (the full hub's port first). */
  hubLitePorts: readonly number[];
}

function platformHubEnvironment(): HubEnvironment {
  return {
    canDialLan: () => isNativeBuild(),
    inDesktopShell: () => isDesktopShell(),
    lanFetch: (url, options) => nativeFetch(url, options),
    invoke: (command, args) => invokeNative(command, args ?? {}),
    clock: systemClock,
    hubLitePorts: [DEFAULT_HUB_PORT, HUB_LITE_PORT],
  };
}

const seam = createOverrideSeam(platformHubEnvironment);

export function hubEnvironment(): HubEnvironment {
  return seam.current();
}

/** Replaces some services until the returned function puts the previous ones back. */
export function setHubEnvironment(replacement: Partial<HubEnvironment>): () => void {
  return seam.replace(replacement);
}
