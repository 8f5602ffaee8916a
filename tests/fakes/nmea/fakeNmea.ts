// A small working stand-in for an NMEA 0183 source on the vessel network, for tests: it
// replays recorded sentences (harbour.nmea, a boat leaving harbour at one fix a second) as
// a TCP server on 127.0.0.1 (port 0 unless told), as a UNIX-socket server (the way GeoClue
// reads a network NMEA feed), or as UDP datagrams sent to a port. How it sends is its pace:
//   burst   everything at once, then silence with the connection held open
//   once    everything at once, then the connection is closed
//   lines   one sentence every `intervalMs`, looping the log without end
//   flood   the log again and again, as fast as the peer takes it, without end
//   silent  nothing at all (a TCP connection is accepted and held)
// It can send bytes that are not UTF-8 instead of the log, go down (closing its listener
// and every connection) and come back on the same port, and counts its connections.

import { createSocket, type Socket as UdpSocket } from 'node:dgram';
import { readFileSync, rmSync } from 'node:fs';
import { createServer, type Server, type Socket } from 'node:net';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

export type NmeaPace = 'burst' | 'once' | 'lines' | 'flood' | 'silent';

/**
 * This folder's file `name`. Under a browser-like test environment the module's address is
 * not a file address; its path is then taken from the checkout the tests run in.
 */
function besideThisFile(name: string): URL {
  const u = new URL(name, import.meta.url);
  return u.protocol === 'file:' ? u : pathToFileURL(join(process.cwd(), decodeURIComponent(u.pathname)));
}

export const RECORDED_LOG = readFileSync(besideThisFile('./harbour.nmea'));

/** One sentence with bytes that are not UTF-8 (a lone 0xFF, a cut two-byte sequence, 0xC3 0x28). */
export const INVALID_UTF8 = Buffer.concat([
  Buffer.from('$GPTXT,01,01,02,bad '),
  Buffer.from([0xff, 0x20, 0xc3, 0x28, 0x20, 0xe2, 0x82]),
  Buffer.from('*00\r\n'),
]);

export interface FakeNmeaOptions {
  /** Where it speaks: TCP server, UNIX-socket server, or UDP datagrams to `udpPort`. */
  transport: 'tcp' | 'unix' | 'udp';
  host?: string;
  /** TCP: the port to listen on (0: any free one). */
  port?: number;
  /** UNIX: the socket's path. */
  path?: string;
  /** UDP: where the datagrams go, on 127.0.0.1. */
  udpPort?: number;
  pace?: NmeaPace;
  intervalMs?: number;
  /** Each connection (or up period) stays silent this long before its pace starts. */
  quietFirstMs?: number;
  /** Send these bytes instead of the recorded log. */
  payload?: Buffer;
}

export interface FakeNmea {
  readonly transport: 'tcp' | 'unix' | 'udp';
  /** The TCP port (0 for the others). */
  readonly port: number;
  readonly path: string;
  /** Connections accepted so far, and open now. */
  connections(): { accepted: number; open: number };
  /** Bytes sent so far, over every connection or datagram. */
  sentBytes(): number;
  setPace(pace: NmeaPace, intervalMs?: number): void;
  setPayload(payload: Buffer): void;
  /** Closes the listener and every connection (UDP: stops sending). */
  down(): Promise<void>;
  /** Listens again where it did (UDP: sends again). */
  up(): Promise<void>;
  close(): Promise<void>;
}

/** The payload cut into sentences (for the `lines` pace), each with its line end. */
function sentencesOf(payload: Buffer): Buffer[] {
  const out: Buffer[] = [];
  let start = 0;
  for (let i = 0; i < payload.length; i++) {
    if (payload[i] === 0x0a) {
      out.push(payload.subarray(start, i + 1));
      start = i + 1;
    }
  }
  if (start < payload.length) out.push(payload.subarray(start));
  return out;
}

export async function startFakeNmea(opts: FakeNmeaOptions): Promise<FakeNmea> {
  let pace: NmeaPace = opts.pace ?? 'lines';
  let intervalMs = opts.intervalMs ?? 100;
  let payload = opts.payload ?? RECORDED_LOG;
  let accepted = 0;
  let sent = 0;
  const open = new Set<Socket>();
  const timers = new Set<NodeJS.Timeout>();
  const host = opts.host ?? '127.0.0.1';
  const path = opts.path ?? '';

  const later = (ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
  };

  // What a pace writes to: one TCP or UNIX connection, or the UDP socket of one up period.
  interface Channel {
    /** Sends a chunk; false when the peer's buffer is full (wait for onDrain). */
    write(chunk: Buffer): boolean;
    onDrain(fn: () => void): void;
    end(): void;
    alive(): boolean;
  }

  function feed(ch: Channel): void {
    if (opts.quietFirstMs) {
      later(opts.quietFirstMs, () => ch.alive() && feedNow(ch));
      return;
    }
    feedNow(ch);
  }

  function feedNow(ch: Channel): void {
    const mine = pace;
    if (mine === 'silent') return;
    if (mine === 'burst' || mine === 'once') {
      ch.write(payload);
      if (mine === 'once') ch.end();
      return;
    }
    if (mine === 'lines') {
      const lines = sentencesOf(payload);
      let i = 0;
      const step = () => {
        if (!ch.alive()) return;
        ch.write(lines[i % lines.length]);
        i++;
        later(intervalMs, step);
      };
      step();
      return;
    }
    // flood: keep the peer's buffer full, without end.
    const pump = () => {
      while (ch.alive() && ch.write(payload));
    };
    ch.onDrain(pump);
    pump();
  }

  if (opts.transport === 'udp') {
    if (!opts.udpPort) throw new Error('udpPort is needed for UDP');
    const target = opts.udpPort;
    let socket: UdpSocket | null = null;
    const begin = async () => {
      const s = createSocket('udp4');
      await new Promise<void>((resolve) => s.bind(0, '127.0.0.1', resolve));
      socket = s;
      let inFlight = 0;
      let drain: (() => void) | null = null;
      feed({
        // A datagram is at most the listener's 2048-byte buffer: a long payload goes in pieces.
        write: (chunk) => {
          for (let off = 0; off < chunk.length; off += 1024) {
            const piece = chunk.subarray(off, Math.min(chunk.length, off + 1024));
            inFlight++;
            s.send(piece, target, '127.0.0.1', () => {
              inFlight--;
              sent += piece.length;
              if (inFlight === 0 && drain && socket === s) setImmediate(drain);
            });
          }
          return inFlight < 16;
        },
        onDrain: (fn) => {
          drain = fn;
        },
        end: () => undefined,
        alive: () => socket === s,
      });
    };
    const stopSending = async () => {
      const s = socket;
      socket = null;
      if (s) await new Promise<void>((resolve) => s.close(() => resolve()));
    };
    await begin();
    return {
      transport: 'udp',
      port: 0,
      path: '',
      connections: () => ({ accepted: 0, open: 0 }),
      sentBytes: () => sent,
      setPace: (p, ms) => {
        pace = p;
        if (ms !== undefined) intervalMs = ms;
      },
      setPayload: (p) => {
        payload = p;
      },
      down: stopSending,
      up: begin,
      close: async () => {
        await stopSending();
        for (const t of timers) clearTimeout(t);
      },
    };
  }

  const onConnection = (sock: Socket) => {
    accepted++;
    open.add(sock);
    sock.on('error', () => undefined);
    sock.on('close', () => open.delete(sock));
    sock.on('data', () => undefined); // whatever the peer says is ignored
    feed({
      write: (chunk) => {
        sent += chunk.length;
        return sock.write(chunk);
      },
      onDrain: (fn) => sock.on('drain', fn),
      end: () => sock.end(),
      alive: () => open.has(sock) && !sock.destroyed && sock.writable,
    });
  };

  let server: Server | null = null;
  let port = opts.port ?? 0;
  const listen = async () => {
    const s = createServer(onConnection);
    if (opts.transport === 'unix') {
      rmSync(path, { force: true });
      await new Promise<void>((resolve, reject) => {
        s.once('error', reject);
        s.listen(path, () => resolve());
      });
    } else {
      await new Promise<void>((resolve, reject) => {
        s.once('error', reject);
        s.listen(port, host, () => resolve());
      });
      const addr = s.address();
      if (addr && typeof addr === 'object') port = addr.port;
    }
    server = s;
  };
  const down = async () => {
    const s = server;
    server = null;
    for (const sock of open) sock.destroy();
    open.clear();
    if (s) await new Promise<void>((resolve) => s.close(() => resolve()));
  };
  await listen();

  return {
    transport: opts.transport,
    get port() {
      return port;
    },
    path,
    connections: () => ({ accepted, open: open.size }),
    sentBytes: () => sent,
    setPace: (p, ms) => {
      pace = p;
      if (ms !== undefined) intervalMs = ms;
    },
    setPayload: (p) => {
      payload = p;
    },
    down,
    up: listen,
    close: async () => {
      await down();
      for (const t of timers) clearTimeout(t);
      if (opts.transport === 'unix') rmSync(path, { force: true });
    },
  };
}
