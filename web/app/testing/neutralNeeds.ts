// Every holder's needs in their neutral form, provided before each test file runs (the
// Vitest set-up) so that a lower floor's tests need not compose the page: no hub is asked
// anything, no posture is chosen, the vessel has no friends, and so on (each holder's
// testing/neutralNeeds.ts says what). A test that wants a real or a fake need provides it.
// Only the holders' small needs modules load here, not the floors behind them.

import { neutralAlarmNeeds, resetPostureSeam } from '../../core/alarm/testing/neutralNeeds';
import { neutralConfigSyncNeeds, resetConfigSyncSeams } from '../../core/configSync/testing/neutralNeeds';
import { neutralSignInNeeds, resetSignInNeeds } from '../../core/signin/testing/neutralNeeds';
import { neutralNavigationNeeds, resetNavigationNeeds } from '../../navigation/testing/neutralNeeds';
import type { PageNeeds } from '../needs';

export function neutralPageNeeds(): PageNeeds {
  return {
    'core/configSync': neutralConfigSyncNeeds(),
    'core/signin': neutralSignInNeeds(),
    'core/alarm': neutralAlarmNeeds(),
    navigation: neutralNavigationNeeds(),
  };
}

/** Provides every holder's neutral needs (and puts the watch alarms and the version back). */
export function provideNeutralNeeds(): void {
  resetConfigSyncSeams();
  resetSignInNeeds();
  resetPostureSeam();
  resetNavigationNeeds();
}
