// The page's composition root: the one place that starts the sign-in set-up and provides
// the lower floors' needs. The entry calls `composePage` once, before
// anything reads storage or draws; no other module acts when it is imported.
//
// The order:
//   0. the diagnostic capture, first, so that it sees whatever goes wrong from then on;
//   1. the identity client, whose start first runs a hub-served copy's start-up wipe, so
//      nothing reads a previous visitor's storage;
//   2. the cloud client's identity token (the signed-in user's);
//   3. the needs of the lower floors, whole (`pageNeeds`): configuration sync's (the hub's
//      refresh after a watch-settings push and its web-hook secret fetch once the role
//      allows it, the alarm engine's quiet mode, the alert destinations' notification sync
//      and the account's contact details, the account's rules for PATCH /api/me and its
//      vessel deletion), the hub's own sign-in page for a hub-served copy, the presence
//      postures the alarm engine asks, and the friends the float plan panel lists;
//   4. secret refusals forgotten whenever the member's role changes;
//   5. the blocked set, rebuilt at each sign-in.

import { currentIdToken, startIdentityClient } from '../core/cloud/cloudAuth';
import { setDefaultIdTokenSource } from '../core/cloud/cloudClient';
import { forgetSecretDenialsOnRoleChange } from '../core/store/secretAccess';
import { quietModeConfigSyncSeams } from '../core/alarm';
import { notificationConfigSyncSeams } from '../core/alerts';
import { accountConfigSyncSeams } from '../core/account';
import { hubConfigSyncSeams } from '../hub';
import { currentPosture, modeAlarmEnabled } from '../navigation';
import { followSignInForBlockedSet, plannerFriends } from '../community';
import { HubSignInPage } from '../hub/screens';
import { appDiagnostics } from '../core/diagnostics';
import { installPageNeeds, type PageNeeds } from './needs';

let composed = false;

/** Puts the page together (once; a second call does nothing). */
export function composePage(win: Window): void {
  if (composed) return;
  composed = true;
  appDiagnostics.install(win);
  startIdentityClient();
  setDefaultIdTokenSource(currentIdToken);
  installPageSeams();
}

/** What every lower floor must call on a higher one, from the floors above each holder. */
export function pageNeeds(): PageNeeds {
  const needs: PageNeeds = {
    'core/configSync': {
      ...hubConfigSyncSeams(),
      ...quietModeConfigSyncSeams(),
      ...notificationConfigSyncSeams(),
      ...accountConfigSyncSeams(),
    },
    // In a hub-served copy the sign-in screen is the hub's own page.
    'core/signin': { hubSignInPage: HubSignInPage },
    // The presence postures answer the alarm engine's posture and matrix questions.
    'core/alarm': { currentPosture: () => currentPosture(), modeAlarmEnabled },
    // The float plan panel lists the active vessel's friends.
    navigation: { plannerFriends },
  };
  return needs;
}

/**
 * Steps 3 to 5: every need that does not need the identity client, and the sign-in
 * followers. Answers the function that puts back what was there (tests).
 */
export function installPageSeams(): () => void {
  const undo = [
    installPageNeeds(pageNeeds()),
    forgetSecretDenialsOnRoleChange(),
    // The blocked set is rebuilt at each sign-in, before any screen with authored content asks.
    followSignInForBlockedSet(),
  ];
  return () => {
    for (const step of undo.reverse()) step();
  };
}
