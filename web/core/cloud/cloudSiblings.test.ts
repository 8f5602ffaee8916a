import { afterEach, describe, expect, it } from 'vitest';

import { HUB_COPY_CHANNEL, answerSiblings, findSiblingUid, isSiblingSignedIn, type ChannelLike } from './cloudSiblings';

// Two "tabs" in one process: each opens its own BroadcastChannel objects, which deliver to
// every other object of the same name, as tabs of one origin do.
const stops: (() => void)[] = [];
const opened: BroadcastChannel[] = [];

function tab(tabId: string, signedInAs: string | null = null) {
  const openChannel = (name: string) => {
    const c = new BroadcastChannel(name);
    opened.push(c);
    return c as unknown as ChannelLike;
  };
  const deps = { tabId, openChannel };
  let uid = signedInAs;
  stops.push(answerSiblings(() => uid, deps));
  return {
    deps,
    signIn: (u: string | null) => {
      uid = u;
    },
  };
}

// Stands in for the probe's timer when a test shows the probe ends without waiting for it.
const timerThatNeverFires = { setTimer: () => 0, clearTimer: () => {} };

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  for (const c of opened.splice(0)) c.close();
});

describe('sibling probe over two tabs', () => {
  it('a signed-in sibling answers at once, and names its uid', async () => {
    const a = tab('tab-a');
    tab('tab-b', 'uid-b');
    // The probe's 300 ms timer never fires here, so the answer alone must end it.
    await expect(isSiblingSignedIn({ ...a.deps, ...timerThatNeverFires })).resolves.toBe(true);
    await expect(findSiblingUid('uid-a', a.deps)).resolves.toBe('uid-b');
    await expect(findSiblingUid('uid-b', a.deps)).resolves.toBeNull();
  });

  it('a sibling with nobody signed in stays silent; the probe ends after 300 ms', async () => {
    const a = tab('tab-a');
    const b = tab('tab-b');
    const started = Date.now();
    await expect(isSiblingSignedIn(a.deps)).resolves.toBe(false);
    expect(Date.now() - started).toBeGreaterThanOrEqual(280);
    b.signIn('uid-b');
    await expect(isSiblingSignedIn(a.deps)).resolves.toBe(true);
  });

  it('this tab’s own answer does not count as a sibling', async () => {
    const a = tab('tab-a', 'uid-a');
    await expect(isSiblingSignedIn(a.deps)).resolves.toBe(false);
  });

  it('pongs for another probe, unsigned pongs and foreign messages are ignored', async () => {
    const a = tab('tab-a');
    const rogue = new BroadcastChannel(HUB_COPY_CHANNEL);
    opened.push(rogue);
    rogue.onmessage = (e: MessageEvent) => {
      const ping = e.data as { id: string };
      rogue.postMessage({ type: 'pong', from: 'tab-x', id: ping.id + 'zz', signedIn: true, uid: 'u1' });
      rogue.postMessage({ type: 'pong', from: 'tab-x', id: ping.id, signedIn: false, uid: 'u2' });
      rogue.postMessage('hello');
    };
    await expect(isSiblingSignedIn(a.deps)).resolves.toBe(false);
  });
});

describe('sibling probe without a usable channel', () => {
  function recordingChannel(overrides: Partial<ChannelLike>): { channel: ChannelLike; closed: () => number } {
    let closes = 0;
    const channel: ChannelLike = {
      postMessage: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      close: () => {
        closes++;
      },
      ...overrides,
    };
    return { channel, closed: () => closes };
  }

  it.each([
    { name: 'no broadcast channels', openChannel: null },
    {
      name: 'a channel that cannot be opened',
      openChannel: () => {
        throw new Error('SecurityError');
      },
    },
  ])('$name → unknown (null)', async ({ openChannel }) => {
    await expect(isSiblingSignedIn({ openChannel })).resolves.toBeNull();
    await expect(findSiblingUid('u', { openChannel })).resolves.toBeNull();
  });

  it('a failed post finishes at once and closes the channel', async () => {
    const { channel, closed } = recordingChannel({
      postMessage: () => {
        throw new Error('DataCloneError');
      },
    });
    await expect(isSiblingSignedIn({ openChannel: () => channel, ...timerThatNeverFires })).resolves.toBe(false);
    expect(closed()).toBe(1);
  });

  it('an answerer whose post fails stays quiet and keeps listening', () => {
    let listener: ((e: { data: unknown }) => void) | null = null;
    const { channel } = recordingChannel({
      addEventListener: (_t, l) => {
        listener = l;
      },
      postMessage: () => {
        throw new Error('closed');
      },
    });
    const stop = answerSiblings(() => 'u1', { tabId: 'me', openChannel: () => channel });
    expect(() => listener?.({ data: { type: 'ping', from: 'other', id: 'p1' } })).not.toThrow();
    stop();
  });
});
