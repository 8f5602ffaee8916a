// The voyage recorder's and the location-share publisher's section of the navigation
// environment (navigationEnvironment.ts): the clock and the cloud call options (the page's fetch and identity token unless replaced). Tests
// swap in a manual clock and a fetch that reaches the fake cloud.

import { systemClock, type Clock } from '../../core/base/clock';
import { currentIdToken, type CloudCallOptions } from '../../core/cloud/cloudClient';

export interface VoyagesEnvironment {
  clock: Clock;
  cloud: CloudCallOptions;
}

export function platformVoyagesEnvironment(): VoyagesEnvironment {
  return { clock: systemClock, cloud: {} };
}

/** Whether a cloud call with these options would carry an identity token. */
export async function isSignedIn(options: CloudCallOptions): Promise<boolean> {
  return (await currentIdToken(options.getIdToken)) !== null;
}
