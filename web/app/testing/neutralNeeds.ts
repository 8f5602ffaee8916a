// Every holder's needs in their neutral form, provided before each test file runs (the
// Vitest set-up) so that a lower floor's tests need not compose the page: no hub is asked
// anything, no posture is chosen, the vessel has no friends, and so on (each holder's
// testing/neutralNeeds.ts says what). A test that wants a real or a fake need provides it.

import { neutralAlarmNeeds } from '../../core/alarm/testing/neutralNeeds';
import { neutralConfigSyncNeeds } from '../../core/configSync/testing/neutralNeeds';
import { neutralSignInNeeds } from '../../core/signin/testing/neutralNeeds';
import { neutralNavigationNeeds } from '../../navigation/testing/neutralNeeds';
import { installPageNeeds, type PageNeeds } from '../needs';

export function neutralPageNeeds(): PageNeeds {
  return {
    'core/configSync': neutralConfigSyncNeeds(),
    'core/signin': neutralSignInNeeds(),
    'core/alarm': neutralAlarmNeeds(),
    navigation: neutralNavigationNeeds(),
  };
}

/** Provides the neutral needs; answers the function that puts back what was there. */
export function provideNeutralNeeds(): () => void {
  return installPageNeeds(neutralPageNeeds());
}
