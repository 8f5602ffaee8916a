// @vitest-environment jsdom
// The Chats screens against the fake cloud over loopback, with the page's real feed: another
// member's message appears in a mounted conversation, a block hides its author live, a vessel
// removed from a group loses it, a refused send keeps the text, markup in a message stays
// text, the unread count follows the read mark, and what the page does not offer or send.

import { act, useState } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { attachFeed, createFeed } from '../../core/feed/feed';
import { feedOptionsAs } from '../../../tests/fakes/cloud/configTestKit';
import { blockAccount, blockVessel } from '../safety/safetyCalls';
import { answerGroupInvite, createGroup, hideMessage, personSend, removeFromGroup, saveMutes, sendMessage } from './messagingCalls';
import type { SocialRoute } from '../social/hubRoute';
import { refreshBlockedSet, resetBlockedSet } from '../safety/blockedSet';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { ChatsScreen } from './ui/ChatsScreen';
import { PersonChatLink } from './ui/PersonChatLink';
import { useUnreadMessages } from './useUnreadMessages';
import { button, buttons, cleanup, mountRoot, text, typeNow, until as waitUntil } from '../../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let signedIn: () => void = () => {};
let closeFeed: () => void = () => {};

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.safety.accountBlocks.clear();
  seedVessel(t.cloud, 'v_a', 'u_a', { u_a2: 'monitor' });
  seedVessel(t.cloud, 'v_b', 'u_b');
  seedVessel(t.cloud, 'v_c', 'u_c');
  t.cloud.setDoc('vehicles/v_a/friends/u_b', { addedAt: 1 });
  t.cloud.setDoc('vehicles/v_a/friends/u_c', { addedAt: 1 });
  t.cloud.setDoc('vesselProfiles/v_a', { publicName: 'Albatross' });
  t.cloud.setDoc('vesselProfiles/v_b', { publicName: 'Osprey' });
  t.cloud.setDoc('users/u_b', { messagingName: 'Bea' });
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetBlockedSet();
  ({ host, root } = mountRoot());
});
afterEach(async () => {
  cleanup();
  // A rebuild of the blocked set still running (after a block) would land in the next test.
  await refreshBlockedSet();
  closeFeed();
  signedIn();
  setWebStorage(null);
});

/** Opens the page as `uid` aboard `vid` (null: the demo vessel or none), with its own feed. */
function openPage(uid: string, vid: string | null) {
  closeFeed();
  signedIn();
  signedIn = t.signIn(uid);
  if (vid) {
    storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: vid } } }));
    storage.setItem('lt_active_vehicle_id', vid);
  }
  const feed = createFeed({ ...feedOptionsAs(t.cloud, uid), storage: null });
  const detach = attachFeed(feed);
  feed.start();
  closeFeed = () => {
    detach();
    feed.stop();
    closeFeed = () => {};
  };
}

/** Calls made by another user while the page stays signed in as its own. */
async function asOther<T>(uid: string, call: () => Promise<T>): Promise<T> {
  const back = t.signIn(uid);
  try {
    return await call();
  } finally {
    back();
  }
}

let goTo: (route: SocialRoute) => void = () => {};
function Harness({ start }: { start: SocialRoute }) {
  const [route, go] = useState(start);
  goTo = go;
  return <ChatsScreen route={route} go={go} frame={(c) => <div data-testid="frame">{c}</div>} />;
}

const press = (name: string) => act(() => button(name)!.click());
const messageTexts = () => [...host.querySelectorAll('.chat-message-text')].map((e) => e.textContent);
const until = (check: () => boolean, what: string) => waitUntil(check, what, { ms: WAIT_LIMIT_MS });
const type = (value: string) => typeNow('textarea', value);

describe('a mounted conversation', () => {
  it('shows another member’s message as it arrives, and the crew note', async () => {
    openPage('u_a', 'v_a');
    act(() => root.render(<Harness start={{ at: 'thread', id: 'crew_v_a' }} />));
    await until(() => text().includes('Everyone with crew access to this vessel. Always available.'), 'the crew conversation');
    await until(() => text().includes('No messages yet.'), 'the empty conversation, once the blocked set is built');
    await asOther('u_a2', () => sendMessage('v_a', 'Fenders out\nat the fuel dock', { kind: 'crew' }));
    await until(() => messageTexts().length === 1, 'the message');
    expect(messageTexts()).toEqual(['Fenders out\nat the fuel dock']);
    expect(text()).toContain('Albatross · ');
  });

  it('keeps markup in a message as text', async () => {
    openPage('u_a', 'v_a');
    const evil = '<img src=x onerror="window.__pwned=1">';
    await asOther('u_b', () => sendMessage('v_b', evil, { kind: 'vessel', targetVehicleId: 'v_a' }));
    const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_[^/]+$/.test(p))!.split('/')[1];
    act(() => root.render(<Harness start={{ at: 'thread', id }} />));
    await until(() => messageTexts().length === 1, 'the message');
    expect(messageTexts()).toEqual([evil]);
    expect(host.querySelector('.chat-messages img')).toBeNull();
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });

  it.each([
    { name: 'the person, by the account', block: () => blockAccount({ uid: 'u_b' }) },
    { name: 'their vessel, for the whole crew', block: () => blockVessel({ vid: 'v_a', blockedVid: 'v_b' }) },
  ])('hides a blocked author’s messages as soon as the block is made: $name', async ({ block }) => {
    openPage('u_a', 'v_a');
    await asOther('u_b', () => sendMessage('v_b', 'from Bea', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await sendMessage('v_a', 'from us', { kind: 'vessel', targetVehicleId: 'v_b' });
    const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_[^/]+$/.test(p))!.split('/')[1];
    act(() => root.render(<Harness start={{ at: 'thread', id }} />));
    await until(() => messageTexts().length === 2, 'both messages');
    expect(await block()).toEqual({ ok: true });
    await act(() => refreshBlockedSet());
    await until(() => messageTexts().length === 1, 'the blocked author hidden');
    expect(messageTexts()).toEqual(['from us']);
  });

  it('keeps the text of a refused send and says why', async () => {
    openPage('u_a', 'v_a');
    await sendMessage('v_a', 'hello', { kind: 'vessel', targetVehicleId: 'v_b' });
    const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_[^/]+$/.test(p))!.split('/')[1];
    t.cloud.setDoc('vehicles/v_b/messagingBlocks/v_a', { blockedAt: 1 });
    act(() => root.render(<Harness start={{ at: 'thread', id }} />));
    await until(() => messageTexts().length === 1, 'the conversation');
    type('Are you there?');
    press('Send');
    await until(() => !!host.querySelector('[role="alert"]'), 'the refusal');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('This vessel is not taking messages from yours.');
    expect((host.querySelector('textarea') as HTMLTextAreaElement).value).toBe('Are you there?');
  });

  it('checks the text before anything is sent', async () => {
    openPage('u_a', 'v_a');
    act(() => root.render(<Harness start={{ at: 'thread', id: 'crew_v_a' }} />));
    await until(() => !!host.querySelector('textarea'), 'the composer');
    const before = t.requests('POST', '/api/messaging/send').length;
    for (const [draft, sentence, counter] of [
      ['   ', 'Type a message first.', '0/2000'],
      ['x'.repeat(2001), 'Messages are limited to 2000 characters.', '2001/2000'],
    ]) {
      type(draft);
      expect(host.querySelector('.chat-counter')?.textContent).toBe(counter);
      press('Send');
      await until(() => host.querySelector('[role="alert"]')?.textContent === sentence, sentence);
    }
    expect(t.requests('POST', '/api/messaging/send')).toHaveLength(before);
  });
});

describe('reporting and blocking from a conversation', () => {
  async function openVesselConversation(role: string) {
    await asOther('u_b', () => sendMessage('v_b', 'from Bea', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await sendMessage('v_a', 'from us', { kind: 'vessel', targetVehicleId: 'v_b' });
    const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_[^/]+$/.test(p))!.split('/')[1];
    storage.setItem('lt_my_role', role);
    act(() => root.render(<Harness start={{ at: 'thread', id }} />));
    await until(() => messageTexts().length === 2, 'both messages');
  }

  it('offers a report of the other vessel and of others’ messages only, and a crew block to a co-owner; the block leaves the conversation', async () => {
    openPage('u_a', 'v_a');
    await openVesselConversation('coowner');
    expect(button('Report…')).toBeDefined();
    const reportsBeside = [...host.querySelectorAll('[data-testid="chat-message"]')].map((m) => !!m.querySelector('.report-button'));
    expect(reportsBeside).toEqual([true, false]);
    press('Block…');
    expect(text()).toContain('Block Osprey?');
    press('Block');
    await until(() => !!host.querySelector('[data-testid="frame"]'), 'back to the list');
    expect(t.cloud.getDoc('vehicles/v_a/messagingBlocks/v_b')).toMatchObject({ reported: false });
  });

  it('a block from a message names the vessel, and the conversation then says it is blocked', async () => {
    openPage('u_a2', 'v_a');
    await openVesselConversation('monitor');
    const theirs = [...host.querySelectorAll('[data-testid="chat-message"]')].find((m) => m.textContent?.includes('from Bea'))!;
    await act(async () => (theirs.querySelector('.report-button') as HTMLButtonElement).click());
    expect(button('Block Osprey')).toBeDefined();
    expect(text()).not.toContain('Block Osprey (Bea)');
    await press('Block Osprey');
    await until(() => text().includes('Osprey is blocked.'), 'the block made');
    await press('Close');
    await until(() => text().includes('You’ve blocked Osprey: what it says is hidden here.'), 'the conversation’s note');
    expect(messageTexts()).toEqual(['from us']);
  });

  it('offers no crew block to a monitor, nor on a crew conversation', async () => {
    openPage('u_a2', 'v_a');
    await openVesselConversation('monitor');
    expect(button('Report…')).toBeDefined();
    expect(button('Block…')).toBeUndefined();
    act(() => goTo({ at: 'thread', id: 'crew_v_a' }));
    await until(() => text().includes('Always available.'), 'the crew conversation');
    expect(button('Report…')).toBeUndefined();
  });
});

describe('groups', () => {
  it('a vessel removed from a group loses the conversation', async () => {
    const made = await asOther('u_a', () => createGroup('v_a', 'Raft-up', ['v_b']));
    const id = made.ok ? made.threadId : '';
    await asOther('u_b', () => answerGroupInvite('v_b', id, true));
    await asOther('u_a', () => sendMessage('v_a', 'Welcome aboard', { kind: 'group', threadId: id }));
    openPage('u_b', 'v_b');
    act(() => root.render(<Harness start={{ at: 'thread', id }} />));
    await until(() => messageTexts().length === 1, 'the group conversation');
    expect(text()).toContain('👥 Members (2)');
    await asOther('u_a', () => removeFromGroup('v_a', id, 'v_b'));
    await until(() => !!host.querySelector('[data-testid="frame"]'), 'back to the list');
    expect(text()).not.toContain('Raft-up');
    expect(text()).not.toContain('Welcome aboard');
  });

  it('offers moderator changes and removals by the role table', async () => {
    seedVessel(t.cloud, 'v_d', 'u_d');
    t.cloud.setDoc('messageThreads/group_g1', {
      kind: 'group',
      title: 'Fleet',
      vehicleIds: ['v_a', 'v_b', 'v_c', 'v_d'],
      ownerVid: 'v_a',
      moderatorVids: ['v_b', 'v_c'],
      participants: ['u_a', 'u_b', 'u_c', 'u_d'],
      names: { v_a: 'Albatross', v_b: 'Osprey', v_c: 'Curlew', v_d: 'Dunlin' },
      lastMessageAt: 0,
    });
    openPage('u_b', 'v_b');
    act(() => root.render(<Harness start={{ at: 'thread', id: 'group_g1' }} />));
    await until(() => !!button('👥 Members (4)'), 'the group');
    press('👥 Members (4)');
    const rows = () => [...host.querySelectorAll('[data-testid="group-members"] .community-row')].map((r) => r.textContent);
    // A moderator removes a member, not the owner or another moderator, and names no moderators.
    expect(rows()).toEqual(['🛥 Albatross · owner', '🛥 Osprey · your vessel · moderator', '🛥 Curlew · moderator', '🛥 Dunlin' + 'Remove']);
  });
});

describe('what the page does not offer', () => {
  it('the demo vessel gets the demo note instead of a composer and of new conversations', async () => {
    openPage('u_a', 'demo-vehicle');
    act(() => root.render(<Harness start={{ at: 'chats' }} />));
    await until(() => text().includes('Crew'), 'the list');
    expect(text()).toContain('The demo vessel is read-only.');
    expect(button('＋ Group')).toBeUndefined();
    expect(button('＋ Message a vessel')).toBeUndefined();
    act(() => goTo({ at: 'thread', id: 'crew_demo-vehicle' }));
    await until(() => text().includes('Always available.'), 'the crew conversation');
    expect(host.querySelector('textarea')).toBeNull();
  });
});

describe('a vessel the user is not crew of', () => {
  it('is never used as the user’s own: the list offers what a person without a vessel has', async () => {
    openPage('u_a', null);
    storage.setItem('lt_active_vehicle_id', 'v_c');
    act(() => root.render(<Harness start={{ at: 'chats' }} />));
    await until(() => text().includes('No conversations yet.'), 'the list');
    expect(button('＋ Message someone')).toBeDefined();
    expect(text()).not.toContain('Crew');
  });
});

describe('the unread count', () => {
  function Count() {
    return <output>{useUnreadMessages()}</output>;
  }

  it('counts a new message from another vessel, and not once the conversation is open', async () => {
    openPage('u_a', 'v_a');
    act(() => root.render(<Count />));
    await asOther('u_b', () => sendMessage('v_b', 'ahoy', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await until(() => host.querySelector('output')?.textContent === '1', 'one unread');
    const id = t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_[^/]+$/.test(p))!.split('/')[1];
    act(() =>
      root.render(
        <>
          <Count />
          <Harness start={{ at: 'thread', id }} />
        </>,
      ),
    );
    await until(() => host.querySelector('output')?.textContent === '0', 'read after opening');
    expect(t.requests('POST', '/api/messaging/read')).toHaveLength(1);
  });
});

describe('what lights the unread count', () => {
  function Count() {
    return <output>{useUnreadMessages()}</output>;
  }
  const ospreyId = () => t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_v_a__v_b$/.test(p))!.split('/')[1];

  // Curlew's message is new in every case, so the count settles on a known number.
  it.each([
    { what: 'an ordinary message', after: async () => {}, count: '2', bold: true },
    { what: 'a blocked person’s message', before: () => blockAccount({ uid: 'u_b' }), after: async () => {}, count: '1', bold: false },
    { what: 'a message the user hid', after: async () => {
        const m = t.cloud.state.docs.paths().find((p) => p.startsWith(`messageThreads/${ospreyId()}/messages/`))!.split('/').pop()!;
        await hideMessage(ospreyId(), m);
      }, count: '1', bold: false },
    { what: 'a muted thread', after: () => saveMutes({ threadIds: [ospreyId()], vehicleIds: [], userIds: [] }), count: '1', bold: true },
  ])('$what', async ({ before, after, count, bold }) => {
    openPage('u_a', 'v_a');
    await before?.();
    await asOther('u_c', () => sendMessage('v_c', 'from Curlew', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await asOther('u_b', () => sendMessage('v_b', 'from Bea', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await after();
    act(() =>
      root.render(
        <>
          <Count />
          <Harness start={{ at: 'chats' }} />
        </>,
      ),
    );
    const osprey = () => [...host.querySelectorAll('.chat-row-open')].find((r) => r.textContent?.includes('Osprey'));
    await until(() => host.querySelector('output')?.textContent === count && !!osprey(), `the count ${count}`);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(host.querySelector('output')?.textContent).toBe(count);
    expect(osprey()!.classList.contains('chat-row-unread')).toBe(bold);
  });

  it('a blocked author’s next message lights nothing', async () => {
    openPage('u_a', 'v_a');
    await asOther('u_b', () => sendMessage('v_b', 'before the block', { kind: 'vessel', targetVehicleId: 'v_a' }));
    act(() => root.render(<Count />));
    await until(() => host.querySelector('output')?.textContent === '1', 'one unread');
    expect(await blockVessel({ vid: 'v_a', blockedVid: 'v_b' })).toEqual({ ok: true });
    await act(() => refreshBlockedSet());
    await until(() => host.querySelector('output')?.textContent === '0', 'nothing new once blocked');
    // The cloud refuses Osprey's sends now; one that reached the thread all the same (sent
    // before the block took effect there) lights nothing either.
    t.cloud.setDoc(`messageThreads/${ospreyId()}/messages/lateMessage`, { authorUid: 'u_b', authorVehicleId: 'v_b', text: 'after the block', sentAt: Date.now() + 1000 });
    t.cloud.state.docs.merge(`messageThreads/${ospreyId()}`, { lastMessageAt: Date.now() + 1000 });
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(host.querySelector('output')?.textContent).toBe('0');
  });
});

describe('hiding a message', () => {
  it('takes it out of the open conversation, for this user only', async () => {
    openPage('u_a', 'v_a');
    await asOther('u_b', () => sendMessage('v_b', 'hide me', { kind: 'vessel', targetVehicleId: 'v_a' }));
    await asOther('u_b', () => sendMessage('v_b', 'keep me', { kind: 'vessel', targetVehicleId: 'v_a' }));
    act(() => root.render(<Harness start={{ at: 'thread', id: ospreyOf() }} />));
    await until(() => messageTexts().length === 2, 'both messages');
    const first = host.querySelector('[data-testid="chat-message"]')!;
    act(() => ([...first.querySelectorAll('button')].find((b) => b.textContent === 'Hide') as HTMLButtonElement).click());
    await until(() => messageTexts().length === 1, 'the hidden message gone');
    expect(messageTexts()).toEqual(['keep me']);
    const hidden = [...t.cloud.state.docs.entries()].find(([, d]) => d.text === 'hide me')![1];
    expect(hidden.deletedFor).toEqual(['u_a']);
  });
});

const ospreyOf = () => t.cloud.state.docs.paths().find((p) => /^messageThreads\/vessel_v_a__v_b$/.test(p))!.split('/')[1];

describe('a friend row’s way into a direct message', () => {
  it.each([
    { name: 'reachable', setup: () => t.cloud.setDoc('users/u_c', { socialAllowDm: true, messagingName: 'Cleo' }), want: 'CleoMessage', opens: true },
    { name: 'refused', setup: () => undefined, want: 'They have not opened direct messages.', opens: false },
    { name: 'failing', setup: () => t.cloud.fail({ path: '/api/messaging/resolve-person', status: 500, json: {} }), want: '', opens: false },
  ])('$name', async ({ setup, want, opens }) => {
    setup();
    openPage('u_a', 'v_a');
    const opened: string[] = [];
    act(() => root.render(<PersonChatLink vid="v_a" uid="u_c" open={(id) => opened.push(id)} />));
    await until(() => t.requests('GET', '/api/messaging/resolve-person').length === 1, 'the resolve');
    await until(() => text() === want, want);
    if (opens) {
      press('Message');
      expect(opened).toEqual([expect.stringMatching(/^dm_/)]);
    }
  });
});

describe('the list', () => {
  const row = (title: string) => [...host.querySelectorAll('.chat-row')].find((r) => r.textContent?.includes(title));

  it('always holds the crew conversation; invitations are answered; unread rows stand out; the bell mutes', async () => {
    t.cloud.setDoc('vehicles/v_b/friends/u_a', { addedAt: 1 });
    const made = await asOther('u_b', () => createGroup('v_b', 'Raft-up', ['v_a']));
    expect(made.ok).toBe(true);
    await asOther('u_b', () => sendMessage('v_b', 'ahoy', { kind: 'vessel', targetVehicleId: 'v_a' }));
    openPage('u_a', 'v_a');
    act(() => root.render(<Harness start={{ at: 'chats' }} />));
    await until(() => text().includes('✉️ Invited to Raft-up'), 'the invitation');
    expect(text()).toContain('Messages are between vessels — everyone with crew access to either boat can read a vessel thread. Kept for one year.');
    expect(text()).not.toContain('No conversations yet.');
    expect([...host.querySelectorAll('.chat-group h4')].map((h) => h.textContent)).toEqual(['Crew', 'Direct']);
    expect(row('Crew')?.querySelector('.chat-row-unread')).toBeNull();
    // A row turns bold once its new messages are known to be ones the user may see.
    await until(() => !!row('Osprey')?.querySelector('.chat-row-unread'), 'the unread row');
    const osprey = row('Osprey')!;
    expect(osprey.querySelector('.chat-row-unread [aria-label="Unread"]')?.textContent).toBe('● ');
    expect(osprey.textContent).toMatch(/^● 🛥 Osprey · just now/);

    press('Accept');
    await until(() => !text().includes('Invited to Raft-up') && !!row('Raft-up'), 'the group in the list');
    expect([...host.querySelectorAll('.chat-group h4')].map((h) => h.textContent)).toEqual(['Crew', 'Groups', 'Direct']);

    act(() => (row('Osprey')!.querySelector('[title="Mute this conversation"]') as HTMLButtonElement).click());
    await until(() => !!row('Osprey')?.textContent?.includes(' · muted'), 'muted');
    expect(t.cloud.getDoc('messageMutes/u_a')?.threadIds).toEqual([expect.stringMatching(/^vessel_/)]);
    t.cloud.fail({ path: '/api/messaging/mutes', status: 500, json: {} });
    act(() => (row('Osprey')!.querySelector('[title="Unmute this conversation"]') as HTMLButtonElement).click());
    await until(() => !!host.querySelector('[role="alert"]'), 'the failure');
    expect(row('Osprey')?.textContent).toContain(' · muted');
  });

  it('without a vessel: a person’s way in, no groups, a direct message shows ✉️ without a photo', async () => {
    t.cloud.setDoc('vehicles/v_b/friends/u_c', { addedAt: 1 });
    t.cloud.setDoc('vehicles/v_b/dmOptIn/u_b', { allowDm: true });
    openPage('u_c', null);
    act(() => root.render(<Harness start={{ at: 'chats' }} />));
    await until(() => text().includes('No conversations yet.'), 'the empty list');
    expect(text()).toContain('You message the crews of boats you are a friend of, one person at a time, once they have opened direct messages. Kept for one year.');
    expect(button('＋ Message someone')).toBeDefined();
    expect(button('＋ Group')).toBeUndefined();
    await asOther('u_c', () => personSend('u_b', 'v_b', 'hello'));
    await until(() => !!row('Bea'), 'the direct message');
    expect(row('Bea')?.textContent).toMatch(/^✉️ Bea · /);
  });
});

describe('starting a conversation', () => {
  beforeEach(() => {
    // u_a (of v_a) is a friend of v_b and v_c; v_c takes messages from nobody.
    for (const v of ['v_b', 'v_c']) {
      t.cloud.setDoc(`friendInvites/fi_${v}`, { vehicleId: v, vehicleName: v === 'v_b' ? 'Osprey' : 'Curlew', friendUid: 'u_a', invitedBy: v === 'v_b' ? 'u_b' : 'u_c', status: 'accepted', expiresAt: 1 });
      t.cloud.setDoc(`vehicles/${v}/friends/u_a`, { addedAt: 1 });
    }
    t.cloud.setDoc('vesselProfiles/v_c', { allowMessagesFrom: 'nobody' });
    t.cloud.setDoc('vehicles/v_b/dmOptIn/u_b', { allowDm: true });
  });

  it('resolves each friend vessel, shows a refusal, lists the people aboard and opens a conversation', async () => {
    openPage('u_a', 'v_a');
    act(() => root.render(<Harness start={{ at: 'new-dm' }} />));
    await until(() => text().includes('This vessel is not taking messages from other vessels.'), 'the refusal');
    const blocks = () => [...host.querySelectorAll('.community-block')];
    const curlew = blocks().find((b) => b.textContent?.includes('🛥 Curlew'))!;
    expect((curlew.querySelector('.btn-primary') as HTMLButtonElement).disabled).toBe(true);
    const osprey = blocks().find((b) => b.textContent?.includes('🛥 Osprey'))!;
    act(() => ([...osprey.querySelectorAll('button')].find((b) => b.textContent === 'People…') as HTMLButtonElement).click());
    await until(() => text().includes('✉️ Bea'), 'the people aboard');
    act(() => (osprey.querySelector('.btn-primary') as HTMLButtonElement).click());
    await until(() => !!host.querySelector('.chat-conversation'), 'the conversation');
    expect(host.querySelector('.chat-title')?.textContent).toBe('Osprey');
  });

  it('creates a group with the chosen friend vessels and opens it; a refusal says why', async () => {
    openPage('u_a', 'v_a');
    act(() => root.render(<Harness start={{ at: 'new-group' }} />));
    await until(() => host.querySelectorAll('input[type="checkbox"]').length === 2, 'the friend vessels');
    press('Create and invite');
    await until(() => !!host.querySelector('[role="alert"]'), 'the refusal');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Give the group a name of at most 60 characters.');
    const name = host.querySelector('input[type="text"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(name, 'Fleet');
      name.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => (host.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    press('Create and invite');
    await until(() => host.querySelector('.chat-title')?.textContent === 'Fleet', 'the new group');
    press('👥 Members (1)');
    expect(text()).toContain('🛥 Osprey · waiting');
    expect(text()).toContain('Withdraw');
    // Curlew is the one friend vessel left to invite.
    await until(() => text().includes('🛥 Curlew') && !!button('Invite'), 'the candidates');
    press('Leave group');
    expect(text()).toContain('You will stop seeing this group. The messages you have already sent stay in it for everyone else. You are the owner; the group carries on without one until it empties.');
    press('Leave');
    await until(() => !!host.querySelector('[data-testid="frame"]'), 'back to the list');
  });
});

describe('a member of two vessels', () => {
  // u_a is crew of Albatross (v_a, active) and of Second boat (v_s); Osprey (v_b, Bea) talks
  // with Second boat in each kind of conversation.
  async function seedSecondBoat(): Promise<Record<'vessel' | 'crew' | 'group' | 'dm', string>> {
    seedVessel(t.cloud, 'v_s', 'u_a', { u_s2: 'crew' });
    t.cloud.setDoc('vesselProfiles/v_s', { publicName: 'Second boat' });
    t.cloud.setDoc('vehicles/v_s/friends/u_b', { addedAt: 1 });
    t.cloud.setDoc('vehicles/v_s/dmOptIn/u_a', { allowDm: true });
    t.cloud.setDoc('vehicles/v_b/dmOptIn/u_b', { allowDm: true });
    expect(await asOther('u_b', () => sendMessage('v_b', 'vessel hello', { kind: 'vessel', targetVehicleId: 'v_s' }))).toEqual({ ok: true });
    expect(await asOther('u_s2', () => sendMessage('v_s', 'crew hello', { kind: 'crew' }))).toEqual({ ok: true });
    const group = await asOther('u_b', () => createGroup('v_b', 'Raft-up', ['v_s']));
    const groupId = group.ok ? group.threadId : '';
    expect(await asOther('u_a', () => answerGroupInvite('v_s', groupId, true))).toEqual({ ok: true });
    expect(await asOther('u_b', () => sendMessage('v_b', 'group hello', { kind: 'group', threadId: groupId }))).toEqual({ ok: true });
    expect(await asOther('u_b', () => sendMessage('v_b', 'dm hello', { kind: 'dm', targetUid: 'u_a', targetVehicleId: 'v_s' }))).toEqual({ ok: true });
    const idOf = (re: RegExp) => t.cloud.state.docs.paths().find((p) => re.test(p))!.split('/')[1];
    return { vessel: idOf(/^messageThreads\/vessel_[^/]+$/), crew: 'crew_v_s', group: groupId, dm: idOf(/^messageThreads\/dm_[^/]+$/) };
  }

  function openAsBothVessels() {
    openPage('u_a', 'v_a');
    storage.setItem(
      'lt_vehicles',
      JSON.stringify({ v_a: { id: 'v_a', config: { lt_vessel_name: 'Albatross' } }, v_s: { id: 'v_s', config: { lt_vessel_name: 'Second boat' } } }),
    );
  }

  it('the list says which of the user’s vessels each conversation belongs to', async () => {
    await seedSecondBoat();
    openAsBothVessels();
    act(() => root.render(<Harness start={{ at: 'chats' }} />));
    await until(() => text().includes('Raft-up'), 'the list');
    const titles = [...host.querySelectorAll('.chat-row-open > span:not([aria-hidden]):not([aria-label])')].map((e) => e.textContent);
    expect(titles).toEqual(
      expect.arrayContaining(['Crew (as Albatross)', 'Crew (as Second boat)', 'Osprey (as Second boat)', 'Raft-up (as Second boat)', 'Bea (as Second boat)']),
    );
  });

  it.each(['vessel', 'crew', 'group', 'dm'] as const)('a reply in its %s conversation lands there, sent as that vessel', async (kind) => {
    const ids = await seedSecondBoat();
    openAsBothVessels();
    const threadsBefore = t.cloud.state.docs.paths().filter((p) => /^messageThreads\/[^/]+$/.test(p)).sort();
    act(() => root.render(<Harness start={{ at: 'thread', id: ids[kind] }} />));
    await until(() => messageTexts().includes(`${kind} hello`), 'the conversation');
    expect(host.querySelector('.chat-title')?.textContent).toMatch(/ \(as Second boat\)$/);
    type(`${kind} reply`);
    press('Send');
    await until(() => (host.querySelector('textarea') as HTMLTextAreaElement).value === '', 'sent');
    expect(t.requests('POST', '/api/messaging/send').at(-1)?.body).toMatchObject({ vid: 'v_s', kind });
    const reply = [...t.cloud.state.docs.entries()].find(([, d]) => d.text === `${kind} reply`);
    expect(reply?.[0]).toMatch(new RegExp(`^messageThreads/${ids[kind]}/messages/`));
    expect(reply?.[1]).toMatchObject({ authorVehicleId: 'v_s', vesselName: 'Second boat' });
    expect(t.cloud.state.docs.paths().filter((p) => /^messageThreads\/[^/]+$/.test(p)).sort()).toEqual(threadsBefore);
    await until(() => messageTexts().includes(`${kind} reply`), 'the reply in the open conversation');
  });
});
