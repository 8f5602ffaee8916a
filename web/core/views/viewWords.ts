// The page's routing vocabulary: the views the root frame can show, the words that name
// them in deep links, push actions and `navigate_view`, and the three primary tabs. Pure:
// the root frame and the screens that link to each other all route through these.

export const VIEWS = [
  'systems',
  'friends',
  'trips',
  'trip-settings',
  'alerts',
  'settings',
  'account',
  'help',
  'hub',
  'anchor',
  'underway',
  'away',
  'quiet',
] as const;
export type View = (typeof VIEWS)[number];

/** Sections of the Vessel view; `dashboard` is the default. */
export const SYSTEMS_SECTIONS = [
  'dashboard',
  'water',
  'flood',
  'power',
  'environment',
  'location',
  'presence',
  'connectivity',
] as const;
export type SystemsSection = (typeof SYSTEMS_SECTIONS)[number];

/** Tabs of Settings; the settings screen owns the full list, `vehicle` is the default. */
export type SettingsTab = string;

/** Where a word leads: a view, and for some words the section or tab to open there. */
export interface ViewTarget {
  view: View;
  section?: SystemsSection;
  tab?: SettingsTab;
}

const WORDS: ReadonlyArray<readonly [readonly string[], ViewTarget]> = [
  [['overview', 'home', 'dashboard', 'systems', 'camera', 'cameras'], { view: 'systems', section: 'dashboard' }],
  [['fresh_water'], { view: 'systems', section: 'water' }],
  [['high_water'], { view: 'systems', section: 'flood' }],
  [['batteries', 'shore_power', 'switch', 'switches'], { view: 'systems', section: 'power' }],
  [['environment'], { view: 'systems', section: 'environment' }],
  [['gps', 'location'], { view: 'systems', section: 'location' }],
  [['presence'], { view: 'systems', section: 'presence' }],
  [['router', 'network', 'modem', 'connectivity'], { view: 'systems', section: 'connectivity' }],
  [['alerts'], { view: 'alerts' }],
  [['friend', 'friends', 'social'], { view: 'friends' }],
  [['trip', 'trips', 'planner'], { view: 'trips' }],
  [['trip-settings', 'trip_settings'], { view: 'trip-settings' }],
  [['crew', 'sharing'], { view: 'settings', tab: 'crew' }],
  [['vehicle', 'vehicles'], { view: 'settings', tab: 'vehicle' }],
  [['accounts', 'account'], { view: 'account' }],
  [['devices'], { view: 'settings', tab: 'devices' }],
  [['settings'], { view: 'settings' }],
  [['hub'], { view: 'hub' }],
  [['anchor', 'anchor-watch', 'anchor_watch'], { view: 'anchor' }],
  [['underway', 'underway-mode', 'underway_mode'], { view: 'underway' }],
  [['away', 'away-mode', 'away_mode'], { view: 'away' }],
  [['quiet', 'quiet-mode', 'quiet_mode'], { view: 'quiet' }],
  [['help', 'support', 'help-support', 'help_support'], { view: 'help' }],
];

// A Map, not an object: a word such as "constructor" must not find a prototype member.
const BY_WORD: ReadonlyMap<string, ViewTarget> = new Map(
  WORDS.flatMap(([words, target]) => words.map((w) => [w, Object.freeze({ ...target })] as const)),
);

/** The target of a routing word, or null for anything that is not one of the words. */
export function viewForWord(word: unknown): ViewTarget | null {
  if (typeof word !== 'string') return null;
  const target = BY_WORD.get(word);
  return target ? { ...target } : null;
}

export type PrimaryTab = 'systems' | 'friends' | 'trips';

export interface PrimaryTabInfo {
  tab: PrimaryTab;
  icon: string;
  label: string;
}

export const PRIMARY_TABS: readonly PrimaryTabInfo[] = Object.freeze([
  Object.freeze({ tab: 'systems', icon: '📊', label: 'Vessel' }),
  Object.freeze({ tab: 'friends', icon: '🧭', label: 'Community' }),
  Object.freeze({ tab: 'trips', icon: '🗺️', label: 'Trips' }),
] as PrimaryTabInfo[]);

export function primaryTabLabel(tab: string): string {
  const info = PRIMARY_TABS.find((t) => t.tab === tab);
  if (!info) throw new Error(`no primary tab ${tab}`);
  return info.label;
}

/** The tab highlighted while `view` is shown, or null when none is. */
export function primaryTabOf(view: View): PrimaryTab | null {
  switch (view) {
    case 'systems':
    case 'friends':
    case 'trips':
      return view;
    case 'trip-settings':
      return 'trips';
    case 'alerts':
      return 'systems';
    default:
      return null;
  }
}

const MODE_VIEWS: ReadonlySet<View> = new Set<View>(['anchor', 'underway', 'away', 'quiet']);

/** The mode screens: full screen and without the tab bar. */
export function isModeView(view: View): boolean {
  return MODE_VIEWS.has(view);
}

/** Views drawn without the header: the community, the trip planner and the mode screens. */
export function isFullScreenView(view: View): boolean {
  return view === 'friends' || view === 'trips' || view === 'trip-settings' || isModeView(view);
}
