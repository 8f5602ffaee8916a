// The tabs of one hub-served origin share web storage but keep their sign-ins in their
// own session storage. Before a new tab wipes the shared vessel data, or hands a sign-in
// over, it asks its sibling tabs over a broadcast channel whether any of them is signed in.

import { isPlainObject as isRecord } from '../base/guards';

export const HUB_COPY_CHANNEL = 'qb-hub-copy';
export const SIBLING_PROBE_MS = 300;

export interface SiblingPing {
  type: 'ping';
  from: string;
  id: string;
}

export interface SiblingPong {
  type: 'pong';
  from: string;
  id: string;
  signedIn: true;
  uid: string;
}

/** The part of BroadcastChannel the probe uses. */
export interface ChannelLike {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  removeEventListener(type: 'message', listener: (event: { data: unknown }) => void): void;
  close(): void;
}

export interface SiblingDeps {
  /** Opens a channel by name; null where the platform has no broadcast channels. */
  openChannel?: ((name: string) => ChannelLike) | null;
  /** This tab's id (default: drawn once per page load). */
  tabId?: string;
  /** Draws a probe id (default: random base-36 text). */
  probeId?: () => string;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

function randomBase36(): string {
  return Math.random().toString(36).slice(2, 12) || '0';
}

/** Drawn once per page load: random base-36 text followed by the time in base 36. */
export const TAB_ID: string = randomBase36() + Date.now().toString(36);

function platformChannel(): ((name: string) => ChannelLike) | null {
  const Ctor = (globalThis as { BroadcastChannel?: new (name: string) => ChannelLike }).BroadcastChannel;
  return typeof Ctor === 'function' ? (name) => new Ctor(name) : null;
}

function resolveDeps(deps: SiblingDeps) {
  return {
    openChannel: deps.openChannel === undefined ? platformChannel() : deps.openChannel,
    tabId: deps.tabId ?? TAB_ID,
    probeId: deps.probeId ?? randomBase36,
    setTimer: deps.setTimer ?? ((fn: () => void, ms: number) => setTimeout(fn, ms)),
    clearTimer: deps.clearTimer ?? ((h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>)),
  };
}

/**
 * Pings the siblings and collects the uids of those that answer signed in, for 300 ms or,
 * with `stopEarly`, until the first answer. Null when the channel cannot be used at all.
 */
export function probeSiblings(stopEarly: boolean, deps: SiblingDeps = {}): Promise<string[] | null> {
  const d = resolveDeps(deps);
  if (!d.openChannel) return Promise.resolve(null);
  let channel: ChannelLike;
  try {
    channel = d.openChannel(HUB_COPY_CHANNEL);
  } catch {
    return Promise.resolve(null);
  }

  return new Promise((resolve) => {
    const probeId = d.probeId();
    const uids: string[] = [];
    let done = false;
    let timer: unknown = null;

    const finish = () => {
      if (done) return;
      done = true;
      if (timer !== null) d.clearTimer(timer);
      try {
        channel.removeEventListener('message', onMessage);
        channel.close();
      } catch {
        // Closing a channel that already failed: nothing more to release.
      }
      resolve(uids);
    };

    const onMessage = (event: { data: unknown }) => {
      const m = event.data;
      if (done || !isRecord(m) || m.type !== 'pong' || m.id !== probeId) return;
      if (m.from === d.tabId || m.signedIn !== true) return;
      uids.push(typeof m.uid === 'string' ? m.uid : '');
      if (stopEarly) finish();
    };

    try {
      channel.addEventListener('message', onMessage);
      timer = d.setTimer(finish, SIBLING_PROBE_MS);
      const ping: SiblingPing = { type: 'ping', from: d.tabId, id: probeId };
      channel.postMessage(ping);
    } catch {
      finish();
    }
  });
}

/** Whether another tab of this origin is signed in; null when it cannot be known. */
export async function isSiblingSignedIn(deps: SiblingDeps = {}): Promise<boolean | null> {
  const uids = await probeSiblings(true, deps);
  return uids === null ? null : uids.length > 0;
}

/** Another tab's signed-in uid that differs from `uid`, or null. */
export async function findSiblingUid(uid: string, deps: SiblingDeps = {}): Promise<string | null> {
  const uids = await probeSiblings(false, deps);
  // An answer without a uid names nobody, so it cannot be handed over.
  return uids?.find((u) => u !== '' && u !== uid) ?? null;
}

/**
 * Answers other tabs' pings while a user is signed in here; a tab with nobody signed in
 * stays silent. Answers a function that stops listening.
 */
export function answerSiblings(signedInUid: () => string | null | undefined, deps: SiblingDeps = {}): () => void {
  const d = resolveDeps(deps);
  if (!d.openChannel) return () => {};
  let channel: ChannelLike;
  try {
    channel = d.openChannel(HUB_COPY_CHANNEL);
  } catch {
    return () => {};
  }
  const onMessage = (event: { data: unknown }) => {
    try {
      const m = event.data;
      if (!isRecord(m) || m.type !== 'ping' || typeof m.id !== 'string' || m.from === d.tabId) return;
      const uid = signedInUid();
      if (!uid) return;
      const pong: SiblingPong = { type: 'pong', from: d.tabId, id: m.id, signedIn: true, uid };
      channel.postMessage(pong);
    } catch {
      // A failed answer only means this tab is not counted; never disturb the page.
    }
  };
  try {
    channel.addEventListener('message', onMessage);
  } catch {
    return () => {};
  }
  return () => {
    try {
      channel.removeEventListener('message', onMessage);
      channel.close();
    } catch {
      // Already closed.
    }
  };
}
