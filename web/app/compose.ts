// The page's composition root: the one place that starts the sign-in set-up, installs the
// seams and fills the frame's slots. The entry calls `composePage` once, before anything
// reads storage or draws; no other module acts when it is imported.
//
// The order:
//   0. the diagnostic capture, first, so that it sees whatever goes wrong from then on;
//   1. the identity client, whose start first runs a hub-served copy's start-up wipe, so
//      nothing reads a previous visitor's storage;
//   2. the cloud client's identity token (the signed-in user's);
//   3. configuration sync's seams: the hub's (a refresh after a watch-settings push, the
//      web-hook secret once the role allows it), the alarm engine's (quiet mode), then the
//      alert destinations' (notification sync and the account's contact details), and the
//      account's rules for PATCH /api/me;
//   4. secret refusals forgotten whenever the member's role changes;
//   5. the frame's service slots: a new vessel's web-hook secret is fetched by the hub link,
//      and sign-out first unregisters this installation's push token (mobile builds);
//   6. the Vessel view's sections that the devices' sensor screens and the watch screens fill,
//      its rail's GPS health card, and the router cards and router tiles' status;
//   7. the hub's own sign-in page, which the sign-in screen shows in a hub-served copy.

import { currentIdToken, startIdentityClient } from '../core/cloud/cloudAuth';
import { setDefaultIdTokenSource } from '../core/cloud/cloudClient';
import { installConfigSyncSeams } from '../core/configSync/configSyncSeams';
import { forgetSecretDenialsOnRoleChange } from '../core/store/secretAccess';
import { installPostureSeam, quietModeConfigSyncSeams } from '../core/alarm';
import { notificationConfigSyncSeams, unregisterPushDevice } from '../core/alerts';
import { accountConfigSyncSeams } from '../core/account';
import { getWebhookSecretWithRetry, hubConfigSyncSeams } from '../hub';
import { currentPosture, formatVoyageSpeed, modeAlarmEnabled, runningTripView } from '../navigation';
import { installEpisodeCard, installMarinaAlarmSource, installTripSource } from '../vessel';
import { setPlannerFriendsSource } from '../navigation/screens';
import { followSignInForBlockedSet, plannerFriends, watchAcknowledgedMarinaAlarms } from '../community';
import { AlarmEpisodeCard } from '../community/screens';
import { HubSignInPage } from '../hub/screens';
import { registerHubSignInPage } from '../core/signin/hubSignInRegistry';
import { appDiagnostics } from '../core/diagnostics';
import { FRAME_SERVICE_SLOTS, fillFrameServiceSlots } from './hookRegistry';

let composed = false;

/** Puts the page together (once; a second call does nothing). */
export function composePage(win: Window): void {
  if (composed) return;
  composed = true;
  fillFrameServiceSlots({ diagnostics: appDiagnostics });
  FRAME_SERVICE_SLOTS.diagnostics?.install(win);
  startIdentityClient();
  setDefaultIdTokenSource(currentIdToken);
  installPageSeams();
  registerHubSignInPage(HubSignInPage);
}

/**
 * Steps 3 to 6: every seam and slot that does not need the identity client. Answers the
 * function that puts back what was there (tests).
 */
export function installPageSeams(): () => void {
  const undo = [
    installConfigSyncSeams(hubConfigSyncSeams()),
    installConfigSyncSeams(quietModeConfigSyncSeams()),
    installConfigSyncSeams(notificationConfigSyncSeams()),
    installConfigSyncSeams(accountConfigSyncSeams()),
    forgetSecretDenialsOnRoleChange(),
    // The float plan panel lists the active vessel's friends.
    setPlannerFriendsSource(plannerFriends),
    // The presence postures answer the alarm engine's posture and matrix questions.
    installPostureSeam({ currentPosture: () => currentPosture(), modeAlarmEnabled }),
    // The trip banner shows the underway trip or the voyage being recorded.
    installTripSource({ runningTrip: () => runningTripView((mps) => formatVoyageSpeed(mps)) }),
    // The Alerts screen's "Your marina": the staff's acknowledgements of this vessel's alarms.
    installMarinaAlarmSource({ watchAcknowledgedAlarms: (vid, now, onList) => watchAcknowledgedMarinaAlarms(vid, now, onList) }),
    fillFrameServiceSlots({
      fetchWebhookSecret: (vid) => getWebhookSecretWithRetry(vid),
      unregisterPushToken: () => unregisterPushDevice(),
    }),
    // The blocked set is rebuilt at each sign-in, before any screen with authored content asks.
    followSignInForBlockedSet(),
    // The alarm screens draw each episode with the community's card (its comments moderated).
    installEpisodeCard(AlarmEpisodeCard),
  ];
  return () => {
    for (const step of undo.reverse()) step();
  };
}
