// Links into the page: alarm links (from a push or the `open_alarm_episode` event), the
// social hub's routes in the `social` query parameter, the push data forms a tapped push
// may carry, and the rewrite of old marina links. All pure but for the three functions
// that raise window events or touch the address, which take their window as a parameter.

import { isPlainObject } from '../base/guards';
import { WINDOW_EVENTS, raiseWindowEvent, type AlarmLinkDetail } from '../base/windowEvents';

export type AlarmLink = AlarmLinkDetail;

const VID = /^[A-Za-z0-9_-]{1,128}$/;
const EPISODE_DOC = /^e_[0-9a-f]{32}$/;
const EPISODE_ID = /^[0-9a-f]{16,64}$/;

/** The alarm link a push's data names, or null when it names none. */
export function alarmLinkFromPush(data: unknown): AlarmLink | null {
  if (!isPlainObject(data)) return null;
  const { alarmVid, alarmEpisode, alarmEpisodeId, alarmRole } = data;
  if (typeof alarmVid !== 'string' || !VID.test(alarmVid)) return null;
  if (typeof alarmEpisode !== 'string' || !EPISODE_DOC.test(alarmEpisode)) return null;
  if (typeof alarmEpisodeId !== 'string' || !EPISODE_ID.test(alarmEpisodeId)) return null;
  return { vid: alarmVid, episode: alarmEpisode, episodeId: alarmEpisodeId, role: alarmRole === 'friend' ? 'friend' : 'crew' };
}

export function openAlarmEpisode(link: AlarmLink): void {
  raiseWindowEvent(WINDOW_EVENTS.openAlarmEpisode, link);
}

// ---- Ids ---------------------------------------------------------------------------------

const ROUTE_ID = /^[A-Za-z0-9._:-]+$/;
const FORM_ID = /^[A-Za-z0-9._:-]{1,80}$/;

// An id made only of dots is no id: "." and ".." would rewrite the API path it lands in.
const notDots = (s: string) => !/^\.+$/.test(s);
export const isRouteId = (s: unknown): s is string => typeof s === 'string' && ROUTE_ID.test(s) && notDots(s);
export const isFormId = (s: unknown): s is string => typeof s === 'string' && FORM_ID.test(s) && notDots(s);

// ---- Social routes -----------------------------------------------------------------------

export type PlaceSection = 'board' | 'roster' | 'chat' | 'about';
const PLACE_SECTIONS: readonly PlaceSection[] = ['board', 'roster', 'chat', 'about'];

export type SocialRoute =
  | { at: 'port' }
  | { at: 'find' }
  | { at: 'stays' }
  | { at: 'services'; marinaId: string }
  | { at: 'requests'; marinaId?: string; requestId?: string }
  | { at: 'place'; kind: 'marina' | 'dock'; id: string; section: PlaceSection }
  | { at: 'chats' }
  | { at: 'new-group' }
  | { at: 'new-dm' }
  | { at: 'thread'; id: string }
  | { at: 'people' }
  | { at: 'map' }
  | { at: 'you' };

export function parseSocialRoute(textIn: unknown): SocialRoute | null {
  if (typeof textIn !== 'string') return null;
  const s = textIn.split('/').filter((p) => p !== '');
  const [a, b, c, d] = s;
  const n = s.length;
  switch (a) {
    case 'port':
      if (n === 1) return { at: 'port' };
      if (n === 2 && b === 'find') return { at: 'find' };
      if (n === 2 && b === 'stays') return { at: 'stays' };
      if (n === 3 && b === 'services' && isRouteId(c)) return { at: 'services', marinaId: c };
      if (b === 'requests') {
        if (n === 2) return { at: 'requests' };
        if (n === 4 && isRouteId(c) && isRouteId(d)) return { at: 'requests', marinaId: c, requestId: d };
        return null;
      }
      if ((b === 'marina' || b === 'dock') && isRouteId(c) && (n === 3 || n === 4)) {
        const section = n === 4 ? d : 'board';
        if (!(PLACE_SECTIONS as readonly string[]).includes(section)) return null;
        return { at: 'place', kind: b, id: c, section: section as PlaceSection };
      }
      return null;
    case 'chats':
      if (n === 1) return { at: 'chats' };
      if (n === 2 && b === 'new-group') return { at: 'new-group' };
      if (n === 2 && b === 'new-dm') return { at: 'new-dm' };
      if (n === 2 && isRouteId(b)) return { at: 'thread', id: b };
      return null;
    case 'people':
    case 'map':
    case 'you':
      return n === 1 ? { at: a } : null;
  }
  return null;
}

export function socialRouteText(route: SocialRoute): string {
  switch (route.at) {
    case 'port':
      return 'port';
    case 'find':
    case 'stays':
      return `port/${route.at}`;
    case 'services':
      return `port/services/${route.marinaId}`;
    case 'requests':
      return route.marinaId && route.requestId ? `port/requests/${route.marinaId}/${route.requestId}` : 'port/requests';
    case 'place':
      return `port/${route.kind}/${route.id}/${route.section}`;
    case 'chats':
      return 'chats';
    case 'new-group':
    case 'new-dm':
      return `chats/${route.at}`;
    case 'thread':
      return `chats/${route.id}`;
    default:
      return route.at;
  }
}

/** The social hub's section a route opens: "port", "chats", or the route's own name. */
export function socialSection(route: SocialRoute): string {
  switch (route.at) {
    case 'port':
    case 'find':
    case 'stays':
    case 'services':
    case 'requests':
    case 'place':
      return 'port';
    case 'chats':
    case 'new-group':
    case 'new-dm':
    case 'thread':
      return 'chats';
    default:
      return route.at;
  }
}

/** What the address and history are reached through (the page's window in the product). */
export interface AddressWindow {
  location: { href: string };
  history: { pushState(data: unknown, unused: string, url: string): void; replaceState(data: unknown, unused: string, url: string): void };
}

/** Opens a social route: the address names it (a new history entry) and the views are told. */
export function openSocialRoute(route: SocialRoute, win: AddressWindow = window): void {
  const url = new URL(win.location.href);
  url.searchParams.set('view', 'friends');
  url.searchParams.set('social', socialRouteText(route));
  win.history.pushState(null, '', url.toString());
  raiseWindowEvent(WINDOW_EVENTS.navigateView, 'friends');
  raiseWindowEvent(WINDOW_EVENTS.navigateSocial, socialRouteText(route));
}

const OLD_MARINA = /^m_[a-z0-9_]{1,40}$/;

/**
 * The address after handling an old `marina` parameter: with a marina id and no `social`
 * it becomes the marina's board; the parameter goes in every case. Null when there is none.
 */
export function rewriteHandledQuery(href: string): string | null {
  const url = new URL(href);
  if (!url.searchParams.has('marina')) return null;
  const marina = url.searchParams.get('marina') ?? '';
  url.searchParams.delete('marina');
  if (OLD_MARINA.test(marina) && !url.searchParams.has('social')) {
    url.searchParams.set('view', 'friends');
    url.searchParams.set('social', `port/marina/${marina}/board`);
  }
  return url.toString();
}

export function stripHandledQuery(win: AddressWindow = window): void {
  const next = rewriteHandledQuery(win.location.href);
  if (next !== null) win.history.replaceState(null, '', next);
}

/** The `marinaAlarm` parameter: marina id and alarm id, or null. */
export function parseMarinaAlarm(textIn: unknown): { marinaId: string; alarmId: string } | null {
  if (typeof textIn !== 'string') return null;
  const parts = textIn.split('/');
  if (parts.length !== 2 || !isFormId(parts[0]) || !isFormId(parts[1])) return null;
  return { marinaId: parts[0], alarmId: parts[1] };
}

// ---- Push data forms -----------------------------------------------------------------------

const SUPPORT_SESSION = /^[A-Za-z0-9_-]{22}$/;

export type PushTarget =
  | { kind: 'alarm'; link: AlarmLink }
  | { kind: 'support' }
  | { kind: 'social'; route: SocialRoute }
  | { kind: 'alerts'; vid: string; marinaId: string; alarmId: string }
  | { kind: 'stays'; vid: string; marinaId: string; stayId: string }
  | { kind: 'homeport'; vid: string; marinaId: string }
  | { kind: 'services'; vid: string; marinaId: string; requestId: string };

export const isSupportAccessData = (data: unknown): boolean =>
  isPlainObject(data) && typeof data.supportSession === 'string' && SUPPORT_SESSION.test(data.supportSession);

/** The first form a tapped push's data matches, or null. */
export function pushTarget(data: unknown): PushTarget | null {
  const link = alarmLinkFromPush(data);
  if (link) return { kind: 'alarm', link };
  if (!isPlainObject(data)) return null;
  if (isSupportAccessData(data)) return { kind: 'support' };
  const { screen, view, social, marina, vid, marinaId } = data;
  if (screen === 'board' && typeof marina === 'string' && social === undefined) {
    if (isRouteId(marina)) return { kind: 'social', route: { at: 'place', kind: 'marina', id: marina, section: 'board' } };
  }
  if ((view === undefined || view === 'friends' || view === 'social') && typeof social === 'string') {
    const route = parseSocialRoute(social);
    if (route) return { kind: 'social', route };
  }
  if (!isFormId(vid) || !isFormId(marinaId)) return null;
  if (screen === 'alerts' && isFormId(data.alarmId)) return { kind: 'alerts', vid, marinaId, alarmId: data.alarmId };
  if (screen === 'stays' && isFormId(data.stayId)) return { kind: 'stays', vid, marinaId, stayId: data.stayId };
  if (screen === 'homeport') return { kind: 'homeport', vid, marinaId };
  if (screen === 'services' && isFormId(data.requestId)) return { kind: 'services', vid, marinaId, requestId: data.requestId };
  return null;
}
