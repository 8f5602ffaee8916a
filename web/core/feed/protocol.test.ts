import { describe, expect, it } from 'vitest';
import { isTopic, mergeParams, paramsForPath, paramsForQuery, parseServerMessage, pathSegments, subFrame, topCollection, topicsForPath } from './protocol';

describe('topics', () => {
  it.each([
    ['user', true],
    ['vessel:abc_DEF-09', true],
    ['thread:t1', true],
    ['place:marina:m1', true],
    ['place:dock:d1', true],
    ['vessel:' + 'a'.repeat(128), true],
    ['vessel:' + 'a'.repeat(129), false],
    ['vessel:', false],
    ['vessel:a.b', false],
    ['place:m1', false],
    ['users', false],
    ['user ', false],
  ])('%s is a topic: %s', (text, want) => expect(isTopic(text)).toBe(want));

  it.each([
    ['vehicles', ['user']],
    ['vehicles/v1', ['vessel:v1', 'user']],
    ['/vehicles//v1/', ['vessel:v1', 'user']],
    ['vehicles/v1/alarmEpisodes/e1', ['vessel:v1']],
    ['vehicles/bad.id', ['user']],
    ['vehicles/bad.id/devices/d1', []],
    ['users/u1', ['user']],
    ['users/u1/private/x', []],
    ['facilityRequests/f1', ['user']],
    ['messageThreads/t1', ['user']],
    ['messageThreads/t1/messages/m1', ['thread:t1']],
    ['messageThreads/t1/members/m1', []],
    ['marinas/m1', ['user']],
    ['marinas/m1/events/e1', ['place:marina:m1']],
    ['docks/d1/alarms', ['place:dock:d1']],
    ['somethingElse/x', []],
  ])('%s → %j', (path, want) => expect(topicsForPath(path)).toEqual(want));

  it.each(['vehicles/v1/logs/l1', '/vehicles//v1/', 'users', '', '/', '///', '//a', 'a//b'])('the top collection of %j is its first segment', (path) =>
    expect(topCollection(path)).toBe(pathSegments(path)[0] ?? ''),
  );
});

describe('subscription parameters', () => {
  it.each([
    ['vehicles/v1/alarmEpisodes/e1', { episodes: ['e1'] }],
    ['vehicles/v1/alarmEpisodes/e.1', undefined],
    ['invites/i1', { inviteId: 'i1' }],
    ['marinas/m1/events/e1', { events: ['e1'] }],
    ['docks/d1/events/e1/rsvps/v1', { vid: 'v1', events: ['e1'] }],
    ['marinas/m1/serviceRequests/r1/messages', { requests: ['r1'] }],
    ['marinas/m1/alarms', undefined],
    ['users/u1', undefined],
  ])('%s → %j', (path, want) => expect(paramsForPath(path)).toEqual(want));

  it.each([
    { collection: 'marinas/m1/stays', where: [{ field: 'vid', op: '==', value: 'v1' }], want: { vid: 'v1' } },
    { collection: 'docks/d1/serviceRequests', where: [{ field: 'vid', op: '==', value: 'v1' }], want: { vid: 'v1' } },
    { collection: 'marinas/m1/alarms', where: [{ field: 'vid', op: '!=', value: 'v1' }], want: undefined },
    { collection: 'marinas/m1/alarms', where: [{ field: 'vid', op: '==', value: 'bad id' }], want: undefined },
    { collection: 'marinas/m1/events', where: [{ field: 'vid', op: '==', value: 'v1' }], want: undefined },
  ])('query on $collection → $want', ({ collection, where, want }) => expect(paramsForQuery(collection, where)).toEqual(want));

  it('merging unites and sorts lists; the last holder wins otherwise', () => {
    expect(mergeParams([{ events: ['b', 'a'], vid: 'v1' }, undefined, { events: ['c', 'a'], vid: 'v2' }])).toEqual({
      events: ['a', 'b', 'c'],
      vid: 'v2',
    });
    expect(mergeParams([undefined, undefined])).toBeUndefined();
  });

  it('a sub frame carries since and params only when there are any', () => {
    expect(subFrame('user', null, {})).toBe('{"t":"sub","topic":"user"}');
    expect(JSON.parse(subFrame('user', { epoch: 'e', seq: 2 }, { vid: 'v' }))).toEqual({
      t: 'sub',
      topic: 'user',
      since: { epoch: 'e', seq: 2 },
      params: { vid: 'v' },
    });
  });
});

describe('server messages', () => {
  const docs = [{ path: 'users/u1', data: { a: 1 } }];
  it.each([
    { name: 'exact pong', text: '{"t":"pong"}', want: { t: 'pong' } },
    { name: 'pong with spaces', text: '{"t": "pong"}', want: null },
    { name: 'not JSON', text: 'hello', want: null },
    { name: 'connection ready with defaults', msg: { t: 'ready' }, want: { t: 'ready', uid: '', serverTime: 0 } },
    { name: 'event-stream ready', msg: { t: 'ready', uid: 'u', serverTime: 5, session: 's' }, want: { t: 'ready', uid: 'u', serverTime: 5, session: 's' } },
    { name: 'topic ready', msg: { t: 'ready', topic: 'user', epoch: 'e', seq: 0 }, want: { t: 'topic_ready', topic: 'user', epoch: 'e', seq: 0 } },
    { name: 'topic ready, bad topic', msg: { t: 'ready', topic: 'nope', epoch: 'e', seq: 0 }, want: null },
    { name: 'topic ready, negative seq', msg: { t: 'ready', topic: 'user', epoch: 'e', seq: -1 }, want: null },
    { name: 'snapshot', msg: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs }, want: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs } },
    { name: 'snapshot, doc with empty path', msg: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs: [{ path: '', data: {} }] }, want: null },
    { name: 'snapshot, data a list', msg: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs: [{ path: 'a/b', data: [] }] }, want: null },
    { name: 'snapshot, part out of range', msg: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs, parts: 2, part: 3 }, want: null },
    { name: 'snapshot, partial not ids', msg: { t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs, partial: ['a/b'] }, want: null },
    { name: 'patch with a delete', msg: { t: 'patch', topic: 'user', epoch: 'e', seq: 2, ops: [{ path: 'a/b', data: null }] }, want: { t: 'patch', topic: 'user', epoch: 'e', seq: 2, ops: [{ path: 'a/b', data: null }] } },
    { name: 'error with defaults', msg: { t: 'error' }, want: { t: 'error', code: 'internal', message: '' } },
    { name: 'error, bad topic', msg: { t: 'error', topic: 'x' }, want: null },
    { name: 'lease_ack, ok only when exactly true', msg: { t: 'lease_ack', vid: 'v1', ok: 1, leaseUntil: 9, disabled: true }, want: { t: 'lease_ack', vid: 'v1', ok: false, leaseUntil: 9, disabled: true } },
    { name: 'lease_ack without vid', msg: { t: 'lease_ack', ok: true }, want: null },
    { name: 'unknown type', msg: { t: 'hello' }, want: null },
  ])('$name', ({ text, msg, want }) => expect(parseServerMessage(text ?? JSON.stringify(msg))).toEqual(want));
});
