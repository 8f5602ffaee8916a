// The services every part of the router code reads, the common section of the routers
// environment (routersEnvironment.ts). Types only, so a section built over it (the wizard's)
// needs nothing of the seam that holds it.

import type { Clock } from '../core/base/clock';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import type { HubContext } from '../hub/index';
import type { LanResponse, NativeFetchOptions } from '../shell/index';

/** The part of a LAN answer the drivers read. */
export interface RouterAnswer {
  status: number;
  text(): Promise<string>;
  getHeader(name: string): string | null;
}

export type RouterFetch = (url: string, options: NativeFetchOptions) => Promise<RouterAnswer | LanResponse>;

/** The services every part of the router code reads. */
export interface RoutersCommon {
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
