// A stand-in for the server Quaybright OS releases are published on: HTTPS on loopback with
// a certificate from a test authority made with openssl when it starts (its certificate
// file is `caFile`; nothing trusts it but the tests that are handed it), and a plain-HTTP
// twin for redirects that leave HTTPS. Under /qb-os/ (the release location `base`):
//   images/exact.bin      the image (`image`, its size and SHA-256)
//   images/long.bin       the image and one byte more
//   images/short.bin      the image without its last byte
//   images/endless.bin    the image's bytes over and over, never ending
//   images/to-https.bin   302 to images/exact.bin on the HTTPS server
//   images/to-http.bin    302 to images/exact.bin on the plain-HTTP server
// Anything else is 404 unless a test published it (`publish`: manifests, signatures). Every
// request's path is recorded.

import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import type { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const RELEASE_PATH = '/qb-os/';

export interface Published {
  status?: number;
  body?: string | Buffer;
  headers?: Record<string, string>;
}

export interface OsReleaseServer {
  /** https://HOST:PORT */
  url: string;
  port: number;
  /** The release location: url + "/qb-os/". */
  base: string;
  /** The plain-HTTP twin's release location. */
  httpBase: string;
  /** The test authority's certificate (PEM). */
  caFile: string;
  image: Buffer;
  imageSha256: string;
  requests: string[];
  /** Serves `file` at `path` (absolute, e.g. "/qb-os/channel-hub-lite/x.json") from now on. */
  publish(path: string, file: Published): void;
  close(): Promise<void>;
}

export const sha256Hex = (b: Buffer | string) => createHash('sha256').update(b).digest('hex');

/** A test authority and a server certificate for `host` (an IP address), made with openssl. */
function makeCertificates(dir: string, host: string): { ca: string; key: string; cert: string } {
  const run = (args: string[]) => execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run(['req', '-x509', ...ec, '-days', '2', '-subj', '/CN=Quaybright test release authority', '-keyout', 'ca.key', '-out', 'ca.pem']);
  run(['req', ...ec, '-subj', `/CN=${host}`, '-keyout', 'server.key', '-out', 'server.csr']);
  writeFileSync(join(dir, 'server.ext'), `subjectAltName=IP:${host}\nbasicConstraints=CA:FALSE\n`);
  run(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'server.ext', '-out', 'server.pem']);
  return {
    ca: join(dir, 'ca.pem'),
    key: readFileSync(join(dir, 'server.key'), 'utf8'),
    cert: readFileSync(join(dir, 'server.pem'), 'utf8'),
  };
}

/** A fixed image of `size` bytes (not all one value, so a shifted or cut copy differs). */
function makeImage(size: number): Buffer {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 7 + (i >> 8)) & 0xff;
  return b;
}

export async function startOsReleaseServer(opts: { host?: string; port?: number; imageSize?: number } = {}): Promise<OsReleaseServer> {
  const host = opts.host ?? '127.0.0.1';
  const dir = mkdtempSync(join(tmpdir(), 'qb-os-releases-'));
  const certs = makeCertificates(dir, host);
  const image = makeImage(opts.imageSize ?? 300 * 1024);
  const requests: string[] = [];
  const published = new Map<string, Published>();
  const sockets = new Set<Socket>();
  let httpsBase = '';
  let httpBase = '';

  const send = (res: ServerResponse, status: number, body: string | Buffer, headers: Record<string, string> = {}) => {
    res.writeHead(status, { 'content-length': String(Buffer.byteLength(body)), ...headers });
    res.end(body);
  };

  const handle = (req: IncomingMessage, res: ServerResponse) => {
    const path = (req.url ?? '/').split('?')[0];
    requests.push(path);
    const file = published.get(path);
    if (file) return send(res, file.status ?? 200, file.body ?? '', file.headers);
    switch (path) {
      case `${RELEASE_PATH}images/exact.bin`:
        return send(res, 200, image);
      case `${RELEASE_PATH}images/long.bin`:
        return send(res, 200, Buffer.concat([image, Buffer.from([0x5a])]));
      case `${RELEASE_PATH}images/short.bin`:
        return send(res, 200, image.subarray(0, image.length - 1));
      case `${RELEASE_PATH}images/endless.bin`: {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        const more = () => {
          while (res.write(image)) {
            if (res.destroyed) return;
          }
        };
        res.on('drain', more);
        res.on('error', () => undefined);
        return more();
      }
      case `${RELEASE_PATH}images/to-https.bin`:
        return send(res, 302, '', { location: `${httpsBase}images/exact.bin` });
      case `${RELEASE_PATH}images/to-http.bin`:
        return send(res, 302, '', { location: `${httpBase}images/exact.bin` });
    }
    send(res, 404, 'Not Found\n');
  };

  const track = (server: Server) =>
    server.on('connection', (s: Socket) => {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
    });
  const listen = (server: Server, port: number) =>
    new Promise<number>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, host, () => resolve((server.address() as { port: number }).port));
    });

  const https = createHttpsServer({ key: certs.key, cert: certs.cert }, handle);
  const http = createHttpServer(handle);
  track(https);
  track(http);
  const port = await listen(https, opts.port ?? 0);
  const httpPort = await listen(http, 0);
  const url = `https://${host}:${port}`;
  httpsBase = `${url}${RELEASE_PATH}`;
  httpBase = `http://${host}:${httpPort}${RELEASE_PATH}`;

  return {
    url,
    port,
    base: httpsBase,
    httpBase,
    caFile: certs.ca,
    image,
    imageSha256: sha256Hex(image),
    requests,
    publish: (path, file) => published.set(path, file),
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        let open = 2;
        const done = () => {
          if (--open === 0) {
            rmSync(dir, { recursive: true, force: true });
            resolve();
          }
        };
        https.close(done);
        http.close(done);
      }),
  };
}
