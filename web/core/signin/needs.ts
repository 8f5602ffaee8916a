// What the sign-in screens must draw from a higher floor: in a copy of the page served by a
// vessel hub, the sign-in screen is the hub's own sign-in page, which lives with the hub
// link (web/hub). The composition root provides it.

import type { ComponentType } from 'react';

import { needsHolder } from '../base/needs';

export interface SignInNeeds {
  /** The sign-in page of a hub-served copy. */
  hubSignInPage: ComponentType;
}

export const signInNeeds = needsHolder<SignInNeeds>('core/signin');

/** Provides every need (the composition root); answers the function that puts back what was there. */
export function installSignInNeeds(given: SignInNeeds): () => void {
  return signInNeeds.provide(given);
}
