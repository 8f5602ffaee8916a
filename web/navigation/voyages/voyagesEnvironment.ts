// What the voyage recorder and the location-share publisher need from the page: the clock
// and the cloud call options (the page's fetch and identity token unless replaced). Tests
// swap in a manual clock and a fetch that reaches the fake cloud.

import { createOverrideSeam } from '../../shell';
import { systemClock, type Clock } from '../../core/base/clock';
import { currentIdToken, type CloudCallOptions } from '../../core/cloud/cloudClient';

export interface VoyagesEnvironment {
  clock: Clock;
  cloud: CloudCallOptions;
}

const seam = createOverrideSeam<VoyagesEnvironment>(() => ({ clock: systemClock, cloud: {} }));

export function voyagesEnvironment(): VoyagesEnvironment {
  return seam.current();
}

export function setVoyagesEnvironment(replacement: Partial<VoyagesEnvironment>): () => void {
  return seam.replace(replacement);
}

/** Whether a cloud call with these options would carry an identity token. */
export async function isSignedIn(options: CloudCallOptions): Promise<boolean> {
  return (await currentIdToken(options.getIdToken)) !== null;
}
