// The one table of what the root frame draws that other parts of the page own: the screen
// behind each view (a lazy import), and the banners, dialogs and link handlers around the
// screens. An empty part draws nothing: the frame never pretends a feature exists.

import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

import type { View } from '../core/views/viewWords';
import type { FramePartProps, ScreenProps } from './frameTypes';
import {
  AlarmAckDialogPart,
  AlarmBannerPart,
  FloodAlarmLayerPart,
  HubLocalCopyBannerPart,
  PushPermissionBannerPart,
  QuietModeBannerPart,
  TripBannerPart,
} from './framePartsAlerts';
import { PendingInvitationsPart } from './framePartsCrew';
import { HubSessionBadgePart, HubSignInApprovalPart } from './framePartsHub';
import { EventSimulator, SupportAccessDialog } from '../vessel/screens';
import { isDemoAccountEmail } from '../core/store/demoAccount';
import { UpdateReadyBar, UpdateRequiredDialog } from '../core/updates';
import { HomeStationPrompt, PairingDialog, StatusPageLinkHandler } from '../community/screens';

const EventSimulatorPart = (_: FramePartProps) => <EventSimulator />;
const PairingDialogPart = ({ signedIn }: FramePartProps) => <PairingDialog signedIn={signedIn} />;
const HomeStationPromptPart = ({ signedIn }: FramePartProps) => <HomeStationPrompt signedIn={signedIn} />;
const StatusPageLinkHandlerPart = ({ signedIn }: FramePartProps) => <StatusPageLinkHandler signedIn={signedIn} />;
// Support staff never ask the shared demo account for access.
const SupportAccessDialogPart = ({ signedIn, user }: FramePartProps) =>
  signedIn && !isDemoAccountEmail(user?.email ?? '') ? <SupportAccessDialog signedIn /> : null;

export type ScreenModule = { default: ComponentType<ScreenProps> };

export interface ScreenSlot {
  /** The screen's name. */
  title: string;
  load: () => Promise<ScreenModule>;
}

export const SCREENS: Readonly<Record<View, ScreenSlot>> = Object.freeze({
  systems: { title: 'The Vessel view', load: () => import('./screens/SystemsScreen') },
  friends: { title: 'The community hub', load: () => import('./screens/FriendsView') },
  trips: { title: 'The trip planner', load: () => import('./screens/TripsView') },
  'trip-settings': { title: 'Trip settings', load: () => import('./screens/TripSettingsView') },
  alerts: { title: 'Alerts', load: () => import('./screens/AlertsView') },
  settings: { title: 'Settings', load: () => import('./screens/SettingsView') },
  account: { title: 'Account Profile', load: () => import('./screens/AccountView') },
  help: { title: 'Help & Support', load: () => import('./screens/HelpView') },
  hub: { title: 'The hub service screen', load: () => import('./screens/HubScreen') },
  anchor: { title: 'Anchor Watch Mode', load: () => import('./screens/AnchorView') },
  underway: { title: 'Underway Mode', load: () => import('./screens/UnderwayView') },
  away: { title: 'Away Mode', load: () => import('./screens/AwayView') },
  quiet: { title: 'Quiet Mode', load: () => import('./screens/QuietScreen') },
});

const lazyScreens = new Map<View, LazyExoticComponent<ComponentType<ScreenProps>> | ComponentType<ScreenProps>>();

/** The component for a view: its lazily loaded screen. Made once per view. */
export function screenFor(view: View, screens: Readonly<Record<View, ScreenSlot>> = SCREENS) {
  const cached = screens === SCREENS ? lazyScreens.get(view) : undefined;
  if (cached) return cached;
  const slot = screens[view];
  const component = lazy(slot.load);
  if (screens === SCREENS) lazyScreens.set(view, component);
  return component;
}

/** The update gate's dialog when an update is required. */
export interface UpdateRequiredDialogProps {
  note: string | null;
  minVersion: string | null;
  appVersion: string;
  reload(): void;
}

export interface UpdateReadyBarProps {
  needRefresh: boolean;
  reload(): void;
}

export interface FrameParts {
  updateRequiredDialog: ComponentType<UpdateRequiredDialogProps> | null;
  updateReadyBar: ComponentType<UpdateReadyBarProps> | null;
  pairingDialog: ComponentType<FramePartProps> | null;
  hubSignInApproval: ComponentType<FramePartProps> | null;
  supportAccessDialog: ComponentType<FramePartProps> | null;
  statusPageLinkHandler: ComponentType<FramePartProps> | null;
  hubSessionBadge: ComponentType<FramePartProps> | null;
  pendingInvitations: ComponentType<FramePartProps> | null;
  alarmBanner: ComponentType<FramePartProps> | null;
  /** The flood overlay and the alarm banner of the valve cards, over every view. */
  floodAlarm: ComponentType<FramePartProps> | null;
  quietModeBanner: ComponentType<FramePartProps> | null;
  pushPermissionBanner: ComponentType<FramePartProps> | null;
  hubLocalCopyBanner: ComponentType<FramePartProps> | null;
  tripBanner: ComponentType<FramePartProps> | null;
  marinaHomeStationPrompt: ComponentType<FramePartProps> | null;
  eventSimulator: ComponentType<FramePartProps> | null;
  alarmAckDialog: ComponentType<FramePartProps> | null;
}

export const FRAME_PARTS: Readonly<FrameParts> = Object.freeze({
  updateRequiredDialog: UpdateRequiredDialog,
  updateReadyBar: UpdateReadyBar,
  pairingDialog: PairingDialogPart,
  hubSignInApproval: HubSignInApprovalPart,
  supportAccessDialog: SupportAccessDialogPart,
  statusPageLinkHandler: StatusPageLinkHandlerPart,
  hubSessionBadge: HubSessionBadgePart,
  pendingInvitations: PendingInvitationsPart,
  alarmBanner: AlarmBannerPart,
  floodAlarm: FloodAlarmLayerPart,
  quietModeBanner: QuietModeBannerPart,
  pushPermissionBanner: PushPermissionBannerPart,
  hubLocalCopyBanner: HubLocalCopyBannerPart,
  tripBanner: TripBannerPart,
  marinaHomeStationPrompt: HomeStationPromptPart,
  eventSimulator: EventSimulatorPart,
  alarmAckDialog: AlarmAckDialogPart,
});
