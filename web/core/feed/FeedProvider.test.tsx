// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createManualClock } from '../base/clock';
import { MemoryStorage } from '../base/webStorage';
import { attachedFeed } from './feed';
import { FeedProvider, useFeed, type FeedContextValue } from './FeedProvider';
import { scriptedTransports, settle } from './testing/feedTestKit';
import { cleanup, mountRoot } from '../base/testing/dom';

let root: Root;
let container: HTMLElement;
let visibility: DocumentVisibilityState = 'visible';
Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });

beforeEach(() => {
  ({ host: container, root } = mountRoot());
  visibility = 'visible';
});
afterEach(() => cleanup());

function setup() {
  const clock = createManualClock();
  const net = scriptedTransports();
  net.autoPong = true;
  const storage = new MemoryStorage();
  const seen: FeedContextValue[] = [];
  const tokenListeners = new Set<() => void>();
  function Probe() {
    seen.push(useFeed());
    return null;
  }
  const render = (uid: string | null, apiBase?: string) =>
    act(() =>
      root.render(
        <FeedProvider
          uid={uid}
          apiBase={apiBase}
          getIdToken={async () => 'tok'}
          onIdTokenChange={(l) => {
            tokenListeners.add(l);
            return () => tokenListeners.delete(l);
          }}
          appVersion="1.0.119"
          transports={net.transports}
          storage={storage}
          clock={clock}
        >
          <Probe />
        </FeedProvider>,
      ),
    );
  return { clock, net, storage, seen, render, tokenListeners, last: () => seen[seen.length - 1] };
}

describe('FeedProvider', () => {
  it('runs one feed per signed-in user and clears cached topics of the accounts it leaves', async () => {
    const rig = setup();
    rig.storage.setItem('qb.feed.v1.a.user', '{}');
    rig.storage.setItem('qb.feed.v1.b.user', '{}');
    await rig.render('a');
    await act(settle);
    expect(attachedFeed()?.uid).toBe('a');
    expect(rig.net.sockets).toHaveLength(1);
    await act(async () => rig.net.last().serverReady());
    expect(rig.last().status).toBe('ready');

    await rig.render('b');
    expect(attachedFeed()?.uid).toBe('b');
    expect(rig.net.sockets[0].closedByPage).toEqual({ code: 1000, reason: 'client stopped' });
    expect(rig.storage.getItem('qb.feed.v1.a.user')).toBeNull();
    expect(rig.storage.getItem('qb.feed.v1.b.user')).toBe('{}');

    await rig.render(null);
    expect(attachedFeed()).toBeNull();
    expect(rig.last().feed).toBeNull();
    expect(rig.storage.getItem('qb.feed.v1.b.user')).toBeNull();
    // The client id is this browser's, not the account's.
    expect(rig.storage.getItem('qb.feed.clientId')).not.toBeNull();
  });

  it('follows the page visibility and the identity token', async () => {
    const rig = setup();
    await rig.render('a');
    await act(settle);
    await act(async () => rig.net.last().serverReady());
    await act(async () => {
      for (const l of rig.tokenListeners) l();
      await settle();
    });
    expect(rig.net.last().frames()).toContainEqual({ t: 'auth', token: 'tok', client: expect.any(String), app: '1.0.119' });

    visibility = 'hidden';
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    await act(async () => rig.clock.advance(5 * 60_000));
    expect(rig.last().status).toBe('paused');
    expect(rig.net.last().closedByPage).toEqual({ code: 1000, reason: 'hidden' });
    visibility = 'visible';
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
      await settle();
    });
    expect(rig.net.sockets).toHaveLength(2);
  });

  it('does not hand the token to a base other than the configured cloud', async () => {
    const rig = setup();
    const warn = console.warn;
    console.warn = () => {};
    try {
      await rig.render('a', 'http://127.0.0.9:8080');
      await act(settle);
    } finally {
      console.warn = warn;
    }
    expect(rig.net.sockets).toHaveLength(0);
    expect(rig.last().feed).toBeNull();
  });
});
