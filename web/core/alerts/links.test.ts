import { afterEach, describe, expect, it } from 'vitest';

import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { MemoryStorage } from '../base/webStorage';
import {
  alarmLinkFromPush,
  openSocialRoute,
  parseMarinaAlarm,
  parseSocialRoute,
  rewriteHandledQuery,
  socialRouteText,
  socialSection,
  type AddressWindow,
} from './links';
import { getInstallId, pushTapEffects, receivedPushEffects } from './push';

const EPISODE = 'e_' + '0123456789abcdef'.repeat(2);
const EP_ID = 'ab'.repeat(8);

describe('social routes', () => {
  it.each([
    ['port', { at: 'port' }],
    ['/port//find/', { at: 'find' }],
    ['port/services/m_1', { at: 'services', marinaId: 'm_1' }],
    ['port/requests', { at: 'requests' }],
    ['port/requests/m_1/r.2', { at: 'requests', marinaId: 'm_1', requestId: 'r.2' }],
    ['port/marina/m_1', { at: 'place', kind: 'marina', id: 'm_1', section: 'board' }],
    ['port/marina/m_1/chat', { at: 'place', kind: 'marina', id: 'm_1', section: 'chat' }],
    ['port/dock/d:9/roster', { at: 'place', kind: 'dock', id: 'd:9', section: 'roster' }],
    ['chats/new-dm', { at: 'new-dm' }],
    ['chats/t_1', { at: 'thread', id: 't_1' }],
    ['you', { at: 'you' }],
    ['port/marina/m_1/chat/extra', null],
    ['port/marina/m_1/deck', null],
    ['port/marina/../board', null],
    ['chats/..', null],
    ['chats/a b', null],
    ['people/x', null],
    ['harbour', null],
  ])('%s', (text, want) => {
    const route = parseSocialRoute(text);
    expect(route).toEqual(want);
    if (route) expect(parseSocialRoute(socialRouteText(route))).toEqual(route);
  });

  it('names the hub section of a route', () => {
    expect(socialSection({ at: 'stays' })).toBe('port');
    expect(socialSection({ at: 'thread', id: 't' })).toBe('chats');
    expect(socialSection({ at: 'map' })).toBe('map');
  });

  const stops: (() => void)[] = [];
  afterEach(() => stops.splice(0).forEach((s) => s()));

  it('opening a route sets the address, pushes history and tells the views', () => {
    const pushed: string[] = [];
    const win: AddressWindow = {
      location: { href: 'qb://localhost/index.html?view=systems' },
      history: { pushState: (_d, _u, url) => pushed.push(url), replaceState: () => {} },
    };
    const heard: unknown[] = [];
    stops.push(onWindowEvent(WINDOW_EVENTS.navigateView, (d) => heard.push(d)));
    stops.push(onWindowEvent(WINDOW_EVENTS.navigateSocial, (d) => heard.push(d)));
    openSocialRoute({ at: 'place', kind: 'marina', id: 'm_1', section: 'chat' }, win);
    expect(new URL(pushed[0]).searchParams.get('social')).toBe('port/marina/m_1/chat');
    expect(new URL(pushed[0]).searchParams.get('view')).toBe('friends');
    expect(heard).toEqual(['friends', 'port/marina/m_1/chat']);
  });
});

describe('old marina links', () => {
  it.each([
    ['https://app.example/?marina=m_abc', { view: 'friends', social: 'port/marina/m_abc/board', marina: null }],
    ['https://app.example/?marina=m_abc&social=chats', { view: null, social: 'chats', marina: null }],
    ['https://app.example/?marina=M_ABC', { view: null, social: null, marina: null }],
    ['https://app.example/?marina=m_a%2F..', { view: null, social: null, marina: null }],
  ])('%s', (href, want) => {
    const q = new URL(rewriteHandledQuery(href)!).searchParams;
    expect({ view: q.get('view'), social: q.get('social'), marina: q.get('marina') }).toEqual(want);
  });

  it('leaves an address without one alone', () => expect(rewriteHandledQuery('https://app.example/?view=alerts')).toBeNull());

  it('reads the marina alarm parameter', () => {
    expect(parseMarinaAlarm('m_1/a.7')).toEqual({ marinaId: 'm_1', alarmId: 'a.7' });
    expect(parseMarinaAlarm('m_1/../x')).toBeNull();
    expect(parseMarinaAlarm('m_1/..')).toBeNull();
  });
});

describe('pushes', () => {
  const alarmData = { alarmVid: 'v_1', alarmEpisode: EPISODE, alarmEpisodeId: EP_ID, alarmRole: 'friend', alarmState: 'active' };
  const ctx = { activeVid: 'v_1', localVids: ['v_1', 'v_2'] };

  it('reads an alarm link only when every part is well formed', () => {
    expect(alarmLinkFromPush(alarmData)).toEqual({ vid: 'v_1', episode: EPISODE, episodeId: EP_ID, role: 'friend' });
    expect(alarmLinkFromPush({ ...alarmData, alarmRole: 'owner' })?.role).toBe('crew');
    expect(alarmLinkFromPush({ ...alarmData, alarmEpisodeId: 'short' })).toBeNull();
    expect(alarmLinkFromPush({ ...alarmData, alarmVid: '../x' })).toBeNull();
  });

  it.each([
    { name: 'an alarm with the acknowledge action', tap: { actionId: 'QB_ACK', data: alarmData }, want: [{ type: 'openAlarm', link: { vid: 'v_1', episode: EPISODE, episodeId: EP_ID, role: 'friend', ackFromPush: true } }] },
    { name: 'an alarm tapped', tap: { actionId: 'tap', data: alarmData }, want: [{ type: 'openAlarm', link: { vid: 'v_1', episode: EPISODE, episodeId: EP_ID, role: 'friend' } }] },
    { name: 'support access', tap: { actionId: 'tap', data: { supportSession: 'A'.repeat(22) } }, want: [{ type: 'refreshSupport' }] },
    { name: 'a marina board', tap: { actionId: 'tap', data: { screen: 'board', marina: 'm_1' } }, want: [{ type: 'openSocial', route: { at: 'place', kind: 'marina', id: 'm_1', section: 'board' } }] },
    { name: 'a social route', tap: { actionId: 'tap', data: { view: 'social', social: 'chats/t_1' } }, want: [{ type: 'openSocial', route: { at: 'thread', id: 't_1' } }] },
    { name: 'a social route in another view', tap: { actionId: 'tap', data: { view: 'alerts', social: 'chats' } }, want: [] },
    {
      name: 'marina alerts on another local vessel',
      tap: { actionId: 'tap', data: { screen: 'alerts', vid: 'v_2', marinaId: 'm_1', alarmId: 'a_1' } },
      want: [{ type: 'switchVessel', vid: 'v_2' }, { type: 'showAlerts', marinaAlarm: 'm_1/a_1' }],
    },
    {
      name: 'marina alerts on a vessel not held here',
      tap: { actionId: 'tap', data: { screen: 'alerts', vid: 'v_9', marinaId: 'm_1', alarmId: 'a_1' } },
      want: [{ type: 'showAlerts', marinaAlarm: 'm_1/a_1' }],
    },
    { name: 'stays', tap: { actionId: 'tap', data: { screen: 'stays', vid: 'v_2', marinaId: 'm_1', stayId: 's' } }, want: [{ type: 'switchVessel', vid: 'v_2' }, { type: 'openSocial', route: { at: 'stays' } }] },
    { name: 'home port', tap: { actionId: 'tap', data: { screen: 'homeport', vid: 'v_1', marinaId: 'm_1' } }, want: [{ type: 'openSocial', route: { at: 'port' } }] },
    { name: 'a service request', tap: { actionId: 'tap', data: { screen: 'services', vid: 'v_1', marinaId: 'm_1', requestId: 'r_1' } }, want: [{ type: 'openSocial', route: { at: 'requests', marinaId: 'm_1', requestId: 'r_1' } }] },
    { name: 'an id made of dots', tap: { actionId: 'tap', data: { screen: 'services', vid: 'v_1', marinaId: '..', requestId: 'r_1' } }, want: [] },
    { name: 'nothing known', tap: { actionId: 'tap', data: { hello: 1 } }, want: [] },
  ])('a tapped push: $name', ({ tap, want }) => expect(pushTapEffects(tap, ctx)).toEqual(want));

  it('a received push opens the dialog only for a running alarm', () => {
    expect(receivedPushEffects(alarmData)).toEqual([{ type: 'openAlarm', link: alarmLinkFromPush(alarmData) }]);
    expect(receivedPushEffects({ ...alarmData, alarmState: 'resolved' })).toEqual([]);
    expect(receivedPushEffects({ supportSession: 'b'.repeat(22) })).toEqual([{ type: 'refreshSupport' }]);
  });

  it('makes the install id once and reuses a well-formed stored one', () => {
    const storage = new MemoryStorage();
    const id = getInstallId(storage, (n) => new Uint8Array(n).fill(251));
    expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(getInstallId(storage, () => new Uint8Array(16))).toBe(id);
    storage.setItem('qb-app:install-id', 'short');
    expect(getInstallId(storage, () => new Uint8Array(16))).toBe('AAAAAAAAAAAAAAAAAAAAAA');
  });
});
