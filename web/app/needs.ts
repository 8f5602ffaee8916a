// Every need of the lower floors, by the folder that holds it: what each must call at run
// time on a floor above it (declared in that folder's needs.ts). The composition root
// provides them whole, so a need left out does not compile; the layer check sees that each
// comes from a floor above its holder.

import { installAlarmNeeds, type AlarmNeeds } from '../core/alarm/needs';
import { installConfigSyncNeeds, type ConfigSyncNeeds } from '../core/configSync/needs';
import { installSignInNeeds, type SignInNeeds } from '../core/signin/needs';
import { installNavigationNeeds, type NavigationNeeds } from '../navigation';

export interface PageNeeds {
  'core/configSync': ConfigSyncNeeds;
  'core/signin': SignInNeeds;
  'core/alarm': AlarmNeeds;
  navigation: NavigationNeeds;
}

/** Hands each holder its needs; answers the function that puts back what was there. */
export function installPageNeeds(needs: PageNeeds): () => void {
  const undo = [
    installConfigSyncNeeds(needs['core/configSync']),
    installSignInNeeds(needs['core/signin']),
    installAlarmNeeds(needs['core/alarm']),
    installNavigationNeeds(needs.navigation),
  ];
  return () => {
    for (const step of undo.reverse()) step();
  };
}
