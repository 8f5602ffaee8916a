// What the router code needs from the page around it, behind one seam with two sections.
// `common`, read by all of it: whether this build can dial the vessel network, the LAN
// fetch (plain HTTP through the native LAN request, https through the shell's HTTP client
// and its certificate checks), the clock and the random source. `wizard`, the add-router
// wizard's own (wizard/wizardEnvironment.ts). Tests replace parts of sections (a fetch that
// reaches fakes, a manual clock) instead of reaching into the modules that use them.

import { systemClock, type Clock } from '../core/base/clock';
import { randomId } from '../core/base/secureRandom';
import type { CloudCallOptions } from '../core/cloud/cloudClient';
import type { HubContext } from '../hub/index';
import {
  createSectionedSeam,
  invokeNative,
  isDesktopShell,
  isNativeBuild,
  nativeFetch,
  type LanResponse,
  type NativeFetchOptions,
  type SectionedSeam,
  type SectionsPatch,
} from '../shell/index';
import { platformWizardEnvironment, type WizardEnvironment } from './wizard/wizardEnvironment';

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

function platformRoutersCommon(): RoutersCommon {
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

export interface RoutersEnvironment {
  common: RoutersCommon;
  /** The add-router wizard's services, built over the common section as it stands. */
  wizard: WizardEnvironment;
}

export type RoutersEnvironmentPatch = SectionsPatch<RoutersEnvironment>;

const seam: SectionedSeam<RoutersEnvironment> = createSectionedSeam<RoutersEnvironment>({
  common: platformRoutersCommon,
  wizard: () => platformWizardEnvironment(seam.current().common),
});

/** The router code's services as they stand (the platform's, with any replacements). */
export function routersEnvironment(): RoutersEnvironment {
  return seam.current();
}

/** Replaces parts of some sections until the returned function puts them all back. */
export function setRoutersEnvironment(patch: RoutersEnvironmentPatch): () => void {
  return seam.replace(patch);
}
