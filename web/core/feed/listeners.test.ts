import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DocSnapshot, QuerySnapshot } from '../cloud/cloudSnapshots';
import { attachFeed, feedDiagnostics } from './feed';
import { feedRig, type ScriptedSocket } from './testing/feedTestKit';
import { subscribeDoc, subscribeQuery, type FeedListenerError } from './listeners';

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 5));

let detach: (() => void) | null = null;
// Listeners a test leaves running; they follow every feed attached later, so they stop first.
const running: (() => void)[] = [];
const leaveRunning = (stop: () => void): void => void running.push(stop);
afterEach(() => {
  for (const stop of running.splice(0)) stop();
  detach?.();
  detach = null;
});

async function attachedRig() {
  const rig = feedRig();
  rig.net.autoPong = true;
  detach = attachFeed(rig.feed);
  const socket = await rig.connect();
  return { rig, socket };
}

function record() {
  const docs: DocSnapshot[] = [];
  const queries: QuerySnapshot[] = [];
  const errors: FeedListenerError[] = [];
  return { docs, queries, errors, onDoc: (d: DocSnapshot) => docs.push(d), onQuery: (q: QuerySnapshot) => queries.push(q), onError: (e: FeedListenerError) => errors.push(e) };
}

function serve(socket: ScriptedSocket, topic: string, docs: Record<string, Record<string, unknown>>, extra = {}) {
  socket.serverSend({ t: 'snapshot', topic, epoch: 'e1', seq: 1, docs: Object.entries(docs).map(([path, data]) => ({ path, data })), ...extra });
  socket.serverSend({ t: 'ready', topic, epoch: 'e1', seq: 1 });
}

describe('document listener', () => {
  it('a path that maps to no topic reports "not connected" at once', () => {
    const r = record();
    subscribeDoc('elsewhere/x', r.onDoc, r.onError);
    expect(r.errors).toEqual([{ code: 'unavailable', message: 'The cloud feed is not connected.' }]);
  });

  it('without a feed it reports "not connected" once, after the current task', async () => {
    const r = record();
    const stop = subscribeDoc('users/u1', r.onDoc, r.onError);
    expect(r.errors).toEqual([]);
    await nextTask();
    await nextTask();
    stop();
    expect(r.errors).toEqual([{ code: 'unavailable', message: 'The cloud feed is not connected.' }]);
  });

  it('a feed attached before the task ends suppresses the error', async () => {
    const r = record();
    const stop = subscribeDoc('users/u1', r.onDoc, r.onError);
    const rig = feedRig();
    detach = attachFeed(rig.feed);
    await nextTask();
    stop();
    expect(r.errors).toEqual([]);
  });

  it('reports the document, then only real changes, and a deletion as missing', async () => {
    const { socket } = await attachedRig();
    const r = record();
    const stop = subscribeDoc('users/u1', r.onDoc, r.onError);
    expect(socket.frames()).toContainEqual({ t: 'sub', topic: 'user' });
    serve(socket, 'user', { 'users/u1': { name: 'Ann' }, 'users/other': { x: 1 } });
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 2, ops: [{ path: 'users/other', data: { x: 2 } }] });
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 3, ops: [{ path: 'users/u1', data: null }] });
    expect(r.docs.map((d) => [d.id, d.exists(), d.data()])).toEqual([
      ['u1', true, { name: 'Ann' }],
      ['u1', false, undefined],
    ]);
    stop();
    expect(socket.frames().at(-1)).toEqual({ t: 'unsub', topic: 'user' });
  });

  it('a vessel document reuses a held vessel topic, else holds the user topic', async () => {
    const { rig, socket } = await attachedRig();
    const r = record();
    const stop1 = subscribeDoc('vehicles/v1', r.onDoc, r.onError);
    expect(rig.feed.store.isHeld('user')).toBe(true);
    expect(rig.feed.store.isHeld('vessel:v1')).toBe(false);
    stop1();
    const hold = rig.feed.store.hold('vessel:v1');
    const stop2 = subscribeDoc('vehicles/v1', r.onDoc, r.onError);
    expect(rig.feed.store.isHeld('user')).toBe(false);
    serve(socket, 'vessel:v1', { 'vehicles/v1': { name: 'Boat' } });
    expect(r.docs.at(-1)!.data()).toEqual({ name: 'Boat' });
    stop2();
    hold.release();
  });

  it('a forbidden topic reports permission-denied; the server message is passed on', async () => {
    const { socket } = await attachedRig();
    const r = record();
    leaveRunning(subscribeDoc('messageThreads/t1/messages/m1', r.onDoc, r.onError));
    socket.serverSend({ t: 'error', topic: 'thread:t1', code: 'forbidden', message: '' });
    socket.serverSend({ t: 'error', topic: 'thread:t1', code: 'forbidden', message: '' });
    expect(r.errors).toEqual([{ code: 'permission-denied', message: 'The feed could not read this.' }]);
  });

  it('a missing document in a collection the snapshot marked partial reports that once', async () => {
    const { socket } = await attachedRig();
    const r = record();
    leaveRunning(subscribeDoc('marinas/m9', r.onDoc, r.onError));
    serve(socket, 'user', { 'users/u1': { a: 1 } }, { partial: ['marinas'] });
    socket.serverSend({ t: 'patch', topic: 'user', epoch: 'e1', seq: 2, ops: [{ path: 'users/u1', data: { a: 2 } }] });
    expect(r.errors).toEqual([{ code: 'unavailable', message: 'The feed could not read this collection.' }]);
    expect(r.docs).toEqual([]);
  });

  it('passes the path parameters with the subscription', async () => {
    const { socket } = await attachedRig();
    leaveRunning(subscribeDoc('vehicles/v1/alarmEpisodes/ep1', () => {}));
    expect(socket.frames()).toContainEqual({ t: 'sub', topic: 'vessel:v1', params: { episodes: ['ep1'] } });
  });
});

describe('query listener', () => {
  it('answers the local evaluation and reports only changes, with the partial flag', async () => {
    const { socket } = await attachedRig();
    const r = record();
    leaveRunning(
      subscribeQuery(
        { collection: 'vehicles/v1/alarmEpisodes', orderBy: { field: 'at', dir: 'desc' }, limit: 2 },
        r.onQuery,
        r.onError,
      ),
    );
    serve(socket, 'vessel:v1', {
      'vehicles/v1': { name: 'Boat' },
      'vehicles/v1/alarmEpisodes/a': { at: 1 },
      'vehicles/v1/alarmEpisodes/b': { at: 3 },
      'vehicles/v1/alarmEpisodes/c': { at: 2 },
    });
    socket.serverSend({ t: 'patch', topic: 'vessel:v1', epoch: 'e1', seq: 2, ops: [{ path: 'vehicles/v1', data: { name: 'Renamed' } }] });
    socket.serverSend({ t: 'patch', topic: 'vessel:v1', epoch: 'e1', seq: 3, ops: [{ path: 'vehicles/v1/alarmEpisodes/d', data: { at: 9 } }] });
    expect(r.queries.map((q) => [q.docs.map((d) => d.id), q.partial])).toEqual([
      [['b', 'c'], false],
      [['d', 'b'], false],
    ]);
  });

  it('a change of status alone reads nothing again; after an error the result comes again', async () => {
    const { rig, socket } = await attachedRig();
    const r = record();
    const reads = vi.spyOn(rig.feed.store, 'collection');
    leaveRunning(subscribeQuery({ collection: 'messageThreads/t1/messages', orderBy: { field: 'sentAt', dir: 'asc' } }, r.onQuery, r.onError));
    serve(socket, 'thread:t1', { 'messageThreads/t1/messages/m1': { sentAt: 1 }, 'messageThreads/t1/messages/m2': { sentAt: 2 } });
    expect(reads).toHaveBeenCalledTimes(1);
    rig.feed.store.markAllCached();
    socket.serverSend({ t: 'ready', topic: 'thread:t1', epoch: 'e1', seq: 1 });
    expect(reads).toHaveBeenCalledTimes(1);
    socket.serverSend({ t: 'error', topic: 'thread:t1', code: 'internal', message: 'Try again.' });
    socket.serverSend({ t: 'ready', topic: 'thread:t1', epoch: 'e1', seq: 1 });
    expect(r.errors.map((e) => e.code)).toEqual(['internal']);
    expect(r.queries.map((q) => q.docs.map((d) => d.id))).toEqual([
      ['m1', 'm2'],
      ['m1', 'm2'],
    ]);
  });

  it('marks the result partial when the collection has a gap but documents are held', async () => {
    const { socket } = await attachedRig();
    const r = record();
    leaveRunning(subscribeQuery({ collection: 'marinas/m1/stays', where: [{ field: 'vid', op: '==', value: 'v1' }] }, r.onQuery, r.onError));
    expect(socket.frames()).toContainEqual({ t: 'sub', topic: 'place:marina:m1', params: { vid: 'v1' } });
    serve(socket, 'place:marina:m1', { 'marinas/m1/stays/s1': { vid: 'v1' }, 'marinas/m1/stays/s2': { vid: 'v2' } }, { partial: ['marinas'] });
    expect(r.queries.map((q) => [q.size, q.partial])).toEqual([[1, true]]);
  });

  it('a collection without a topic reports "not connected" at once', () => {
    const r = record();
    subscribeQuery({ collection: 'elsewhere' }, r.onQuery, r.onError);
    expect(r.errors.map((e) => e.message)).toEqual(['The cloud feed is not connected.']);
  });
});

describe('diagnostics', () => {
  it('summarise the connection and the user topic, or nothing without a feed', async () => {
    expect(feedDiagnostics()).toBeUndefined();
    const { socket } = await attachedRig();
    leaveRunning(subscribeDoc('users/u1', () => {}));
    serve(socket, 'user', {}, { partial: ['users', 'invites'] });
    expect(feedDiagnostics()).toEqual({ status: 'ready', user: { status: 'live', errorCode: null, gaps: ['invites', 'users'] } });
  });
});

describe('listeners under patches', () => {
  // Each step patches the vessel's topic; after it the query over the devices and the watch on
  // one device must report what a listener started afresh would see.
  it.each([
    { name: 'a device read, beside a log entry', ops: [['vehicles/v1/devices/d1', { reading: 2 }], ['vehicles/v1/logs/e9', { at: 9 }]] },
    { name: 'a device removed', ops: [['vehicles/v1/devices/d0', null]] },
    { name: 'a device removed and added again', ops: [['vehicles/v1/devices/d0', null]], then: [['vehicles/v1/devices/d0', { reading: 7 }]] },
    { name: 'a device added in a patch of logs', ops: [['vehicles/v1/logs/e1', null], ['vehicles/v1/devices/d3', { reading: 3 }]] },
    { name: 'a document of a sub-collection of a device', ops: [['vehicles/v1/devices/d1/history/h1', { reading: 5 }]] },
    { name: 'only a log entry', ops: [['vehicles/v1/logs/e2', { at: 2 }]] },
  ] as { name: string; ops: [string, Record<string, unknown> | null][]; then?: [string, Record<string, unknown> | null][] }[])(
    '$name',
    async ({ ops, then }) => {
      const { socket } = await attachedRig();
      const r = record();
      leaveRunning(subscribeQuery({ collection: 'vehicles/v1/devices' }, r.onQuery, r.onError));
      leaveRunning(subscribeDoc('vehicles/v1/devices/d0', r.onDoc, r.onError));
      serve(socket, 'vessel:v1', {
        'vehicles/v1/devices/d0': { reading: 0 },
        'vehicles/v1/devices/d1': { reading: 1 },
        'vehicles/v1/logs/e1': { at: 1 },
      });
      let seq = 1;
      for (const step of [ops, ...(then ? [then] : [])])
        socket.serverSend({ t: 'patch', topic: 'vessel:v1', epoch: 'e1', seq: ++seq, ops: step.map(([path, data]) => ({ path, data })) });

      const fresh = record();
      leaveRunning(subscribeQuery({ collection: 'vehicles/v1/devices' }, fresh.onQuery, fresh.onError));
      leaveRunning(subscribeDoc('vehicles/v1/devices/d0', fresh.onDoc, fresh.onError));
      const ids = (q: QuerySnapshot) => q.docs.map((d) => [d.id, d.data()]);
      expect(r.queries.map(ids).at(-1)).toEqual(fresh.queries.map(ids).at(-1));
      expect(r.docs.at(-1)!.data() ?? null).toEqual(fresh.docs.at(-1)!.data() ?? null);
      // A step that touched neither the devices nor the watched device reported nothing new.
      const touchedDevices = [ops, then ?? []].flat().some(([p]) => /^vehicles\/v1\/devices\/[^/]+$/.test(p));
      expect(r.queries.length).toBe(touchedDevices ? 1 + (then ? 2 : 1) : 1);
      expect(r.errors).toEqual([]);
    },
  );
});
