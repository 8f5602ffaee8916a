import { describe, expect, it } from 'vitest';
import { feedCacheKey } from './cache';
import { feedRig, settle, type FeedRig, type ScriptedSocket } from './testing/feedTestKit';
import type { TopicView } from './topicStore';

const snap = (topic: string, epoch: string, seq: number, docs: [string, Record<string, unknown> | null][], extra = {}) => ({
  t: 'snapshot',
  topic,
  epoch,
  seq,
  docs: docs.map(([path, data]) => ({ path, data })),
  ...extra,
});

async function liveUser(): Promise<{ rig: FeedRig; socket: ScriptedSocket; views: TopicView[] }> {
  const rig = feedRig();
  rig.net.autoPong = true;
  const views: TopicView[] = [];
  rig.feed.store.listen('user', (v) => views.push(v));
  rig.feed.store.hold('user');
  const socket = await rig.connect();
  socket.serverSend(snap('user', 'e1', 5, [['users/u1', { name: 'Ann' }], ['vehicles/v1', { name: 'Boat' }]]));
  socket.serverSend({ t: 'ready', topic: 'user', epoch: 'e1', seq: 5 });
  return { rig, socket, views };
}

const subs = (socket: ScriptedSocket, topic = 'user') => socket.frames().filter((f) => f.t === 'sub' && f.topic === topic);

describe('topic store', () => {
  it('a snapshot then topic ready makes the topic live', async () => {
    const { rig } = await liveUser();
    const v = rig.feed.store.view('user');
    expect(v.status).toBe('live');
    expect(v.epoch).toBe('e1');
    expect(v.docs['users/u1']).toEqual({ name: 'Ann' });
  });

  it('a patch with the held sequence changes nothing; a higher one applies sets and deletes', async () => {
    const { rig, socket, views } = await liveUser();
    const before = views.length;
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 5, ops: [{ path: 'users/u1', data: { name: 'Stale' } }] });
    socket.serverSend({ t: 'ready', topic: 'user', epoch: 'e1', seq: 5 });
    expect(views.length).toBe(before);
    socket.serverSend({
      t: 'patch',
      topic: 'user',
      epoch: 'e1',
      seq: 6,
      ops: [
        { path: 'users/u1', data: { name: 'Bea' } },
        { path: 'vehicles/v1', data: null },
      ],
    });
    const v = rig.feed.store.view('user');
    expect(v.docs).toEqual({ 'users/u1': { name: 'Bea' } });
    expect(v.seq).toBe(6);
    expect(v.version).toBeGreaterThan(views[before - 1].version);
  });

  it('a patch of a new epoch empties the topic and asks for a full snapshot', async () => {
    const { rig, socket } = await liveUser();
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e2', seq: 1, ops: [] });
    const v = rig.feed.store.view('user');
    expect(v.status).toBe('cold');
    expect(v.docs).toEqual({});
    const last = subs(socket).at(-1)!;
    expect(last.since).toBeUndefined();
  });

  it('a patch before any snapshot re-subscribes', async () => {
    const rig = feedRig();
    rig.feed.store.hold('user');
    const socket = await rig.connect();
    expect(subs(socket)).toHaveLength(1);
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 2, ops: [{ path: 'users/u1', data: { a: 1 } }] });
    expect(subs(socket)).toHaveLength(2);
    expect(rig.feed.store.view('user').docs).toEqual({});
  });

  it('a topic ready of another epoch re-subscribes instead of going live', async () => {
    const { rig, socket } = await liveUser();
    const n = subs(socket).length;
    socket.serverSend({ t: 'ready', topic: 'user', epoch: 'e9', seq: 1 });
    expect(subs(socket)).toHaveLength(n + 1);
    expect(rig.feed.store.view('user').epoch).toBe('e1');
  });

  it('a two-part snapshot whose second part comes first is applied only when both are in', async () => {
    const rig = feedRig();
    rig.feed.store.hold('user');
    const socket = await rig.connect();
    socket.serverSend(snap('user', 'e1', 3, [['vehicles/v2', { n: 2 }]], { parts: 2, part: 2 }));
    expect(rig.feed.store.view('user').status).toBe('cold');
    socket.serverSend(snap('user', 'e1', 3, [['vehicles/v1', { n: 1 }]], { parts: 2, part: 1 }));
    expect(rig.feed.store.view('user')).toMatchObject({ status: 'cached', seq: 3 });
    expect(Object.keys(rig.feed.store.view('user').docs)).toEqual(['vehicles/v1', 'vehicles/v2']);

    // A part of another sequence starts a new collection: the parts are never mixed.
    socket.serverSend(snap('user', 'e1', 5, [['vehicles/v5', { n: 5 }]], { parts: 2, part: 1 }));
    socket.serverSend(snap('user', 'e1', 6, [['vehicles/v7', { n: 7 }]], { parts: 2, part: 2 }));
    expect(rig.feed.store.view('user').seq).toBe(3);
    socket.serverSend(snap('user', 'e1', 6, [['vehicles/v6', { n: 6 }]], { parts: 2, part: 1 }));
    expect(rig.feed.store.view('user').seq).toBe(6);
    expect(Object.keys(rig.feed.store.view('user').docs)).toEqual(['vehicles/v6', 'vehicles/v7']);
  });

  it('a snapshot partial in marinas keeps the held marinas documents and asks again after 30 s, then 60 s', async () => {
    const rig = feedRig();
    rig.net.autoPong = true;
    rig.feed.store.hold('user');
    const socket = await rig.connect();
    socket.serverSend(snap('user', 'e1', 1, [['marinas/m1', { a: 1 }], ['users/u1', { a: 1 }], ['invites/i1', { a: 1 }]]));
    socket.serverSend(snap('user', 'e1', 2, [['users/u1', { a: 2 }]], { partial: ['marinas'] }));
    const v = rig.feed.store.view('user');
    expect(v.docs).toEqual({ 'marinas/m1': { a: 1 }, 'users/u1': { a: 2 } });
    expect(rig.feed.store.gaps('user')).toEqual(['marinas']);

    const before = subs(socket).length;
    rig.clock.advance(29_999);
    expect(subs(socket)).toHaveLength(before);
    rig.clock.advance(1);
    expect(subs(socket)).toHaveLength(before + 1);
    expect(subs(socket).at(-1)!.since).toBeUndefined();

    socket.serverSend(snap('user', 'e1', 3, [], { partial: ['marinas'] }));
    rig.clock.advance(59_999);
    expect(subs(socket)).toHaveLength(before + 1);
    rig.clock.advance(1);
    expect(subs(socket)).toHaveLength(before + 2);

    // A complete snapshot ends the retries.
    socket.serverSend(snap('user', 'e1', 4, [['marinas/m1', { a: 3 }]]));
    rig.clock.advance(30 * 60_000);
    expect(subs(socket)).toHaveLength(before + 2);
    expect(rig.feed.store.gaps('user')).toEqual([]);
  });

  it('a forbidden topic holds no documents; an internal error keeps them and retries after 2 s, then 4 s', async () => {
    const { rig, socket } = await liveUser();
    socket.serverSend({ t: 'error', topic: 'user', code: 'internal', message: 'boom' });
    expect(rig.feed.store.view('user').status).toBe('error');
    expect(Object.keys(rig.feed.store.view('user').docs)).toHaveLength(2);
    const n = subs(socket).length;
    rig.clock.advance(2_000);
    expect(subs(socket)).toHaveLength(n + 1);
    socket.serverSend({ t: 'error', topic: 'user', code: 'internal', message: 'boom' });
    rig.clock.advance(3_999);
    expect(subs(socket)).toHaveLength(n + 1);
    rig.clock.advance(1);
    expect(subs(socket)).toHaveLength(n + 2);

    socket.serverSend({ t: 'error', topic: 'user', code: 'forbidden', message: 'no' });
    const v = rig.feed.store.view('user');
    expect(v).toMatchObject({ status: 'error', epoch: null, seq: 0, docs: {}, error: { code: 'forbidden', message: 'no' } });
  });

  it('losing the connection turns live topics into cached ones; the next ready resumes from the position', async () => {
    const { rig, socket } = await liveUser();
    socket.serverClose(1006);
    expect(rig.feed.store.view('user').status).toBe('cached');
    rig.clock.advance(rig.clock.pending()[0] - rig.clock.now());
    await settle();
    rig.net.last().serverReady();
    expect(subs(rig.net.last())[0]).toEqual({ t: 'sub', topic: 'user', since: { epoch: 'e1', seq: 5 } });
  });

  it('merges the parameters of all holders and re-subscribes when they change', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    const a = rig.feed.store.hold('place:marina:m1', { events: ['e2'], vid: 'v1' });
    rig.feed.store.hold('place:marina:m1', { events: ['e1', 'e2'], vid: 'v2' });
    expect(subs(socket, 'place:marina:m1').map((f) => f.params)).toEqual([
      { events: ['e2'], vid: 'v1' },
      { events: ['e1', 'e2'], vid: 'v2' },
    ]);
    a.release();
    expect(subs(socket, 'place:marina:m1').at(-1)!.params).toEqual({ events: ['e1', 'e2'], vid: 'v2' });
  });

  it('the first holder sees the cached copy before the connection is up; the last one unsubscribes', async () => {
    const rig = feedRig();
    rig.storage.setItem(
      feedCacheKey('u1', 'vessel:v1'),
      JSON.stringify({ epoch: 'e7', seq: 9, docs: [{ path: 'vehicles/v1/devices/d1', data: { on: true } }] }),
    );
    rig.feed.start();
    await settle();
    const hold = rig.feed.store.hold('vessel:v1');
    expect(rig.feed.store.view('vessel:v1')).toMatchObject({ status: 'cached', epoch: 'e7', seq: 9 });
    const socket = rig.net.last();
    socket.serverReady();
    expect(subs(socket, 'vessel:v1')[0].since).toEqual({ epoch: 'e7', seq: 9 });
    hold.release();
    expect(socket.frames().at(-1)).toEqual({ t: 'unsub', topic: 'vessel:v1' });
    expect(rig.feed.store.view('vessel:v1').status).toBe('cold');
  });
});
