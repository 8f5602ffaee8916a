// Hosts on the test /24 that are not gateways: a web server that answers every request
// with a 404 page, and a listener that accepts connections and never says a word. Each
// records who connected.
import { createServer, type Server, type Socket } from 'node:net';

export interface LanHost {
  readonly host: string;
  /** Connections accepted so far. */
  readonly connections: number;
  close(): Promise<void>;
}

async function listen(host: string, port: number, onSocket: (s: Socket) => void): Promise<LanHost> {
  const sockets = new Set<Socket>();
  let connections = 0;
  const server: Server = createServer((s) => {
    connections++;
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
    s.on('error', () => {});
    onSocket(s);
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  return {
    host,
    get connections() {
      return connections;
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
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
