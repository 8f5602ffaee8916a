// Hosts on the test /24 that are not gateways: a web server that answers every request
// with a 404 page, and a listener that accepts connections and never says a word. Each
// records who connected, and every host's connections opening and closing go to one log in
// the order they happened, so a test can tell what was open at once.
import { createServer, type Server, type Socket } from 'node:net';

export interface LanHost {
  readonly host: string;
  /** Connections accepted so far. */
  readonly connections: number;
  /** Connections open now. */
  readonly open: number;
  close(): Promise<void>;
}

const connectionLog: { host: LanHost; opened: boolean }[] = [];

/** The most connections to `hosts` that were open at one time. */
export function mostOpenAtOnce(hosts: LanHost[]): number {
  const of = new Set(hosts);
  let now = 0;
  let most = 0;
  for (const e of connectionLog) {
    if (!of.has(e.host)) continue;
    now += e.opened ? 1 : -1;
    most = Math.max(most, now);
  }
  return most;
}

async function listen(host: string, port: number, onSocket: (s: Socket) => void): Promise<LanHost> {
  const sockets = new Set<Socket>();
  let connections = 0;
  const server: Server = createServer((s) => {
    connections++;
    sockets.add(s);
    connectionLog.push({ host: lanHost, opened: true });
    s.on('close', () => {
      sockets.delete(s);
      connectionLog.push({ host: lanHost, opened: false });
    });
    s.on('error', () => {});
    onSocket(s);
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  const lanHost: LanHost = {
    host,
    get connections() {
      return connections;
    },
    get open() {
      return sockets.size;
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
  return lanHost;
}

/** An ordinary web server with nothing at /api.shtml. */
export function startNotFoundPage(host: string, port = 80): Promise<LanHost> {
  const page = '<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>';
  return listen(host, port, (s) => {
    s.once('data', () => {
      s.end(`HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: ${page.length}\r\nConnection: close\r\n\r\n${page}`);
    });
  });
}

/** Accepts, reads and never answers, until closed. */
export function startSilentListener(host: string, port = 80): Promise<LanHost> {
  return listen(host, port, (s) => {
    s.resume();
  });
}
