// The Vessel view's section buttons: which ones show for a vessel, from the user's own
// choices per vessel (stored on this device) or, without a choice, from the vessel's
// enabled devices. Pure apart from the stored choices, which go through web storage.

import { isPlainObject } from '../../core/base/guards';
import { readKey, writeKey, getWebStorage, type StorageLike } from '../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import type { SystemsSection } from '../../core/views';

export interface SectionInfo {
  key: SystemsSection;
  label: string;
  icon: string;
}

/** The section row, in the order it is drawn. */
export const SECTIONS: readonly SectionInfo[] = Object.freeze([
  { key: 'dashboard', label: 'Dashboard', icon: '📊' },
  { key: 'water', label: 'Water', icon: '💧' },
  { key: 'power', label: 'Power', icon: '🔋' },
  { key: 'flood', label: 'Flood', icon: '🚨' },
  { key: 'environment', label: 'Climate', icon: '🌡️' },
  { key: 'location', label: 'Location', icon: '📍' },
  { key: 'presence', label: 'Away Mode', icon: '👋' },
  { key: 'connectivity', label: 'Connectivity', icon: '📶' },
]);

/** The sections the user may show or hide; the dashboard is always there. */
export const CHOOSABLE_SECTIONS: readonly SectionInfo[] = Object.freeze(SECTIONS.filter((s) => s.key !== 'dashboard'));

export const SECTION_CHOICES_KEY = 'lt_systems_tabs';

export type SectionChoice = 'shown' | 'hidden';
export type SectionChoices = Partial<Record<SystemsSection, SectionChoice>>;

const CHOOSABLE_KEYS = new Set<string>(CHOOSABLE_SECTIONS.map((s) => s.key));

function readAllChoices(storage: StorageLike): Record<string, unknown> {
  const raw = readKey(SECTION_CHOICES_KEY, storage);
  if (!raw) return {};
  try {
    const parsed = JSON.parse(raw) as unknown;
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

/** A vessel's choices; only the seven choosable keys and only "shown"/"hidden" are read. */
export function readSectionChoices(vid: string, storage: StorageLike = getWebStorage()): SectionChoices {
  const all = readAllChoices(storage);
  const mine = Object.hasOwn(all, vid) ? all[vid] : undefined;
  const out: SectionChoices = {};
  if (!isPlainObject(mine)) return out;
  for (const [key, value] of Object.entries(mine)) {
    if (CHOOSABLE_KEYS.has(key) && (value === 'shown' || value === 'hidden')) out[key as SystemsSection] = value;
  }
  return out;
}

/** Stores one choice for a vessel and announces it. */
export function writeSectionChoice(
  vid: string,
  key: SystemsSection,
  choice: SectionChoice,
  storage: StorageLike = getWebStorage(),
): void {
  if (!CHOOSABLE_KEYS.has(key)) return;
  const all = readAllChoices(storage);
  all[vid] = { ...readSectionChoices(vid, storage), [key]: choice };
  writeKey(SECTION_CHOICES_KEY, JSON.stringify(all), storage);
  raiseWindowEvent(WINDOW_EVENTS.systemsTabsUpdated);
}

export interface SectionDevice {
  type: string;
  role?: unknown;
  enabled?: unknown;
}

const POWER_ROLES = new Set(['Low Power Sensor', 'High Power Sensor', 'Switch']);

/** Whether the vessel has an enabled device that gives the section something to show. */
export function sectionHasDevice(key: SystemsSection, devices: readonly SectionDevice[]): boolean {
  const enabled = devices.filter((d) => d.enabled !== false);
  const shelly = (match: (role: unknown) => boolean) => enabled.some((d) => d.type === 'shelly_sensor' && match(d.role));
  switch (key) {
    case 'dashboard':
    case 'location':
    case 'presence':
      return true;
    case 'water':
      return enabled.some((d) => d.type === 'linktap_valve');
    case 'power':
      return shelly((r) => typeof r === 'string' && POWER_ROLES.has(r));
    case 'flood':
      return shelly((r) => r === 'Flood Sensor');
    case 'environment':
      return shelly((r) => r === 'Environmental Sensor');
    case 'connectivity':
      return enabled.some((d) => d.type === 'network_device');
  }
}

/** Whether a section's button is on: the user's choice, else whether a device matches. */
export function sectionShownByDefault(key: SystemsSection, devices: readonly SectionDevice[], choices: SectionChoices): boolean {
  if (key === 'dashboard') return true;
  const choice = choices[key];
  if (choice === 'shown') return true;
  if (choice === 'hidden') return false;
  return sectionHasDevice(key, devices);
}

/** The section row: the buttons that are on, plus the dashboard and the section in view. */
export function visibleSections(
  devices: readonly SectionDevice[],
  choices: SectionChoices,
  current: SystemsSection,
): SectionInfo[] {
  return SECTIONS.filter((s) => s.key === current || sectionShownByDefault(s.key, devices, choices));
}

/** The section a tile's target word opens. */
export function sectionForCategory(category: string): SystemsSection {
  switch (category) {
    case 'connectivity':
      return 'connectivity';
    case 'high_water':
      return 'flood';
    case 'fresh_water':
      return 'water';
    case 'environment':
      return 'environment';
    default:
      return 'power';
  }
}
