import { describe, expect, it } from 'vitest';
import { feedRig, settle, type FeedRig } from './testing/feedTestKit';

/** Milliseconds until the connection's reconnect timer fires. */
function reconnectWait(rig: FeedRig): number {
  const due = rig.clock.pending();
  expect(due.length).toBeGreaterThan(0);
  return due[0] - rig.clock.now();
}

/** Starts the feed and lets `failures` opens fail before ready, each with `code`. */
async function failOpens(rig: FeedRig, failures: number, code = 1006): Promise<void> {
  rig.feed.start();
  for (let i = 0; i < failures; i++) {
    await settle();
    rig.net.last().serverClose(code, 'down');
    if (i < failures - 1) {
      rig.clock.advance(reconnectWait(rig));
    }
  }
}

describe('back-off', () => {
  it.each([
    { name: '1012 on attempt 0, low jitter', failures: 1, code: 1012, random: 0, want: 350 },
    { name: '1012 on attempt 0, high jitter', failures: 1, code: 1012, random: 0.99999, want: 650 },
    { name: 'first failure, low jitter', failures: 1, code: 1006, random: 0, want: 700 },
    { name: 'second failure', failures: 2, code: 1006, random: 0.5, want: 2000 },
    { name: 'sixth failure, low jitter', failures: 6, code: 1006, random: 0, want: 21000 },
    { name: 'sixth failure, high jitter', failures: 6, code: 1006, random: 0.99999, want: 39000 },
    { name: 'tenth failure stays capped', failures: 10, code: 1006, random: 0.5, want: 30000 },
  ])('$name waits $want ms', async ({ failures, code, random, want }) => {
    const rig = feedRig({ withFallback: false });
    rig.clock.setRandom(() => random);
    await failOpens(rig, failures, code);
    expect(rig.feed.status()).toBe('backoff');
    expect(reconnectWait(rig)).toBe(want);
  });

  it('1012 only shortens the first attempt', async () => {
    const rig = feedRig({ withFallback: false });
    await failOpens(rig, 2, 1012);
    expect(reconnectWait(rig)).toBe(2000);
  });

  it('a connection ready for over 60 s starts again from the first step, a shorter one does not', async () => {
    for (const { readyFor, want } of [
      { readyFor: 61_000, want: 1000 },
      { readyFor: 50_000, want: 8000 },
    ]) {
      const rig = feedRig({ withFallback: false });
      rig.net.autoPong = true;
      await failOpens(rig, 3);
      rig.clock.advance(reconnectWait(rig));
      await settle();
      rig.net.last().serverReady();
      rig.clock.advance(readyFor);
      rig.net.last().serverClose(1006);
      expect(reconnectWait(rig)).toBe(want);
    }
  });
});

describe('transport choice', () => {
  it('three failed opens switch to the event stream for good', async () => {
    const rig = feedRig();
    await failOpens(rig, 3);
    expect(rig.net.sockets.map((s) => s.kind)).toEqual(['primary', 'primary', 'primary']);
    rig.clock.advance(reconnectWait(rig));
    await settle();
    expect(rig.net.last().kind).toBe('fallback');
    rig.net.last().serverReady();
    rig.net.last().serverClose(1006);
    rig.clock.advance(reconnectWait(rig));
    await settle();
    expect(rig.net.last().kind).toBe('fallback');
  });

  it('opens carry the feed sub-protocol and the token', async () => {
    const rig = feedRig();
    rig.feed.start();
    await settle();
    expect(rig.net.last().protocols).toEqual(['qb.feed.v1', 'qb.token.tok-1']);
  });

  it('a socket that never says ready is closed after 15 s and counts as a failed open', async () => {
    const rig = feedRig();
    rig.feed.start();
    await settle();
    rig.clock.advance(14_999);
    expect(rig.feed.status()).toBe('connecting');
    rig.clock.advance(1);
    expect(rig.net.last().closedByPage).toEqual({ code: 1000, reason: 'no ready' });
    expect(rig.feed.connection.describe().failedOpens).toBe(1);
    expect(rig.feed.status()).toBe('backoff');
  });
});

describe('close codes', () => {
  it('4401 makes the next open force a token refresh, once', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    socket.serverClose(4401, 'expired');
    rig.clock.advance(reconnectWait(rig));
    await settle();
    rig.net.last().serverReady();
    rig.net.last().serverClose(1006);
    rig.clock.advance(reconnectWait(rig));
    await settle();
    expect(rig.tokenCalls).toEqual([false, true, false]);
  });

  it('no token counts as an authentication close', async () => {
    const rig = feedRig({ token: () => null });
    rig.feed.start();
    await settle();
    expect(rig.net.sockets).toHaveLength(0);
    expect(rig.feed.status()).toBe('backoff');
    rig.clock.advance(reconnectWait(rig));
    await settle();
    expect(rig.tokenCalls).toEqual([false, true]);
  });

  it('4403 stops for good with no timer left', async () => {
    const rig = feedRig();
    rig.feed.connection.setVisible(false);
    const socket = await rig.connect();
    socket.serverClose(4403, 'disabled');
    expect(rig.feed.status()).toBe('stopped');
    expect(rig.clock.pending()).toEqual([]);
    rig.feed.connection.setVisible(true);
    rig.feed.retryNow();
    await settle();
    expect(rig.net.sockets).toHaveLength(1);
  });

  it('stop closes with "client stopped" and leaves no timer', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    rig.feed.stop();
    expect(socket.closedByPage).toEqual({ code: 1000, reason: 'client stopped' });
    expect(rig.clock.pending()).toEqual([]);
  });

  it('a late token of an abandoned attempt opens nothing', async () => {
    const rig = feedRig();
    rig.feed.start();
    rig.feed.stop();
    await settle();
    expect(rig.net.sockets).toHaveLength(0);
  });

  it('frames of a replaced socket are ignored', async () => {
    const rig = feedRig();
    const old = await rig.connect();
    rig.feed.store.hold('user');
    old.serverClose(1006);
    rig.clock.advance(reconnectWait(rig));
    await settle();
    old.serverSend({ t: 'snapshot', topic: 'user', epoch: 'e', seq: 1, docs: [{ path: 'users/u1', data: { a: 1 } }] });
    expect(rig.feed.store.view('user').docs).toEqual({});
  });
});

describe('keep-alive', () => {
  it('pings every 30 s and closes with "no pong" after 60 s of silence', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    rig.clock.advance(30_000);
    expect(socket.sent).toContain('{"t":"ping"}');
    expect(socket.closedByPage).toBeNull();
    rig.clock.advance(30_000);
    expect(socket.closedByPage).toEqual({ code: 1000, reason: 'no pong' });
    expect(rig.feed.status()).toBe('backoff');
  });

  it('stays up while the server answers', async () => {
    const rig = feedRig();
    rig.net.autoPong = true;
    const socket = await rig.connect();
    rig.clock.advance(10 * 60_000);
    expect(socket.closedByPage).toBeNull();
    expect(rig.feed.status()).toBe('ready');
  });
});

describe('visibility and network', () => {
  it('four minutes hidden keeps the connection, five pause it, showing reconnects at once', async () => {
    const rig = feedRig();
    rig.net.autoPong = true;
    const socket = await rig.connect();
    rig.feed.connection.setVisible(false);
    rig.clock.advance(4 * 60_000);
    expect(rig.feed.status()).toBe('ready');
    rig.clock.advance(60_000);
    expect(socket.closedByPage).toEqual({ code: 1000, reason: 'hidden' });
    expect(rig.feed.status()).toBe('paused');
    expect(rig.clock.pending()).toEqual([]);
    rig.feed.connection.setVisible(true);
    await settle();
    expect(rig.net.sockets).toHaveLength(2);
    expect(rig.feed.status()).toBe('connecting');
  });

  it('a close while hidden pauses instead of backing off', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    rig.feed.connection.setVisible(false);
    socket.serverClose(1006);
    expect(rig.feed.status()).toBe('paused');
  });

  it('the online event reconnects a waiting connection at once with the count reset', async () => {
    const rig = feedRig({ withFallback: false });
    await failOpens(rig, 4);
    rig.feed.connection.online();
    await settle();
    expect(rig.net.sockets).toHaveLength(5);
    rig.net.last().serverClose(1006);
    expect(reconnectWait(rig)).toBe(1000);
  });

  it('a changed token is sent as an auth frame while ready', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    await rig.feed.connection.reauth();
    expect(socket.frames()).toContainEqual({ t: 'auth', token: 'tok-2', client: 'client-1', app: '1.0.119' });
  });
});

describe('lease', () => {
  it('answers not_connected without a connection', async () => {
    const rig = feedRig();
    expect(await rig.feed.lease('v1', 120)).toEqual({ ok: false, error: 'not_connected' });
  });

  it('sends the lease and answers the server acknowledgement', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    const answer = rig.feed.lease('v1', 120);
    expect(socket.frames()).toContainEqual({ t: 'lease', vid: 'v1', leaseSec: 120 });
    socket.serverSend({ t: 'lease_ack', vid: 'v1', ok: true, leaseUntil: 5 });
    expect(await answer).toEqual({ ok: true, leaseUntil: 5 });
  });

  it('a second lease for one vessel supersedes the first; a close answers the rest', async () => {
    const rig = feedRig();
    const socket = await rig.connect();
    const first = rig.feed.lease('v1', 120);
    const second = rig.feed.lease('v1', 120);
    expect(await first).toEqual({ ok: false, error: 'superseded' });
    socket.serverClose(1006);
    expect(await second).toEqual({ ok: false, error: 'closed' });
  });

  it('times out after 10 s', async () => {
    const rig = feedRig();
    rig.net.autoPong = true;
    await rig.connect();
    const answer = rig.feed.lease('v1', 120);
    rig.clock.advance(10_000);
    expect(await answer).toEqual({ ok: false, error: 'timeout' });
  });
});
