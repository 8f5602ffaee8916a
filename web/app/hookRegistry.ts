// The root frame's table of background work that other parts of the page own: the hooks
// it starts on its first draw (in this order), the hub link's view-dependent hooks, the
// one-shot address handlers and the update gate.

import type { ReactNode } from 'react';

import type { View } from '../core/views/viewWords';
import { registerPushDevice, stripHandledQuery, usePushNotifications } from '../core/alerts';
import { useShellyLocalEvents, useValveFloodWatch } from '../devices';
import { useFloodWatchService } from './floodWatchService';
import {
  useAnchorWatchRunner,
  useAwayZoneRunner,
  useGpsHealthDocs,
  useGpsSourceListener,
  useHubGpsLiveFeed,
  useHubWatchLease,
  useLivePosition,
  useLocationSharePublisher,
  useUnderwayTrack,
  useVoyageTracker,
} from '../navigation';
import { takeHubSigninRequest } from '../hub';
import { useRouterModemReporter, useRouterOsDetector } from '../routers';
import { useSwUpdatePrompt, useUpdateGate } from '../core/updates';
import { takePairTokenFromUrl, takeStationParam, takeStatusPageParam, useUnreadMessages } from '../community';
import type { FrameUser } from './frameTypes';

export interface BackgroundContext {
  user: FrameUser | null;
  signedIn: boolean;
  /** The sign-in is not known yet (the identity client is restoring it). */
  waiting: boolean;
}

export type BackgroundSlot =
  | { kind: 'effect'; name: string; use: ((ctx: BackgroundContext) => void) | null }
  /** The unread-message count, which the tab bar's Community badge shows. */
  | { kind: 'unread'; name: string; use: ((ctx: BackgroundContext) => number) | null }
  /** Background work that runs as components the frame draws beside every view (nothing visible). */
  | { kind: 'layer'; name: string; use: ((ctx: BackgroundContext) => ReactNode) | null };

// The order is the order the hooks start in. A React hook list must not change between
// draws, so this table is fixed when the module loads.
export const BACKGROUND_HOOKS: readonly BackgroundSlot[] = Object.freeze([
  {
    kind: 'effect',
    name: 'push notifications',
    use: ({ user }) => usePushNotifications(user ? { uid: user.uid, email: user.email } : null, registerPushDevice),
  },
  // The flood watch is a service of its own, whatever devices the vessel has; the valves'
  // watches close their water from its episodes.
  { kind: 'effect', name: 'flood watch', use: ({ signedIn, waiting }) => useFloodWatchService(signedIn, waiting) },
  { kind: 'effect', name: 'Shelly local events', use: () => useShellyLocalEvents() },
  { kind: 'layer', name: 'valve watches', use: ({ signedIn }) => useValveFloodWatch({ signedIn }) },
  { kind: 'effect', name: 'GPS-source listener', use: () => useGpsSourceListener() },
  { kind: 'effect', name: 'live position', use: () => useLivePosition() },
  { kind: 'effect', name: 'voyage tracker', use: () => useVoyageTracker() },
  { kind: 'effect', name: 'underway track', use: () => useUnderwayTrack() },
  { kind: 'effect', name: 'location-share publisher', use: () => useLocationSharePublisher() },
  { kind: 'effect', name: 'router modem reporter', use: () => useRouterModemReporter() },
  { kind: 'effect', name: 'router OS detector', use: () => useRouterOsDetector() },
  { kind: 'effect', name: 'anchor-watch runner', use: () => useAnchorWatchRunner() },
  { kind: 'unread', name: 'unread-message count', use: () => useUnreadMessages() },
  { kind: 'effect', name: 'away-zone runner', use: () => useAwayZoneRunner() },
] satisfies BackgroundSlot[]);

export interface ViewHookContext {
  view: View;
  signedIn: boolean;
}

export interface ViewHookSlot {
  name: string;
  use: ((ctx: ViewHookContext) => void) | null;
}

/** The hub link's hooks that follow the current view. */
export const VIEW_HOOKS: readonly ViewHookSlot[] = Object.freeze([
  { name: 'hub watch lease', use: ({ view }) => useHubWatchLease(view) },
  { name: 'hub live GPS feed', use: ({ view }) => useHubGpsLiveFeed(view) },
  { name: 'GPS-health listeners', use: () => useGpsHealthDocs() },
]);

export interface LinkHandlerSlot {
  name: string;
  /** Also run in the copy a hub serves. */
  inHubServedCopy: boolean;
  /** Takes its parameter out of the address (and parks it) once per page load. */
  run: (() => void) | null;
}

export const START_LINK_HANDLERS: readonly LinkHandlerSlot[] = Object.freeze([
  { name: 'pairing token', inHubServedCopy: true, run: () => takePairTokenFromUrl() },
  { name: 'handled deep-link parameters', inHubServedCopy: true, run: () => stripHandledQuery() },
  { name: 'hub sign-in request', inHubServedCopy: false, run: () => void takeHubSigninRequest() },
  { name: 'status-page token', inHubServedCopy: false, run: () => takeStatusPageParam() },
  { name: 'marina station invitation', inHubServedCopy: false, run: () => takeStationParam() },
]);

/** The handlers that run in this copy of the page. */
export function linkHandlersFor(hubServed: boolean, slots: readonly LinkHandlerSlot[] = START_LINK_HANDLERS): LinkHandlerSlot[] {
  return slots.filter((s) => !hubServed || s.inHubServedCopy);
}

export interface UpdateGate {
  required: boolean;
  note: string | null;
  minVersion: string | null;
}

export interface SwUpdatePrompt {
  needRefresh: boolean;
  reloadToUpdate(): void;
}

export interface FrameHooks {
  /** The update gate: required while the running version is below the manifest's minimum. */
  useUpdateGate(): UpdateGate;
  /** A newer web version waiting (web build only). */
  useSwUpdatePrompt(): SwUpdatePrompt;
}

export const FRAME_HOOKS: Readonly<FrameHooks> = Object.freeze({
  useUpdateGate: () => {
    const gate = useUpdateGate();
    return { required: gate.required, note: gate.note, minVersion: gate.minSupportedVersion };
  },
  useSwUpdatePrompt: () => useSwUpdatePrompt(),
});
