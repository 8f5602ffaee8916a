// What the router code needs from the page around it, behind one seam: whether this build
// can dial the vessel network, the LAN fetch (plain HTTP through the native LAN request,
// https through the shell's HTTP client and its certificate checks), the clock and the
// random source. Tests replace parts of it (a fetch that reaches fakes, a manual clock)
// instead of reaching into the modules that use them.

import { systemClock, type Clock } from '../core/base/clock';
import { randomId } from '../core/base/secureRandom';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import type { HubContext } from '../hub/index';
import {
  createOverrideSeam,
  invokeNative,
  isDesktopShell,
  isNativeBuild,
  nativeFetch,
  type LanResponse,
  type NativeFetchOptions,
} from '../shell/index';

/** The part of a LAN answer the drivers read. */
export interface RouterAnswer {
  status: number;
  text(): Promise<string>;
  getHeader(name: string): string | null;
}

export type RouterFetch = (url: string, options: NativeFetchOptions) => Promise<RouterAnswer | LanResponse>;

export interface RoutersEnvironment {
  /** This build can dial devices on the local network (the native build). */
  canDialLan(): boolean;
  inDesktopShell(): boolean;
  lanFetch: RouterFetch;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  clock: Clock;
  /** `n` random characters from a–z and 0–9. */
  randomId(n: number): string;
  /** The context handed to every hub and router-agent call (tests point it at fakes). */
  hubContext(): HubContext;
  /** Options for the routers' own cloud calls (credentials, outage log, snapshots). */
  cloudOptions(): CloudCallOptions;
}

function platformRoutersEnvironment(): RoutersEnvironment {
  return {
    canDialLan: () => isNativeBuild(),
    inDesktopShell: () => isDesktopShell(),
    lanFetch: (url, options) => nativeFetch(url, options),
    invoke: (command, args) => invokeNative(command, args ?? {}),
    clock: systemClock,
    randomId,
    hubContext: () => ({}),
    cloudOptions: () => ({}),
  };
}

const seam = createOverrideSeam(platformRoutersEnvironment);

export function routersEnvironment(): RoutersEnvironment {
  return seam.current();
}

/** Replaces some services until the returned function puts the previous ones back. */
export function setRoutersEnvironment(replacement: Partial<RoutersEnvironment>): () => void {
  return seam.replace(replacement);
}
