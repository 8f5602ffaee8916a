// @vitest-environment jsdom
// The page as the entry composes it: every slot table, registry and seam the frame and the
// screens read is filled. A lower floor's empty slot or a seam left at its neutral form is
// a screen no user can reach; the failure names each one.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { installedPostureSeam } from '../core/alarm';
import { configSyncSeams } from '../core/configSync/configSyncSeams';
import { getHubSignInPage } from '../core/signin/hubSignInRegistry';
import { HUB_SECTIONS } from '../community/screens';
import { installedGlinetModemGpsReader } from '../navigation';
import { installedPlannerFriendsSource } from '../navigation/screens';
import { SLOT_SECTIONS, systemsSlots } from '../vessel';
import { composePage } from './compose';
import { BACKGROUND_HOOKS, START_LINK_HANDLERS, VIEW_HOOKS } from './hookRegistry';
import { FRAME_PARTS, SCREENS, SECTION_CARDS } from './screenRegistry';

type Entries = Record<string, unknown>;

/** Every holder, by name, as the entries a screen or the frame reads from it. */
function holders(): Record<string, Entries> {
  const systems = systemsSlots();
  return {
    screens: Object.fromEntries(Object.entries(SCREENS).map(([view, s]) => [view, s.load])),
    'frame parts': { ...FRAME_PARTS },
    'section cards': { ...SECTION_CARDS },
    'background hooks': Object.fromEntries(BACKGROUND_HOOKS.map((h) => [h.name, h.use])),
    'view hooks': Object.fromEntries(VIEW_HOOKS.map((h) => [h.name, h.use])),
    'link handlers': Object.fromEntries(START_LINK_HANDLERS.map((h) => [h.name, h.run])),
    'systems slots': {
      ...Object.fromEntries(SLOT_SECTIONS.map((s) => [`section ${s}`, systems.sections[s] ?? null])),
      RouterCards: systems.RouterCards,
      useRouterStatus: systems.useRouterStatus,
      GpsHealthCard: systems.GpsHealthCard,
    },
    'hub sign-in page': { page: getHubSignInPage() },
    'community sections': { ...HUB_SECTIONS },
    'configuration sync seams': Object.fromEntries(
      Object.entries(configSyncSeams).flatMap(([seam, value]) =>
        value !== null && typeof value === 'object' ? Object.entries(value).map(([k, v]) => [`${seam}.${k}`, v]) : [[seam, value]],
      ),
    ),
    // The postures' watch-alarm holder is the engine's own; only the posture questions wait for the modes.
    'posture seam': { currentPosture: installedPostureSeam().currentPosture, modeAlarmEnabled: installedPostureSeam().modeAlarmEnabled },
    'planner friends source': { source: installedPlannerFriendsSource() },
    'GL.iNet 4.x GPS read': { reader: installedGlinetModemGpsReader() },
  };
}

let before: Record<string, Entries>;
let after: Record<string, Entries>;

beforeAll(() => {
  // Composing starts the identity client; nothing it does may reach a network from here.
  vi.stubGlobal('fetch', async (url: unknown) => {
    throw new Error(`no network in this test: ${String(url)}`);
  });
  before = holders();
  composePage(window);
  after = holders();
});
afterAll(() => vi.unstubAllGlobals());

/** The entries that are empty (null) or still the neutral form they had before composing. */
function emptyEntries(): string[] {
  const empty: string[] = [];
  for (const [holder, entries] of Object.entries(after)) {
    for (const [name, value] of Object.entries(entries)) {
      if (value === null || value === undefined) empty.push(`${holder}: ${name}`);
    }
  }
  return empty;
}

/** Seams are neutral until composed: one still holding its neutral function was never filled. */
const SEAM_HOLDERS = [
  'configuration sync seams',
  'posture seam',
  'planner friends source',
  'GL.iNet 4.x GPS read',
];
// A default that is the real thing, replaced only by tests: the running build's version.
const REAL_DEFAULTS = new Set(['configuration sync seams: appVersion']);

function neutralSeams(): string[] {
  const neutral: string[] = [];
  for (const holder of SEAM_HOLDERS) {
    for (const [name, value] of Object.entries(after[holder])) {
      const entry = `${holder}: ${name}`;
      if (typeof value === 'function' && before[holder][name] === value && !REAL_DEFAULTS.has(entry)) neutral.push(entry);
    }
  }
  return neutral;
}

describe('the composed page', () => {
  it('has no empty slot', () => expect(emptyEntries()).toEqual([]));

  it('leaves no seam at its neutral form', () => expect(neutralSeams()).toEqual([]));
});
