// The social hub's route in the page's address: read from the `social` query parameter,
// written back with each move, and the section a route opens.

import { parseSocialRoute, socialRouteText, socialSection, type SocialRoute } from '../../core/alerts/index';
import { DEFAULT_SOCIAL_ROUTE } from '../base/hubSection';

export type { SocialRoute };
export { DEFAULT_SOCIAL_ROUTE };

export type HubSection = 'map' | 'you' | 'chats' | 'people' | 'port';

/** The route the address names, else the default route. */
export function routeFromHref(href: string): SocialRoute {
  let social: string | null = null;
  try {
    social = new URL(href).searchParams.get('social');
  } catch {
    social = null;
  }
  return parseSocialRoute(social) ?? DEFAULT_SOCIAL_ROUTE;
}

/** The address with the route in its `social` parameter (the rest and the fragment kept). */
export function hrefWithRoute(href: string, route: SocialRoute): string {
  const url = new URL(href);
  url.searchParams.set('social', socialRouteText(route));
  return url.toString();
}

/** The address without the `social` parameter, or null when it has none. */
export function hrefWithoutRoute(href: string): string | null {
  const url = new URL(href);
  if (!url.searchParams.has('social')) return null;
  url.searchParams.delete('social');
  return url.toString();
}

export function hubSection(route: SocialRoute): HubSection {
  const section = socialSection(route);
  return section === 'map' || section === 'you' || section === 'chats' || section === 'people' ? section : 'port';
}

/** The bare route of each button of the hub's navigation bar, in its order. */
export const HUB_NAV: readonly { label: string; section: HubSection; route: SocialRoute }[] = Object.freeze([
  { label: 'Home Port', section: 'port', route: { at: 'port' } },
  { label: 'Chats', section: 'chats', route: { at: 'chats' } },
  { label: 'People', section: 'people', route: { at: 'people' } },
  { label: 'Map', section: 'map', route: { at: 'map' } },
] as const);

/** The Chats badge's tooltip. */
export function unreadTitle(count: number): string {
  return `${count} ${count === 1 ? 'conversation' : 'conversations'} with something new`;
}
