// The messaging records' edge cases: list groups and titles, unread at the mark and one
// second after it, the always-present crew conversation, the group role table (actor ×
// target), mutes and the checks a message passes before it is sent.

import { describe, expect, it } from 'vitest';

import {
  authorLabel,
  groupRole,
  groupedThreads,
  isMuted,
  isUnread,
  mayChangeModerator,
  mayRemove,
  messageProblem,
  parseReadMarks,
  parseThread,
  threadGroup,
  threadIcon,
  threadTitle,
  threadVessel,
  toggledMutes,
  unreadThreadIds,
  type Message,
  withCrewThread,
  EMPTY_MUTES,
} from './chatRecords';

const thread = (id: string, fields: Record<string, unknown> = {}) => parseThread(id, fields);

describe('where a thread is listed', () => {
  it.each([
    { id: 'crew_v1', kind: 'crew', group: 'crew', icon: '⚓ ' },
    { id: 'group_marina_m1', kind: 'group', group: 'places', icon: '⚓ ' },
    { id: 'group_dock_d1', kind: 'group', group: 'places', icon: '🛟 ' },
    { id: 'group_abc', kind: 'group', group: 'groups', icon: '👥 ' },
    { id: 'dm_a__b', kind: 'dm', group: 'direct', icon: '✉️ ' },
    { id: 'vessel_a__b', kind: 'vessel', group: 'direct', icon: '🛥 ' },
    { id: 'x', kind: 'something new', group: 'direct', icon: '🛥 ' },
  ])('$id ($kind) → $group', ({ id, kind, group, icon }) => {
    const t = thread(id, { kind });
    expect(threadGroup(t)).toBe(group);
    expect(threadIcon(t)).toBe(icon);
  });

  it('orders the groups Places, Crew, Groups, Direct and leaves empty ones out', () => {
    const list = [thread('vessel_1', {}), thread('group_x', { kind: 'group' }), thread('group_dock_1', { kind: 'group' })];
    expect(groupedThreads(list).map((g) => g.label)).toEqual(['Places', 'Groups', 'Direct']);
  });
});

describe('thread titles', () => {
  const me = { uid: 'u_me', vid: 'v_me' };
  it.each([
    { name: 'crew', t: { kind: 'crew', title: 'Ignored' }, me, want: 'Crew' },
    { name: 'group with a title', t: { kind: 'group', title: 'Rafting up' }, me, want: 'Rafting up' },
    { name: 'group without one', t: { kind: 'group' }, me, want: 'Group' },
    { name: 'dm: the other person', t: { kind: 'dm', userIds: ['u_me', 'u_x'], names: { u_x: 'Ann', u_me: 'Me' } }, me, want: 'Ann' },
    { name: 'dm without names, with a vessel', t: { kind: 'dm', userIds: ['u_me', 'u_x'], vehicleIds: ['v_x'], names: { v_x: 'Osprey' } }, me, want: 'Direct message' },
    { name: 'dm without names, no vessel of mine', t: { kind: 'dm', userIds: ['u_me', 'u_x'], vehicleIds: ['v_x'], names: { v_x: 'Osprey' } }, me: { uid: 'u_me', vid: null }, want: 'Osprey' },
    { name: 'vessel: the other name', t: { kind: 'vessel', vehicleIds: ['v_me', 'v_x'], names: { v_x: 'Osprey', v_me: 'Mine' } }, me, want: 'Osprey' },
    { name: 'vessel: the other id', t: { kind: 'vessel', vehicleIds: ['v_me', 'v_x'] }, me, want: 'v_x' },
    { name: 'vessel: nobody else', t: { kind: 'vessel', vehicleIds: ['v_me'] }, me, want: 'Vessel' },
  ])('$name', ({ t, me: who, want }) => expect(threadTitle(thread('t1', t), who)).toBe(want));

  it.each([
    { m: { vesselName: 'Osprey', userName: 'Ann' }, want: 'Osprey (Ann)' },
    { m: { vesselName: 'Osprey', userName: '' }, want: 'Osprey' },
    { m: { vesselName: '', userName: 'Ann' }, want: 'Ann' },
    { m: { vesselName: '', userName: '' }, want: 'Unknown vessel' },
    // The user's own vessel is named even when the message came without its name.
    { m: { vesselName: '', userName: '', authorVehicleId: 'v_me' }, want: 'Sea Otter' },
    { m: { vesselName: '', userName: 'Ann', authorVehicleId: 'v_me' }, want: 'Sea Otter (Ann)' },
    { m: { vesselName: 'Osprey', userName: '', authorVehicleId: 'v_me' }, want: 'Osprey' },
    { m: { vesselName: '', userName: '', authorVehicleId: 'v_other' }, want: 'Unknown vessel' },
  ])('author $want', ({ m, want }) => expect(authorLabel(m, [{ vid: 'v_me', name: 'Sea Otter' }])).toBe(want));
});

describe('unread', () => {
  it('is read at its mark and unread one second later', () => {
    const marks = parseReadMarks({ threads: { t1: 5000 } });
    expect(isUnread(thread('t1', { lastMessageAt: 5000 }), marks)).toBe(false);
    expect(isUnread(thread('t1', { lastMessageAt: 6000 }), marks)).toBe(true);
  });

  it('counts only positive finite marks', () => {
    const marks = parseReadMarks({ threads: { a: -1, b: 'x', c: Number.NaN, d: 0, e: 10 } });
    expect(marks).toEqual({ e: 10 });
    const list = ['a', 'b', 'c', 'd', 'e'].map((id) => thread(id, { lastMessageAt: 10 }));
    expect(list.filter((t) => isUnread(t, marks))).toHaveLength(4);
  });

  it('always lists the crew conversation, not unread and added only once', () => {
    const added = withCrewThread([thread('vessel_x', { lastMessageAt: 9 })], 'v1');
    const crew = added.find((t) => t.id === 'crew_v1');
    expect(crew).toMatchObject({ kind: 'crew', vehicleIds: ['v1'], lastMessageAt: 0 });
    expect(added.filter((t) => isUnread(t, {})).map((t) => t.id)).toEqual(['vessel_x']);
    expect(withCrewThread([thread('crew_v1', { kind: 'crew', lastMessageAt: 3 })], 'v1')).toHaveLength(1);
    expect(withCrewThread([], null)).toEqual([]);
  });
});

describe('what counts as new', () => {
  const MARK = 1000;
  const msg = (over: Partial<Message>): Message => ({ id: 'm', authorUid: 'u_b', authorVehicleId: 'v_b', vesselName: '', userName: '', text: 'x', sentAt: MARK + 1, deletedFor: [], ...over });
  const blocked = { uids: new Set(['u_bad']), vids: new Set(['v_bad']) };
  const noMutes = { threadIds: [], vehicleIds: [], userIds: [] };
  it.each([
    { what: 'an ordinary message', messages: [msg({})], row: true, badge: true },
    { what: 'a blocked person’s message', messages: [msg({ authorUid: 'u_bad' })], row: false, badge: false },
    { what: 'a blocked vessel’s message', messages: [msg({ authorVehicleId: 'v_bad' })], row: false, badge: false },
    { what: 'a message the user hid', messages: [msg({ deletedFor: ['u_me'] })], row: false, badge: false },
    { what: 'only an older visible message', messages: [msg({ sentAt: MARK }), msg({ authorUid: 'u_bad', sentAt: MARK + 5 })], row: false, badge: false },
    { what: 'a hidden one after a visible new one', messages: [msg({ sentAt: MARK + 1 }), msg({ authorUid: 'u_bad', sentAt: MARK + 5 })], row: true, badge: true },
    { what: 'messages not known yet', messages: undefined, row: false, badge: false },
    { what: 'a muted thread', messages: [msg({})], mutes: { ...noMutes, threadIds: ['t1'] }, row: true, badge: false },
    { what: 'a muted vessel’s message', messages: [msg({})], mutes: { ...noMutes, vehicleIds: ['v_b'] }, row: true, badge: false },
    { what: 'a muted person’s message', messages: [msg({})], mutes: { ...noMutes, userIds: ['u_b'] }, row: true, badge: false },
  ])('$what', ({ messages, mutes, row, badge }) => {
    const threads = [thread('t1', { lastMessageAt: MARK + 5 })];
    const known = new Map(messages ? [['t1', messages]] : []);
    expect(unreadThreadIds(threads, { t1: MARK }, known, 'u_me', blocked).has('t1')).toBe(row);
    expect(unreadThreadIds(threads, { t1: MARK }, known, 'u_me', blocked, mutes ?? noMutes).has('t1')).toBe(badge);
  });

  it('a thread read up to its last message is not new, whatever its messages', () => {
    const threads = [thread('t1', { lastMessageAt: MARK })];
    expect(unreadThreadIds(threads, { t1: MARK }, new Map([['t1', [msg({ sentAt: MARK + 1 })]]]), 'u_me', blocked).size).toBe(0);
  });
});

describe('the group role table', () => {
  // owner O, moderators M1 and M2, member A.
  const g = thread('group_1', { kind: 'group', ownerVid: 'O', moderatorVids: ['M1', 'M2'], vehicleIds: ['O', 'M1', 'M2', 'A'] });
  it.each([
    { actor: 'O', target: 'M1', moderator: true, remove: true },
    { actor: 'O', target: 'A', moderator: true, remove: true },
    { actor: 'O', target: 'O', moderator: false, remove: false },
    { actor: 'M1', target: 'A', moderator: false, remove: true },
    { actor: 'M1', target: 'M2', moderator: false, remove: false },
    { actor: 'M1', target: 'O', moderator: false, remove: false },
    { actor: 'M1', target: 'M1', moderator: false, remove: false },
    { actor: 'A', target: 'M1', moderator: false, remove: false },
    { actor: 'A', target: 'A', moderator: false, remove: false },
    { actor: 'A', target: 'X', moderator: false, remove: false },
  ])('$actor on $target', ({ actor, target, moderator, remove }) => {
    expect(mayChangeModerator(g, actor, target)).toBe(moderator);
    expect(mayRemove(g, actor, target)).toBe(remove);
  });

  it('names the roles', () => {
    expect(['O', 'M2', 'A', null].map((v) => groupRole(g, v))).toEqual(['owner', 'moderator', 'member', 'member']);
  });
});

describe('mutes', () => {
  it('mutes by thread, author vessel or author person, and toggles one list', () => {
    const m = toggledMutes(toggledMutes(EMPTY_MUTES, 'vehicleIds', 'v_x'), 'threadIds', 't1');
    expect(isMuted({ threadId: 't1' }, m)).toBe(true);
    expect(isMuted({ threadId: 't2', authorVid: 'v_x' }, m)).toBe(true);
    expect(isMuted({ threadId: 't2', authorVid: 'v_y', authorUid: 'u' }, m)).toBe(false);
    expect(toggledMutes(m, 'threadIds', 't1')).toEqual({ threadIds: [], vehicleIds: ['v_x'], userIds: [] });
  });
});

describe('a message before it is sent', () => {
  it.each([
    { name: 'blank', text: '   ', want: 'Type a message first.' },
    { name: 'empty', text: '', want: 'Type a message first.' },
    { name: '2000 characters', text: 'a'.repeat(2000), want: null },
    { name: '2001 characters', text: 'a'.repeat(2001), want: 'Messages are limited to 2000 characters.' },
    { name: '2000 characters between spaces', text: `  ${'a'.repeat(2000)}\n`, want: null },
  ])('$name', ({ text, want }) => expect(messageProblem(text)).toBe(want));
});

describe('the user’s vessel a thread belongs to', () => {
  const own = [
    { vid: 'v_a', name: 'Albatross' },
    { vid: 'v_s', name: 'Second boat' },
  ];
  it.each([
    { what: 'the active vessel when it takes part', vehicleIds: ['v_s', 'v_a', 'v_b'], active: 'v_a', want: 'v_a' },
    { what: 'another own vessel when the active one does not', vehicleIds: ['v_b', 'v_s'], active: 'v_a', want: 'v_s' },
    { what: 'an own vessel without an active one', vehicleIds: ['v_b', 'v_s'], active: null, want: 'v_s' },
    { what: 'none of the user’s', vehicleIds: ['v_b', 'v_c'], active: 'v_a', want: null },
    { what: 'an active id that is not the user’s own', vehicleIds: ['v_x', 'v_s'], active: 'v_x', want: 'v_s' },
  ])('$what', ({ vehicleIds, active, want }) => expect(threadVessel({ vehicleIds }, own, active)).toBe(want));
});
