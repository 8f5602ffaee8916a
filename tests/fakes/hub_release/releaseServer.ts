// A stand-in for the server the hub's releases are downloaded from: plain HTTP on
// 127.0.0.1, a checksum list and an installer package under a few release bases, each
// showing one way a download goes (or goes wrong):
//   /good/      SHA256SUMS (the package's line among others) and mgtl-hub-macos.pkg
//   /mismatch/  the package, but a checksum list whose digest is another file's
//   /noentry/   a checksum list without a line for the package
//   /missing/   404 for everything
//   /redirect/  302 to the same file under /good/
//   /stall/     answers the headers, then sends nothing more and holds the connection
// It records the path of every request.

import { createHash } from 'node:crypto';
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

export const PACKAGE_NAME = 'mgtl-hub-macos.pkg';

export interface ReleaseServer {
  url: string;
  port: number;
  /** The package's bytes and their SHA-256 digest in lower-case hex. */
  packageBytes: Buffer;
  packageSha256: string;
  requests: string[];
  close(): Promise<void>;
}

const sha256 = (b: Buffer | string) => createHash('sha256').update(b).digest('hex');

export async function startReleaseServer(opts: { host?: string; port?: number } = {}): Promise<ReleaseServer> {
  const host = opts.host ?? '127.0.0.1';
  const packageBytes = Buffer.from('xar!\0stand-in for the hub installer package\n'.repeat(64), 'binary');
  const digest = sha256(packageBytes);
  const requests: string[] = [];
  const sockets = new Set<Socket>();

  const sums: Record<string, string> = {
    good: [
      `${sha256('tray')}  mgtl-hub-tray.zip`,
      `${sha256('sig')}  ${PACKAGE_NAME}.sig`,
      `${digest}  ${PACKAGE_NAME}`,
      '',
    ].join('\n'),
    mismatch: `${sha256('another build')}  ${PACKAGE_NAME}\n`,
    noentry: `${sha256('linux')}  mgtl-hub-linux-x64.tar.gz\n${sha256('sig')}  ${PACKAGE_NAME}.sig\n`,
  };

  const send = (res: ServerResponse, status: number, body: string | Buffer, headers: Record<string, string> = {}) => {
    res.writeHead(status, { 'content-length': String(Buffer.byteLength(body)), ...headers });
    res.end(body);
  };

  const server: Server = createServer((req, res) => {
    const path = (req.url ?? '/').split('?')[0];
    requests.push(path);
    const [, base = '', file = ''] = /^\/([^/]+)\/([^/]+)$/.exec(path) ?? [];
    if (base === 'redirect') return send(res, 302, '', { location: `/good/${file}` });
    if (base === 'stall') {
      res.writeHead(200, { 'content-length': '4096' });
      res.flushHeaders();
      return;
    }
    if (file === 'SHA256SUMS' && sums[base] !== undefined) return send(res, 200, sums[base]);
    if (file === PACKAGE_NAME && base in sums) return send(res, 200, packageBytes);
    send(res, 404, 'Not Found\n');
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as { port: number }).port;
  return {
    url: `http://${host}:${port}`,
    port,
    packageBytes,
    packageSha256: digest,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
