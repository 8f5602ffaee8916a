// @vitest-environment jsdom
// A place through Home Port, over the fake cloud and the page's real feed on loopback: the
// board live, blocks, RSVPs against capacity, what non-administrators and monitors are not
// offered, alarm sharing with an older server, and leaving.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { ACTIVE_VEHICLE_ID_KEY, IS_OWNER_KEY, MY_ROLE_KEY, VEHICLES_KEY } from '../../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import type { SocialRoute } from '../../../core/alerts/index';
import { attachFeed, createFeed, type Feed } from '../../../core/feed/feed';
import { feedOptionsAs } from '../../../../tests/fakes/cloud/configTestKit';
import { HomePortScreen } from '../../social/ui/HomePortScreen';
import { resetBlockedSet } from '../../safety/blockedSet';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../../testing/communityTestKit';
import { button, cleanup, mountRoot, remount, text, typeNow as type, until as waitUntil } from '../../../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../../../tests/limits';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let feed: Feed | null = null;
let storage: MemoryStorage;
const undo: (() => void)[] = [];
let route: SocialRoute = { at: 'port' };

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.marinas.reset();
  t.cloud.stays.reset();
  t.cloud.safety.accountBlocks.clear();
  t.cloud.place.dropDeviceHealth = false;
  resetBlockedSet();
  ({ host, root } = mountRoot());
  // Olga owns Aurora (Mona monitors it); Xeno owns Xebec. Both are in the Harbour, Aurora administers it.
  seedVessel(t.cloud, 'v_aurora', 'olga', { mona: 'monitor' });
  seedVessel(t.cloud, 'v_xebec', 'xeno');
  t.cloud.state.docs.merge('vehicles/v_aurora', { name: 'Aurora' });
  t.cloud.state.docs.merge('vehicles/v_xebec', { name: 'Xebec' });
  t.cloud.marinas.addMarina({ id: 'harbour', name: 'Harbour', vehicleIds: ['v_aurora', 'v_xebec'], adminVids: ['v_aurora'], facilityUids: ['staff1'], lat: 41.5, lon: -71.3 });
});
afterEach(() => {
  cleanup();
  while (undo.length) undo.pop()!();
  feed?.stop();
  feed = null;
  setWebStorage(null);
});

function as(uid: string, vid: string, role: { owner?: boolean; role?: string } = { owner: true }) {
  storage = new MemoryStorage();
  storage.setItem(VEHICLES_KEY, JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: vid } } }));
  storage.setItem(ACTIVE_VEHICLE_ID_KEY, vid);
  if (role.owner) storage.setItem(IS_OWNER_KEY, '1');
  if (role.role) storage.setItem(MY_ROLE_KEY, role.role);
  setWebStorage(storage);
  undo.push(t.signIn(uid));
  feed = createFeed(feedOptionsAs(t.cloud, uid));
  undo.push(attachFeed(feed));
  feed.start();
  return uid;
}

const until = (check: () => boolean, what: string) => waitUntil(check, what, { ms: WAIT_LIMIT_MS, every: 20 });

function show(uid: string, at: SocialRoute) {
  route = at;
  const go = (r: SocialRoute) => show(uid, r);
  act(() => root.render(<HomePortScreen route={route} go={go} user={{ uid, email: null, displayName: null }} />));
}

function click(label: string | RegExp) {
  const b = button(label);
  if (!b) throw new Error(`no button ${label}; shown: ${text()}`);
  act(() => b.click());
}

const board = (): SocialRoute => ({ at: 'place', kind: 'marina', id: 'harbour', section: 'board' });
const about = (): SocialRoute => ({ at: 'place', kind: 'marina', id: 'harbour', section: 'about' });

async function post(uid: string, vid: string, body: string) {
  const res = await fetch(`${t.cloud.url}/api/docks/post`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${(await import('../../../../tests/fakes/cloud/index')).makeEmulatorStyleToken(uid)}` },
    body: JSON.stringify({ vid, placeKind: 'marina', marinaId: 'harbour', kind: 'post', body }),
  });
  expect(res.status).toBe(200);
}

describe('the board', () => {
  it('shows another member’s post live, as text, and the own post goes out trimmed', async () => {
    show(as('olga', 'v_aurora'), board());
    await until(() => text().includes('Nothing on the board yet.'), 'the empty board');
    await post('xeno', 'v_xebec', '<img src=x onerror=alert(1)> ahoy');
    await until(() => text().includes('Xebec · ') && text().includes('<img src=x onerror=alert(1)> ahoy'), 'Xebec’s post');
    expect(host.querySelector('img[src="x"]')).toBeNull();
    type(host.querySelector('textarea')!, '  hello harbour  ');
    expect(text()).toContain('13/1000');
    click('Post');
    await until(() => text().includes('Aurora · '), 'the own post');
    expect(t.requests('POST', '/api/docks/post').at(-1)?.body).toMatchObject({ vid: 'v_aurora', kind: 'post', body: 'hello harbour', marinaId: 'harbour' });
    expect(host.querySelector('textarea')!.value).toBe('');
  });

  it('a refused post keeps its text and says why', async () => {
    show(as('olga', 'v_aurora'), board());
    await until(() => !!host.querySelector('textarea'), 'the composer');
    t.cloud.fail({ path: '/api/docks/post', status: 503, json: { error: 'The board is resting.' } });
    type(host.querySelector('textarea')!, 'keep me');
    click('Post');
    await until(() => text().includes('The board is resting.'), 'the refusal');
    expect(host.querySelector('textarea')!.value).toBe('keep me');
  });

  it('hides a blocked person’s posts but still shows their urgent notice', async () => {
    t.cloud.safety.accountBlocks.set('xeno', [{ key: 'b1', kind: 'person', uid: 'staff1', name: 'Staff' }]);
    t.cloud.place.postNotice('marina', 'harbour', { body: 'Storm surge tonight', urgent: true, byName: 'Harbour office' });
    t.cloud.setDoc('marinas/harbour/posts/p_staff', { kind: 'post', body: 'Raffle tickets!', authorUid: 'staff1', createdAt: Date.now() - 60_000 });
    show(as('xeno', 'v_xebec'), board());
    await until(() => text().includes('Storm surge tonight'), 'the urgent notice');
    expect(text()).toContain('🚨 Urgent from Harbour');
    expect(host.querySelector('[role="alert"]')?.textContent).toContain('Storm surge tonight');
    await until(() => !text().includes('Raffle tickets!'), 'the blocked post hidden');
  });

  it('an event of capacity 2 filled by one vessel is full for the other', async () => {
    const eventId = t.cloud.place.postEvent('harbour', { title: 'Raft-up', startAt: Date.now() + 86_400_000, rsvp: true, capacity: 2 });
    show(as('olga', 'v_aurora'), board());
    await until(() => text().includes('No RSVPs yet · 2 places'), 'the RSVP summary');
    const card = () => host.querySelector(`[data-testid="event-${eventId}"]`)!;
    act(() => (card().querySelector('button[aria-label="One more"]') as HTMLButtonElement).click());
    expect(card().textContent).toContain('2 people');
    expect((card().querySelector('button[aria-label="One more"]') as HTMLButtonElement).disabled).toBe(true);
    act(() => [...card().querySelectorAll('button')].find((b) => b.textContent === 'Going')!.click());
    await until(() => card().textContent!.includes('✅ You’re going · 2'), 'going');
    await until(() => card().textContent!.includes('1 boat · 2 people going · 2 of 2 places taken'), 'the summary');
    root = remount();
    feed?.stop();
    while (undo.length) undo.pop()!();
    show(as('xeno', 'v_xebec'), board());
    await until(() => !!host.querySelector(`[data-testid="event-${eventId}"]`) && card().textContent!.includes('This event is full.'), 'full for Xebec');
  });
});

describe('reports', () => {
  it('another account’s post is reported with its place and post, and the author’s vessel offered for a block', async () => {
    await post('xeno', 'v_xebec', 'buy my outboard');
    show(as('olga', 'v_aurora'), board());
    await until(() => text().includes('buy my outboard'), 'the post');
    const item = [...host.querySelectorAll('li[data-testid^="post-"]')].find((li) => li.textContent?.includes('buy my outboard'))!;
    act(() => [...item.querySelectorAll('button')].find((b) => b.textContent === 'Report')!.click());
    // The sheet may open in a root of its own, outside the screen.
    const dialog = document.querySelector('[role="dialog"]')!;
    act(() => (dialog.querySelector('input[value="spam"]') as HTMLInputElement).click());
    act(() => [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Report')!.click());
    await until(() => t.cloud.safety.reports.length === 1, 'the report');
    const postId = item.getAttribute('data-testid')!.slice('post-'.length);
    expect(t.cloud.safety.reports[0]).toMatchObject({ by: 'olga', reason: 'spam', vid: 'v_aurora', target: { type: 'boardPost', placeKind: 'marina', placeId: 'harbour', postId } });
    // The own post and the roster's own row offer no report.
    await post('olga', 'v_aurora', 'mine');
    await until(() => text().includes('mine'), 'the own post');
    const own = [...host.querySelectorAll('li[data-testid^="post-"]')].find((li) => li.textContent?.includes('mine'))!;
    expect([...own.querySelectorAll('button')].map((b) => b.textContent)).not.toContain('Report');
    show('olga', { at: 'place', kind: 'marina', id: 'harbour', section: 'roster' });
    await until(() => !!host.querySelector('[data-testid="roster-v_xebec"]'), 'the roster');
    expect(host.querySelector('[data-testid="roster-v_xebec"]')!.textContent).toContain('Report');
    expect(host.querySelector('[data-testid="roster-v_aurora"]')!.textContent).not.toContain('Report');
  });
});

describe('the place chat', () => {
  it('embeds the marina’s group conversation without a title; another member’s message arrives live', async () => {
    show(as('olga', 'v_aurora'), { at: 'place', kind: 'marina', id: 'harbour', section: 'chat' });
    await until(() => !!host.querySelector('textarea[aria-label="Message"]'), 'the conversation');
    expect(host.querySelector('.chat-title')).toBeNull();
    t.cloud.setDoc('messageThreads/group_marina_harbour/messages/mx1', {
      authorUid: 'xeno',
      authorVehicleId: 'v_xebec',
      vesselName: 'Xebec',
      text: 'Fenders out, swell coming',
      sentAt: Date.now(),
    });
    await until(() => text().includes('Fenders out, swell coming'), 'the message');
  });

  it('a thread not in the inbox says so and offers Chats', async () => {
    t.cloud.state.docs.delete('messageThreads/group_marina_harbour');
    const moves: SocialRoute[] = [];
    as('olga', 'v_aurora');
    act(() =>
      root.render(
        <HomePortScreen route={{ at: 'place', kind: 'marina', id: 'harbour', section: 'chat' }} go={(r) => moves.push(r)} user={{ uid: 'olga', email: null, displayName: null }} />,
      ),
    );
    await until(() => text().includes('This conversation is not in your inbox yet.'), 'the sentence');
    click('Open Chats');
    expect(moves).toEqual([{ at: 'chats' }]);
  });
});

describe('what the page does not offer', () => {
  it('a member that does not administer the place gets no notice, no position and no removal of others’ posts', async () => {
    await post('olga', 'v_aurora', 'from the admin');
    show(as('xeno', 'v_xebec'), board());
    await until(() => text().includes('from the admin'), 'the post');
    expect(text()).not.toContain('Post as a notice');
    expect(button('Remove')).toBeUndefined();
    show('xeno', about());
    await until(() => text().includes('Arrivals and departures'), 'About');
    expect(button(/position/)).toBeUndefined();
    expect(text()).toContain('Tell Harbour when my vessel arrives and when it leaves');
  });

  it('a monitor reads the owners-only sentence and cannot touch alarm sharing', async () => {
    show(as('mona', 'v_aurora', { role: 'monitor' }), about());
    await until(() => text().includes('Let Harbour staff see my alarms'), 'alarm sharing');
    expect(text()).toContain('Only the vessel’s owner or a co-owner can change this.');
    const toggle = host.querySelector('[aria-label="Let Harbour staff see my alarms"] input[role="switch"]') as HTMLInputElement;
    expect(toggle.disabled).toBe(true);
  });
});

describe('alarm sharing', () => {
  const region = () => host.querySelector('[aria-label="Let Harbour staff see my alarms"]')!;
  const box = (label: string) =>
    [...region().querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))!.querySelector('input') as HTMLInputElement;

  async function shareFloodWithHealth() {
    show(as('olga', 'v_aurora'), about());
    await until(() => !!region() && !(region().querySelector('input[role="switch"]') as HTMLInputElement).disabled, 'the grant read');
    act(() => (region().querySelector('input[role="switch"]') as HTMLInputElement).click());
    expect(text()).toContain('Pick at least one alarm, or turn sharing off.');
    act(() => box('Flood & water intrusion').click());
    act(() => box('Share device health with Harbour').click());
    click('Save');
  }

  it('an older server’s grant shows device health off with the next-update sentence', async () => {
    t.cloud.place.dropDeviceHealth = true;
    await shareFloodWithHealth();
    await until(() => text().includes('Available with the next server update.'), 'the sentence');
    expect(box('Share device health with Harbour').checked).toBe(false);
    expect(t.requests('POST', '/api/docks/watch/grant').at(-1)?.body).toEqual({ vid: 'v_aurora', marinaId: 'harbour', categories: ['flood'], shareDeviceHealth: true });
  });

  it('saves what a current server confirms, and the staff can then raise a flood alarm only', async () => {
    await shareFloodWithHealth();
    await until(() => text().includes('Saved.'), 'saved');
    expect(box('Share device health with Harbour').checked).toBe(true);
    expect(t.cloud.place.raiseAlarm('harbour', 'v_aurora', 'battery', 'Low')).toBeNull();
    expect(t.cloud.place.raiseAlarm('harbour', 'v_aurora', 'flood', 'Bilge')).not.toBeNull();
    click('Stop sharing');
    await until(() => text().includes('Harbour staff can no longer see your alarms.'), 'revoked');
    expect(t.cloud.getDoc('vehicles/v_aurora/marinaWatch/harbour')).toBeUndefined();
  });

  it('an unknown route says it comes with the next server update', async () => {
    t.cloud.fail({ path: '/api/docks/watch/grant', status: 404, json: { error: 'Unknown route' } });
    show(as('olga', 'v_aurora'), about());
    await until(() => !!region() && !(region().querySelector('input[role="switch"]') as HTMLInputElement).disabled, 'the grant read');
    act(() => (region().querySelector('input[role="switch"]') as HTMLInputElement).click());
    act(() => box('Anchor watch').click());
    click('Save');
    await until(() => text().includes('Available with the next server update.'), 'the sentence');
  });
});

describe('the marina’s own services in About', () => {
  it('a member vessel’s About at a marina that welcomes visitors draws its services, the slip request and the away windows', async () => {
    t.cloud.stays.setCatalogue('harbour', [{ kind: 'fuel_delivery', label: 'Fuel to the boat', schedule: 'optional', deliverToBoat: true }]);
    t.cloud.state.docs.merge('marinas/harbour', { transientWelcome: true });
    show(as('xeno', 'v_xebec'), about());
    const sectionNamed = (name: string) => host.querySelector(`section[aria-label="${name}"]`);
    await until(() => !!sectionNamed('Marina services')?.textContent?.includes('Fuel to the boat'), 'the services panel with its catalogue');
    expect(sectionNamed('Request a slip at Harbour')).not.toBeNull();
    await until(() => !!sectionNamed('I’m away'), 'the away windows');
  });
});

describe('leaving', () => {
  it('leaving the marina removes it live and Home Port shows the finder', async () => {
    show(as('xeno', 'v_xebec'), about());
    await until(() => text().includes('Leave this marina'), 'the leave section');
    click('Leave marina');
    expect(text()).toContain('You will leave Harbour. Messages you have already sent stay for everyone else.');
    click('Leave');
    await until(() => text().includes('Left the marina.'), 'the outcome');
    show('xeno', { at: 'port' });
    await until(() => text().includes('Find your marina'), 'the finder');
    expect(t.cloud.getDoc('marinas/harbour')?.participants).not.toContain('xeno');
  });

  it('a vessel in one of the marina’s docks is told to leave the dock first', async () => {
    t.cloud.marinas.addDock({ id: 'd_p', marinaId: 'harbour', dockLabel: 'Pier 3', vehicleIds: ['v_xebec'] });
    show(as('xeno', 'v_xebec'), about());
    await until(() => text().includes('To leave Harbour, leave Pier 3 first — it is part of this marina.'), 'the sentence');
    expect(button('Leave marina')).toBeUndefined();
    expect(text()).toContain('Your dock · Pier 3 · 1 vessel ›');
  });
});

describe('docks, slips and arrivals', () => {
  const dockRoute = (section: 'roster' | 'about' | 'board'): SocialRoute => ({ at: 'place', kind: 'dock', id: 'd_p', section });

  it('an administrator’s slip field saves on leaving it, and an emptied one clears the slip', async () => {
    t.cloud.marinas.addDock({ id: 'd_p', marinaId: 'harbour', dockLabel: 'Pier 3', vehicleIds: ['v_aurora', 'v_xebec'], adminVids: ['v_aurora'] });
    show(as('olga', 'v_aurora'), dockRoute('roster'));
    await until(() => !!host.querySelector('input[aria-label="Slip for Xebec"]'), 'the slip field');
    expect(text()).toContain('2 vessels belong here.');
    const field = () => host.querySelector('input[aria-label="Slip for Xebec"]') as HTMLInputElement;
    type(field(), ' B7 ');
    act(() => field().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await until(() => text().includes('Slip saved.'), 'saved');
    expect(t.cloud.getDoc('docks/d_p')?.slips).toEqual({ v_xebec: 'B7' });
    type(field(), '');
    act(() => field().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    await until(() => text().includes('Slip cleared.'), 'cleared');
    expect(t.cloud.getDoc('docks/d_p')?.slips).toEqual({});
  });

  it('a member who does not administer the dock reads the slip and gets no field and no code', async () => {
    t.cloud.marinas.addDock({ id: 'd_p', marinaId: 'harbour', dockLabel: 'Pier 3', vehicleIds: ['v_aurora', 'v_xebec'], adminVids: ['v_aurora'], extra: { slips: { v_aurora: 'A1' } } });
    show(as('xeno', 'v_xebec'), dockRoute('roster'));
    await until(() => text().includes('slip A1'), 'the slip');
    expect(host.querySelector('input[aria-label^="Slip for"]')).toBeNull();
    show('xeno', dockRoute('about'));
    await until(() => text().includes('Leave this dock'), 'About');
    expect(text()).not.toContain('Invite a boat');
    expect(button('‹ Harbour')?.getAttribute('aria-label')).toBe('Back to Harbour');
  });

  it('starts a dock through Home Port’s one outcome line, then shows it', async () => {
    show(as('xeno', 'v_xebec'), about());
    await until(() => text().includes('Start one'), 'the docks section');
    type(host.querySelector('input[aria-label="Start one"]') as HTMLInputElement, 'The wall');
    click('Start');
    await until(() => text().includes('Dock started.') && text().includes('🛟 Harbour · The wall · 1 vessel ›'), 'the new dock');
  });

  it('a restart answered “unknown dock route” leaves the Docks section without the restart list', async () => {
    t.cloud.marinas.addDock({ id: 'd_e', marinaId: 'harbour', dockLabel: 'Empty pier' });
    show(as('xeno', 'v_xebec'), about());
    await until(() => text().includes('🛟 Empty pier'), 'the restart list');
    t.cloud.fail({ path: '/api/docks/restart', status: 404, json: { error: 'unknown dock route' } });
    click('No boats here yet — restart this dock');
    await until(() => !text().includes('🛟 Empty pier'), 'the list hidden');
    expect(text()).toContain('Docks');
  });

  it('restarting an empty dock offers its join code', async () => {
    t.cloud.marinas.addDock({ id: 'd_e', marinaId: 'harbour', dockLabel: 'Empty pier' });
    show(as('xeno', 'v_xebec'), about());
    await until(() => text().includes('🛟 Empty pier'), 'the restart list');
    click('No boats here yet — restart this dock');
    await until(() => text().includes('You restarted Empty pier.'), 'restarted');
    click('Share a join code');
    await until(() => /Code: [A-Z0-9]{5}/.test(text()), 'the code');
  });

  it('arrivals stay off until switched on; the administrator places the marina at the vessel’s last position', async () => {
    show(as('olga', 'v_aurora'), about());
    const toggle = () => host.querySelector('[aria-label="Arrivals and departures"] input[role="switch"]') as HTMLInputElement | null;
    await until(() => !!toggle() && !toggle()!.disabled, 'the presence read');
    expect(toggle()!.checked).toBe(false);
    act(() => toggle()!.click());
    // The switch turns on once the page has the cloud's answer, which may draw after the write lands.
    await until(() => t.cloud.getDoc('marinas/harbour/presence/v_aurora')?.announce === true, 'announcing');
    await until(() => toggle()!.checked, 'the switch on');
    expect(toggle()!.checked).toBe(true);
    click('Move the place to this vessel’s position');
    await until(() => text().includes('No position from this vessel yet — a GPS device has to report first.'), 'no fix');
    expect(t.requests('POST', '/api/docks/locate')).toHaveLength(0);
    storage.setItem('lt_vehicle_location', JSON.stringify({ lat: 41.49, lon: -71.31, ts: Date.now(), src: 'gps' }));
    click('Move the place to this vessel’s position');
    await until(() => text().includes("Set to this vessel's position. Boats within 400 m count as here."), 'located');
    expect(t.requests('POST', '/api/docks/locate').at(-1)?.body).toEqual({ vid: 'v_aurora', placeKind: 'marina', marinaId: 'harbour', lat: 41.49, lon: -71.31, radiusM: 400 });
  });
});
