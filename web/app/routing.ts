// The root frame's rules, apart from React: the starting view, navigation, what a
// social-only member may open, which screen the frame shows for the sign-in and start-up
// state, the header's two name forms, the tab bar, the screen key of the diagnostic trail
// and the `demo=1` link. Pure functions of their arguments.

import {
  PRIMARY_TABS,
  isFullScreenView,
  isModeView,
  viewForWord,
  type PrimaryTabInfo,
  type SettingsTab,
  type SystemsSection,
  type View,
  type ViewTarget,
} from '../core/views/viewWords';
import type { StartupScreen } from '../core/configSync/configSyncStartup';

export interface Route {
  view: View;
  section: SystemsSection;
  tab: SettingsTab;
}

export const DEFAULT_SECTION: SystemsSection = 'dashboard';
export const DEFAULT_SETTINGS_TAB: SettingsTab = 'vehicle';

/** The route at start: the address's `view` word, else the social hub or the Vessel view. */
export function initialRoute(input: { viewParam: string | null; socialMember: boolean; hasVehicle: boolean }): Route {
  const target = viewForWord(input.viewParam);
  const view: View = target?.view ?? (input.socialMember && !input.hasVehicle ? 'friends' : 'systems');
  return { view, section: target?.section ?? DEFAULT_SECTION, tab: target?.tab ?? DEFAULT_SETTINGS_TAB };
}

/** A target applied to the current route: the section and tab change only when given. */
export function routeTo(current: Route, target: ViewTarget): Route {
  return {
    view: target.view,
    section: target.section ?? current.section,
    tab: target.tab ?? current.tab,
  };
}

/** A `navigate_view` detail: only a text that is a routing word moves the page. */
export function navigateByDetail(current: Route, detail: unknown): Route | null {
  const target = viewForWord(detail);
  return target ? routeTo(current, target) : null;
}

export const SOCIAL_MEMBER_VIEWS: ReadonlySet<View> = new Set<View>([
  'friends',
  'account',
  'trips',
  'trip-settings',
  'quiet',
  'help',
]);

/** The view actually drawn: a social-only member sees the social hub instead of a closed view. */
export function shownView(view: View, socialOnly: boolean): View {
  return socialOnly && !SOCIAL_MEMBER_VIEWS.has(view) ? 'friends' : view;
}

/** Where each screen's own way out leads; `lastView` is the last view other than quiet. */
export function backTargetOf(view: View, lastView: View): ViewTarget | null {
  switch (view) {
    case 'anchor':
    case 'underway':
    case 'away':
      return { view: 'systems', section: 'location' };
    case 'hub':
      return { view: 'settings', tab: 'vehicle' };
    case 'trip-settings':
      return { view: 'trips' };
    case 'quiet':
      return { view: lastView === 'quiet' ? 'systems' : lastView };
    default:
      return null;
  }
}

/** Quiet mode's link to the notification settings (none for a social-only member). */
export function notificationsTarget(socialOnly: boolean): ViewTarget | null {
  return socialOnly ? null : { view: 'settings', tab: 'notifications' };
}

/** The primary tabs the tab bar offers. */
export function tabsFor(socialOnly: boolean): readonly PrimaryTabInfo[] {
  return socialOnly ? PRIMARY_TABS.filter((t) => t.tab !== 'systems') : PRIMARY_TABS;
}

/** The Community button's badge title, or null when there is nothing to show. */
export function unreadBadgeTitle(count: number): string | null {
  if (!Number.isFinite(count) || count <= 0) return null;
  return `${count} conversation${count === 1 ? '' : 's'} with something new`;
}

export { isFullScreenView, isModeView };

/** The header shows the product name in two forms either side of 640 px. */
export const NARROW_MAX_WIDTH_PX = 640;

export function isNarrowWidth(widthPx: number): boolean {
  return widthPx <= NARROW_MAX_WIDTH_PX;
}

export function headerTitle(narrow: boolean): { text: string; fontSize: string } {
  return narrow ? { text: 'Quaybright', fontSize: '1.05rem' } : { text: 'QUAYBRIGHT', fontSize: '1.4rem' };
}

const SOCIAL_SEGMENT = /^[a-z][a-z-]*$/;

/** The key recorded in the diagnostic screen trail for a route. */
export function screenKey(route: Route, socialParam: string | null): string {
  const parts: string[] = [route.view];
  if (route.view === 'systems') parts.push(route.section);
  if (route.view === 'settings') parts.push(route.tab);
  if (route.view === 'friends' && socialParam) {
    // Only the route's word-like segments: ids and names in the social route stay out of
    // a trail that support reports carry.
    parts.push(...socialParam.split('/').filter((s) => SOCIAL_SEGMENT.test(s)));
  }
  return parts.filter((p) => p !== '').join(':');
}

/**
 * The address without its `demo` parameter, when it carries `demo=1`; null otherwise.
 * The path, the other parameters (exactly as written) and the fragment are kept.
 */
export function withoutDemoParam(href: string): string | null {
  let url: URL;
  try {
    url = new URL(href, 'http://localhost');
  } catch {
    return null;
  }
  if (url.searchParams.get('demo') !== '1') return null;
  const keyOf = (piece: string) => {
    const name = piece.split('=')[0];
    try {
      return decodeURIComponent(name.replace(/\+/g, ' '));
    } catch {
      return name;
    }
  };
  const kept = url.search
    .slice(1)
    .split('&')
    .filter((piece) => piece !== '' && keyOf(piece) !== 'demo');
  return url.pathname + (kept.length > 0 ? `?${kept.join('&')}` : '') + url.hash;
}

export const DEMO_UNAVAILABLE = 'The demo isn’t available right now. Please sign in or create an account.';
export const DEMO_FAILED = 'Could not open the demo. Please try again.';

const DEMO_ACCOUNT_CODES: ReadonlySet<string> = new Set([
  'auth/user-not-found',
  'auth/invalid-credential',
  'auth/wrong-password',
]);

/** The line shown when opening the demo failed. */
export function demoFailureText(error: unknown): string {
  const e = error as { code?: unknown; message?: unknown } | null;
  if (e && typeof e.code === 'string' && DEMO_ACCOUNT_CODES.has(e.code)) return DEMO_UNAVAILABLE;
  if (e && typeof e.message === 'string' && e.message !== '') return e.message;
  if (typeof error === 'string' && error !== '') return error;
  return DEMO_FAILED;
}

export const SIGN_IN_SLOW_AFTER_MS = 20_000;
export const SIGN_IN_LOADING = 'Loading...';
export const SIGN_IN_SLOW = 'Still trying to sign you in. This usually clears on its own — if it doesn’t, try again.';

/** The frame's top-level screens. */
export type FrameScreen = 'waiting' | 'verify-email' | 'start' | 'app';

/** What the no-vessel column shows. */
export type StartPanel = 'loading' | 'unavailable' | 'chooser' | 'signed-out';

export interface ScreenInput {
  waiting: boolean;
  signedIn: boolean;
  needsEmailVerification: boolean;
  hasVehicle: boolean;
  socialOnly: boolean;
}

/**
 * Which screen the frame shows, in the order its rules are tried. Nobody signed in (or a
 * sign-in still being settled) always gets the sign-in column: local vessel data can
 * outlive a sign-out only where the wipe was held back (a federated sign-in awaiting its
 * confirmation, a sibling tab of a hub's copy that is signed in), and it is not this
 * visitor's to see.
 */
export function chooseFrameScreen(s: ScreenInput): FrameScreen {
  if (s.waiting) return 'waiting';
  if (!s.signedIn) return 'start';
  if (s.needsEmailVerification) return 'verify-email';
  if (!s.hasVehicle && !s.socialOnly) return 'start';
  return 'app';
}

export function chooseStartPanel(signedIn: boolean, startup: StartupScreen): StartPanel {
  if (!signedIn) return 'signed-out';
  if (startup === 'loading') return 'loading';
  if (startup === 'unavailable') return 'unavailable';
  return 'chooser';
}
