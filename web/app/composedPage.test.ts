// @vitest-environment jsdom
// The page as the entry composes it: every slot table, registry and seam the frame and the
// screens read is filled, and every lower floor's need is provided by the real thing. (The
// types see that no need is left out; this sees that none is left at the neutral form the
// tests' set-up gives.) A lower floor's empty slot or a need at its neutral form is a screen
// no user can reach; the failure names each one.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { alarmNeeds } from '../core/alarm';
import type { NeedsHolder } from '../core/base/needs';
import { configSyncNeeds } from '../core/configSync/needs';
import { signInNeeds } from '../core/signin';
import { HUB_SECTIONS } from '../community/screens';
import { navigationNeeds } from '../navigation';
import { composePage } from './compose';
import { BACKGROUND_HOOKS, START_LINK_HANDLERS, VIEW_HOOKS } from './hookRegistry';
import type { PageNeeds } from './needs';
import { FRAME_PARTS, SCREENS } from './screenRegistry';
import { neutralPageNeeds } from './testing/neutralNeeds';

type Entries = Record<string, unknown>;

/** Every holder of needs, by its key in the page's needs (a new one must be listed here). */
const NEED_HOLDERS = {
  'core/configSync': configSyncNeeds,
  'core/signin': signInNeeds,
  'core/alarm': alarmNeeds,
  navigation: navigationNeeds,
} satisfies { [K in keyof PageNeeds]: NeedsHolder<PageNeeds[K]> };

/** A holder's provided needs, a need made of several calls as one entry per call. */
function needEntries(holder: NeedsHolder<object>): Entries {
  return Object.fromEntries(
    Object.entries(holder.provided()).flatMap(([need, value]) =>
      value !== null && typeof value === 'object' ? Object.entries(value).map(([k, v]) => [`${need}.${k}`, v]) : [[need, value]],
    ),
  );
}

const needHolderNames = Object.keys(NEED_HOLDERS).map((key) => `needs of ${key}`);

/** Every holder, by name, as the entries a screen or the frame reads from it. */
function holders(): Record<string, Entries> {
  return {
    screens: Object.fromEntries(Object.entries(SCREENS).map(([view, s]) => [view, s.load])),
    'frame parts': { ...FRAME_PARTS },
    'background hooks': Object.fromEntries(BACKGROUND_HOOKS.map((h) => [h.name, h.use])),
    'view hooks': Object.fromEntries(VIEW_HOOKS.map((h) => [h.name, h.use])),
    'link handlers': Object.fromEntries(START_LINK_HANDLERS.map((h) => [h.name, h.run])),
    'community sections': { ...HUB_SECTIONS },
    ...Object.fromEntries(Object.entries(NEED_HOLDERS).map(([key, holder]) => [`needs of ${key}`, needEntries(holder)])),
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

/**
 * Needs and seams are neutral until composed (the tests' set-up provides the neutral needs):
 * one still holding its neutral value was never provided.
 */
const SEAM_HOLDERS = needHolderNames;

function neutralSeams(): string[] {
  const neutral: string[] = [];
  for (const holder of SEAM_HOLDERS) {
    for (const [name, value] of Object.entries(after[holder])) {
      if (before[holder][name] === value) neutral.push(`${holder}: ${name}`);
    }
  }
  return neutral;
}

describe('the composed page', () => {
  it('has no empty slot', () => expect(emptyEntries()).toEqual([]));

  it('leaves no seam at its neutral form', () => expect(neutralSeams()).toEqual([]));

  it('provides every need each holder declares', () => {
    const declared = neutralPageNeeds();
    for (const key of Object.keys(NEED_HOLDERS) as (keyof PageNeeds)[]) {
      expect(Object.keys(NEED_HOLDERS[key].provided()).sort(), key).toEqual(Object.keys(declared[key]).sort());
    }
  });
});
