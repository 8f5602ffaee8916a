// The shapes the root frame works with: the signed-in user as the identity client gives it,
// and the services the frame is handed (the real ones in frameServices.ts, fakes in tests).

import type { Clock } from '../core/base/clock';
import type { StorageLike } from '../core/base/webStorage';
import type { View, ViewTarget } from '../core/views/viewWords';
import type { Route } from './routing';

/** The part of the identity client's user the frame and its screens read. */
export interface FrameUser {
  uid: string;
  email: string | null;
  displayName: string | null;
  emailVerified: boolean;
  providerData: readonly { providerId: string }[];
  getIdToken(forceRefresh?: boolean): Promise<string>;
  reload(): Promise<void>;
}

export interface FrameServices {
  /** Session storage (the federated sign-in mark lives there); null where unreachable. */
  session: StorageLike | null;
  clock: Clock;
  /** The page's address (href) and its query. */
  location(): { href: string; search: string };
  /** Replaces the address without loading anything. */
  replaceAddress(url: string): void;
  reload(): void;
  hubServed(): boolean;
  /** Part of start-up: whether a sibling tab of a hub-served copy was signed in. */
  hubWipeResult(): Promise<{ siblingSignedIn: boolean }>;
  /** Subscribes to the identity client's sign-in state (it reports at once). */
  onUserChange(listener: (user: FrameUser | null) => void): () => void;
  currentUser(): FrameUser | null;
  onIdTokenChange(listener: () => void): () => void;
  /** Signs in with the demo account; rejects with the identity client's error. */
  signInDemo(): Promise<void>;
  /** Unregisters this install's push token (when push is built) and signs out. */
  signOut(): Promise<void>;
  /** PATCH /api/me. */
  patchMe(fields: Record<string, unknown>): Promise<unknown>;
  requestWelcomeEmail(user: FrameUser): Promise<void>;
  clearAllHubKeys(): void;
  /** Fetches a new vessel's web-hook secret in the background. */
  fetchWebhookSecret(vid: string): Promise<unknown>;
  /** Adds a screen to the diagnostic capture's trail. */
  recordScreen(screenKey: string): void;
  appVersion: string;
}

/** What every registered screen is handed. */
export interface ScreenProps {
  route: Route;
  user: FrameUser | null;
  socialOnly: boolean;
  /** Only the Vessel view uses it: it stays mounted and is told whether it is showing. */
  active: boolean;
  navigate(target: ViewTarget): void;
  setSection(section: Route['section']): void;
  setTab(tab: Route['tab']): void;
  /** The screen's own way out, for the screens that have one. */
  onBack: (() => void) | null;
  /** Quiet mode's link to the notification settings; null for a social-only member. */
  openNotifications: (() => void) | null;
  /** The last view other than quiet (quiet mode returns there). */
  lastView: View;
}

/** What the banners, dialogs and link handlers around the screens are handed. */
export interface FramePartProps {
  signedIn: boolean;
  user: FrameUser | null;
  route: Route;
  navigate(target: ViewTarget): void;
}
