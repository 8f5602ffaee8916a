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
//   7. the hub's own sign-in page, which the sign-in screen shows in a hub-served copy; the
//      GL.iNet 4.x modem read the GPS readers use.

import { currentIdToken, startIdentityClient } from '../core/cloud/cloudAuth';
import { setDefaultIdTokenSource } from '../core/cloud/cloudClient';
import { installConfigSyncSeams } from '../core/configSync/configSyncSeams';
import { forgetSecretDenialsOnRoleChange } from '../core/store/secretAccess';
import { installPostureSeam, quietModeConfigSyncSeams } from '../core/alarm';
import { notificationConfigSyncSeams } from '../core/alerts';
import { accountConfigSyncSeams } from '../core/account';
import { hubConfigSyncSeams } from '../hub';
import { currentPosture, installGlinetModemGpsReader, modeAlarmEnabled } from '../navigation';
import { GpsHealthCard } from '../navigation/screens';
import { readGlinetGps } from '../routers';
import { fillSystemsSlots } from '../vessel';
import { setPlannerFriendsSource } from '../navigation/screens';
import { followSignInForBlockedSet, plannerFriends } from '../community';
import { HubSignInPage } from '../hub/screens';
import { registerHubSignInPage } from '../core/signin/hubSignInRegistry';
import { appDiagnostics } from '../core/diagnostics';
import { ClimateSection, FloodSection, PowerSection } from './screens/sensorSections';
import { LocationSectionSlot } from './screens/locationSection';
import { PresenceSlot } from './screens/positionSections';
import { RouterCardList, useRouterTileStatus } from './screens/routerConnectivity';

let composed = false;

/** Puts the page together (once; a second call does nothing). */
export function composePage(win: Window): void {
  if (composed) return;
  composed = true;
  appDiagnostics.install(win);
  startIdentityClient();
  setDefaultIdTokenSource(currentIdToken);
  installPageSeams();
  registerHubSignInPage(HubSignInPage);
  installGlinetModemGpsReader((source, credential) => readGlinetGps(source, credential));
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
    fillSystemsSlots({
      sections: {
        power: PowerSection,
        flood: FloodSection,
        environment: ClimateSection,
        presence: PresenceSlot,
      },
      GpsHealthCard,
    }),
    fillSystemsSlots({ sections: { location: LocationSectionSlot } }),
    // The blocked set is rebuilt at each sign-in, before any screen with authored content asks.
    followSignInForBlockedSet(),
    // Connectivity lists the routers' own cards; the router tiles read their cloud status.
    fillSystemsSlots({ RouterCards: RouterCardList, useRouterStatus: useRouterTileStatus }),
  ];
  return () => {
    for (const step of undo.reverse()) step();
  };
}
