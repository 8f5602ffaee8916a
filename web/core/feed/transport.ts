// The two ways the feed reaches the cloud: a WebSocket, and a server-sent event stream with
// the page's frames posted over HTTP for networks that break WebSockets. Both look the same
// to the connection: open with the sub-protocol list, deliver text frames, report one close.

import type { Clock, TimerHandle } from '../base/clock';
import {
  FEED_CTL_PATH,
  FEED_PATH,
  FEED_SSE_PATH,
  HUB_WATCH_PATH,
  PING_FRAME,
  PONG_FRAME,
  CLOSE_CODES,
  SILENCE_LIMIT_MS,
  tokenFromSubprotocols,
} from './protocol';

export interface TransportHandlers {
  onOpen(): void;
  onMessage(text: string): void;
  onClose(code: number, reason: string): void;
}

export interface FeedTransport {
  send(text: string): void;
  close(code: number, reason: string): void;
}

export type TransportFactory = (apiBase: string, protocols: string[], handlers: TransportHandlers) => FeedTransport;

export interface FeedTransports {
  primary: TransportFactory;
  fallback?: TransportFactory;
}

/** The feed's WebSocket address: the API base with ws(s) in place of http(s). */
export function feedSocketUrl(apiBase: string): string {
  return apiBase.replace(/^http/, 'ws').replace(/\/+$/, '') + FEED_PATH;
}

function trimBase(apiBase: string): string {
  return apiBase.replace(/\/+$/, '');
}

/** What the WebSocket transport needs of the platform's WebSocket class. */
export interface WebSocketLike {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number; reason: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketCtor = new (url: string, protocols: string[]) => WebSocketLike;

const WS_OPEN = 1;

export function webSocketTransport(Ctor: WebSocketCtor): TransportFactory {
  return (apiBase, protocols, handlers) => {
    const ws = new Ctor(feedSocketUrl(apiBase), protocols);
    let closed = false;
    ws.onopen = () => {
      if (!closed) handlers.onOpen();
    };
    ws.onmessage = (ev) => {
      // Binary frames are not part of the protocol.
      if (!closed && typeof ev.data === 'string') handlers.onMessage(ev.data);
    };
    ws.onclose = (ev) => {
      if (closed) return;
      closed = true;
      handlers.onClose(ev.code || CLOSE_CODES.transportFailure, ev.reason || '');
    };
    ws.onerror = () => {
      // The close event that follows carries the outcome.
    };
    return {
      send(text) {
        if (!closed && ws.readyState === WS_OPEN) ws.send(text);
      },
      close(code, reason) {
        if (closed) return;
        closed = true;
        try {
          ws.close(code, reason);
        } catch {
          // Closing a socket that never opened may throw; it is gone either way.
        }
      },
    };
  };
}

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

/**
 * The event-stream fall-back. The stream is read with fetch rather than EventSource because
 * EventSource cannot send the bearer token in a header, and a token in the address would end
 * up in server and proxy logs.
 *
 * Pings are answered here, so the connection's own silence check never sees a dead stream: a
 * half-open stream would stay "ready" for ever with stale documents shown as live. The stream
 * itself is watched instead: one that delivers nothing at all (not even a comment line) within
 * the connection's silence limit is dropped like any broken transport.
 */
export function sseTransport(fetchFn: FetchFn, clock: Clock): TransportFactory {
  return (apiBase, protocols, handlers) => {
    const base = trimBase(apiBase);
    let token = tokenFromSubprotocols(protocols) ?? '';
    let session: string | null = null;
    let queue: string[] = [];
    let closed = false;
    let ctlChain: Promise<void> = Promise.resolve();
    let silenceTimer: TimerHandle | null = null;
    const abort = new AbortController();

    const stopWatching = (): void => {
      if (silenceTimer !== null) clock.clearTimeout(silenceTimer);
      silenceTimer = null;
    };
    const finish = (code: number, reason: string): void => {
      if (closed) return;
      closed = true;
      stopWatching();
      abort.abort();
      handlers.onClose(code, reason);
    };
    const heardFromStream = (): void => {
      stopWatching();
      silenceTimer = clock.setTimeout(() => {
        silenceTimer = null;
        finish(CLOSE_CODES.transportFailure, 'sse silent');
      }, SILENCE_LIMIT_MS);
    };
    const deliver = (text: string): void => {
      if (!closed) handlers.onMessage(text);
    };

    const postCtl = (frame: string): void => {
      const sessionNow = session;
      ctlChain = ctlChain.then(async () => {
        if (closed) return;
        let parsed: unknown;
        try {
          parsed = JSON.parse(frame);
        } catch {
          parsed = frame;
        }
        try {
          const res = await fetchFn(base + FEED_CTL_PATH, {
            method: 'POST',
            headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
            body: JSON.stringify({ session: sessionNow, frame: parsed }),
            signal: abort.signal,
          });
          if (!res.ok) finish(CLOSE_CODES.transportFailure, 'ctl failed');
        } catch {
          finish(CLOSE_CODES.transportFailure, 'ctl failed');
        }
      });
    };

    const postLease = (vid: unknown, leaseSec: unknown): void => {
      void (async () => {
        let ack: Record<string, unknown>;
        try {
          const res = await fetchFn(base + HUB_WATCH_PATH, {
            method: 'POST',
            headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
            body: JSON.stringify({ vid, leaseSec }),
            signal: abort.signal,
          });
          let body: unknown = null;
          try {
            body = JSON.parse(await res.text());
          } catch {
            body = null;
          }
          const b = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
          ack = { t: 'lease_ack', vid, ok: b.ok === true };
          if (b.leaseUntil !== undefined) ack.leaseUntil = b.leaseUntil;
          if (b.disabled !== undefined) ack.disabled = b.disabled;
          if (b.error !== undefined) ack.error = b.error;
        } catch {
          ack = { t: 'lease_ack', vid, ok: false, error: 'network' };
        }
        deliver(JSON.stringify(ack));
      })();
    };

    const handleEvent = (data: string): void => {
      deliver(data);
      if (closed || session !== null) return;
      try {
        const m = JSON.parse(data) as Record<string, unknown>;
        if (m && m.t === 'ready' && m.topic === undefined && typeof m.session === 'string') {
          session = m.session;
          const waiting = queue;
          queue = [];
          for (const frame of waiting) postCtl(frame);
        }
      } catch {
        // Not JSON: the connection drops it.
      }
    };

    const readStream = async (): Promise<void> => {
      let res: Response;
      try {
        res = await fetchFn(base + FEED_SSE_PATH, {
          method: 'GET',
          headers: { Authorization: 'Bearer ' + token, Accept: 'text/event-stream' },
          signal: abort.signal,
        });
      } catch {
        finish(CLOSE_CODES.transportFailure, 'sse error');
        return;
      }
      if (!res.ok || !res.body) {
        finish(res.status === 401 ? CLOSE_CODES.authentication : CLOSE_CODES.transportFailure, 'sse ' + res.status);
        return;
      }
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      heardFromStream();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (closed) return;
          if (done) break;
          heardFromStream();
          buffer += decoder.decode(value, { stream: true });
          // A lone CR at the end may be the first half of a CRLF split across chunks.
          const tail = buffer.endsWith('\r') ? '\r' : '';
          buffer = buffer.slice(0, buffer.length - tail.length).replace(/\r\n?/g, '\n') + tail;
          let cut: number;
          while ((cut = buffer.indexOf('\n\n')) >= 0) {
            const block = buffer.slice(0, cut);
            buffer = buffer.slice(cut + 2);
            const lines = block.split('\n').filter((l) => l.startsWith('data:'));
            if (lines.length === 0) continue;
            handleEvent(lines.map((l) => l.slice(5).trim()).join('\n'));
            if (closed) return;
          }
        }
      } catch {
        finish(CLOSE_CODES.transportFailure, 'sse error');
        return;
      }
      finish(CLOSE_CODES.transportFailure, 'sse ended');
    };

    // The connection is told it is open after the current task, as a socket's open event would.
    clock.setTimeout(() => {
      if (closed) return;
      handlers.onOpen();
      void readStream();
    }, 0);

    return {
      send(text) {
        if (closed) return;
        if (text === PING_FRAME) {
          // Nothing to send: the stream itself proves the server is there.
          queueMicrotask(() => deliver(PONG_FRAME));
          return;
        }
        let frame: Record<string, unknown> | null = null;
        try {
          const parsed = JSON.parse(text) as unknown;
          if (typeof parsed === 'object' && parsed !== null) frame = parsed as Record<string, unknown>;
        } catch {
          frame = null;
        }
        if (frame?.t === 'auth') {
          if (typeof frame.token === 'string') token = frame.token;
          return;
        }
        if (frame?.t === 'lease') {
          postLease(frame.vid, frame.leaseSec);
          return;
        }
        if (session === null) queue.push(text);
        else postCtl(text);
      },
      close() {
        if (closed) return;
        closed = true;
        stopWatching();
        abort.abort();
      },
    };
  };
}
