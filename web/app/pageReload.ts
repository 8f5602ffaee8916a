// What the frame keeps so that a page loaded again after its web process ended comes back as
// the user left it: the open view (`lt_open_view`, an account key, so another account's
// sign-in wipes it), and the sentence that says the page was loaded again and why. The
// flood episodes come back on their own (the flood watch keeps them).

import { SYSTEMS_SECTIONS, VIEWS, type SystemsSection, type View } from '../core/views/viewWords';
import type { PageEnd } from '../shell/index';
import type { Route } from './routing';

export const OPEN_VIEW_KEY = 'lt_open_view';

export function routeText(route: Route): string {
  return JSON.stringify({ view: route.view, section: route.section, tab: route.tab });
}

/** A stored route, or null when it is not one. */
export function parseRoute(text: string | null): Route | null {
  if (!text) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null) return null;
  const { view, section, tab } = v as Record<string, unknown>;
  if (typeof view !== 'string' || !(VIEWS as readonly string[]).includes(view)) return null;
  if (typeof section !== 'string' || !(SYSTEMS_SECTIONS as readonly string[]).includes(section)) return null;
  if (typeof tab !== 'string' || tab === '' || tab.length > 40) return null;
  return { view: view as View, section: section as SystemsSection, tab };
}

const WHY: Readonly<Record<PageEnd['reason'], string>> = Object.freeze({
  crashed: 'its web process crashed',
  memory: 'its web process ran out of memory',
  ended: 'its web process ended unexpectedly',
});

/** The line shown after the shell loaded the page again. */
export function pageReloadedText(end: PageEnd, time: string, floodOpen: boolean): string {
  const first = `Quaybright reloaded this page at ${time} because ${WHY[end.reason]}; the view you had open is back.`;
  return floodOpen ? `${first} The flood alarm is still active and has not been acknowledged.` : first;
}
