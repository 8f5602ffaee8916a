// What the router code needs from the page around it, behind one seam with two sections.
// `common`, read by all of it: whether this build can dial the vessel network, the LAN
// fetch (plain HTTP through the native LAN request, https through the shell's HTTP client
// and its certificate checks), the clock and the random source. `wizard`, the add-router
// wizard's own (wizard/wizardEnvironment.ts). Tests replace parts of sections (a fetch that
// reaches fakes, a manual clock) instead of reaching into the modules that use them.

import { systemClock } from '../core/base/clock';
import { randomId } from '../core/base/secureRandom';
import { createSectionedSeam, invokeNative, isDesktopShell, isNativeBuild, nativeFetch, type SectionedSeam, type SectionsPatch } from '../shell/index';
import type { RoutersCommon } from './routersCommon';
import { platformWizardEnvironment, type WizardEnvironment } from './wizard/wizardEnvironment';

export type { RouterAnswer, RouterFetch, RoutersCommon } from './routersCommon';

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
