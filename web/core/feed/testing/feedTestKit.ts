// Test doubles for the feed: scripted transports that record what the page sends and let a
// test play the server, plus a storage that can be told to refuse writes.

import { createManualClock, type ManualClock } from '../../base/clock';
import { MemoryStorage } from '../../base/webStorage';
import { createFeed, type Feed } from '../feed';
import { PING_FRAME, PONG_FRAME } from '../protocol';
import type { FeedTransports, TransportHandlers } from '../transport';

export interface ScriptedSocket {
  kind: 'primary' | 'fallback';
  protocols: string[];
  sent: string[];
  /** Set when the page closed this socket. */
  closedByPage: { code: number; reason: string } | null;
  /** Play the server: deliver a frame (objects are sent as JSON). */
  serverSend(frame: unknown): void;
  serverReady(extra?: Record<string, unknown>): void;
  serverClose(code: number, reason?: string): void;
  /** The page's frames parsed, pings left out. */
  frames(): Record<string, unknown>[];
}

export interface ScriptedTransports {
  transports: FeedTransports;
  sockets: ScriptedSocket[];
  last(): ScriptedSocket;
  /** Answer every ping with a pong, as a healthy server does. */
  autoPong: boolean;
}

export function scriptedTransports(withFallback = true): ScriptedTransports {
  const sockets: ScriptedSocket[] = [];
  const out: ScriptedTransports = {
    sockets,
    autoPong: false,
    last: () => {
      const s = sockets[sockets.length - 1];
      if (!s) throw new Error('no socket opened');
      return s;
    },
    transports: { primary: () => null as never },
  };
  const factory =
    (kind: 'primary' | 'fallback') =>
    (_base: string, protocols: string[], handlers: TransportHandlers) => {
      let open = true;
      const socket: ScriptedSocket = {
        kind,
        protocols,
        sent: [],
        closedByPage: null,
        serverSend(frame) {
          if (open) handlers.onMessage(typeof frame === 'string' ? frame : JSON.stringify(frame));
        },
        serverReady(extra = {}) {
          socket.serverSend({ t: 'ready', uid: 'u1', serverTime: 1, ...extra });
        },
        serverClose(code, reason = '') {
          if (!open) return;
          open = false;
          handlers.onClose(code, reason);
        },
        frames() {
          return socket.sent.filter((f) => f !== PING_FRAME).map((f) => JSON.parse(f) as Record<string, unknown>);
        },
      };
      sockets.push(socket);
      return {
        send(text: string) {
          if (!open) return;
          socket.sent.push(text);
          if (text === PING_FRAME && out.autoPong) handlers.onMessage(PONG_FRAME);
        },
        close(code: number, reason: string) {
          if (!open) return;
          open = false;
          socket.closedByPage = { code, reason };
        },
      };
    };
  out.transports = withFallback ? { primary: factory('primary'), fallback: factory('fallback') } : { primary: factory('primary') };
  return out;
}

/** Lets pending promise callbacks (the token getter) run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise<void>((r) => setImmediate(r));
}

export interface FeedRig {
  feed: Feed;
  clock: ManualClock;
  net: ScriptedTransports;
  storage: MemoryStorage;
  tokenCalls: boolean[];
  /** Start the feed and bring the first socket to ready. */
  connect(): Promise<ScriptedSocket>;
}

export function feedRig(opts: { storage?: MemoryStorage; withFallback?: boolean; token?: () => string | null } = {}): FeedRig {
  const clock = createManualClock();
  const net = scriptedTransports(opts.withFallback ?? true);
  const storage = opts.storage ?? new MemoryStorage();
  const tokenCalls: boolean[] = [];
  const feed = createFeed({
    uid: 'u1',
    apiBase: 'http://127.0.0.1:1',
    getToken: async (force) => {
      tokenCalls.push(force);
      return opts.token ? opts.token() : 'tok-' + tokenCalls.length;
    },
    clientId: 'client-1',
    appVersion: '1.0.119',
    transports: net.transports,
    storage,
    clock,
    warn: () => {},
  });
  return {
    feed,
    clock,
    net,
    storage,
    tokenCalls,
    async connect() {
      feed.start();
      await settle();
      net.last().serverReady();
      return net.last();
    },
  };
}

/** A storage that refuses writes once `failing` is set, as a full quota does. */
export class FlakyStorage extends MemoryStorage {
  failing = false;
  override setItem(key: string, value: string): void {
    if (this.failing) throw new DOMException('quota', 'QuotaExceededError');
    super.setItem(key, value);
  }
}
