// A stand-in for the maker's download host as the self-updater sees it: HTTPS on loopback
// with a certificate from a certificate authority made when the server starts (trusted only
// by whoever is handed its file), release feeds and files signed at start with Debian's
// minisign under a key pair of its own (or a secret key it is given), and a second "wrong"
// key pair. Each published release lives under /r/<name>/ and shows one way an update goes:
//   latest.json  the feed (or the status / raw body the release asks for)
//   file         the signed file: exact, one byte short, one byte longer or one byte flipped
//   moved        a redirect to the file, over https or to plain http
// /stable/latest.json answers the feed of the release last made the latest (publish with
// `latest: true`), as the maker's host does; feeds carry CORS headers, since the page's own
// fetch reads the same document. It records the path of every request.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface ReleaseSpec {
  /** The path segment the release is served under. */
  name: string;
  version: string;
  /** Defaults to "linux-x86_64". */
  target?: string;
  /** The file to sign and serve. */
  payload: string;
  serve?: 'exact' | 'truncated' | 'longer' | 'flipped';
  key?: 'good' | 'wrong';
  /** The trusted comment; defaults to "quaybright <version> <target>". */
  comment?: string;
  /** Sign in minisign's legacy form ("Ed", the file itself) instead of the prehashed "ED". */
  legacy?: boolean;
  /** The feed names a URL that redirects to the file, over https or to plain http. */
  redirect?: 'https' | 'http';
  /** The feed names this URL for the file instead. */
  fileUrl?: string;
  /** The feed has no entry for the target. */
  omitEntry?: boolean;
  /** The feed answers this status (with a short text body). */
  feedStatus?: number;
  /** The feed answers this text instead of the JSON it would write. */
  feedBody?: string;
  minSupportedVersion?: string;
  criticalNote?: string;
  notes?: string;
  /** Serve this release's feed at /stable/latest.json too. */
  latest?: boolean;
}

export interface PublishedRelease {
  feed: string;
  file: string;
  /** The signature file's text as the feed carries it. */
  signature: string;
}

export interface UpdateServer {
  url: string;
  port: number;
  /** The certificate authority's PEM file: trust it, and the server's certificate checks. */
  caFile: string;
  /** Base64 of the good key's minisign public-key file (the updater's `pubkey` setting). */
  publicKey: string;
  requests: string[];
  publish(release: ReleaseSpec): PublishedRelease;
  close(): Promise<void>;
}

interface Served {
  feed: { status: number; body: string; type: string };
  file: Buffer;
}

function run(cmd: string, args: string[], cwd: string): void {
  execFileSync(cmd, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

function makeCertificates(dir: string, host: string, names: string[]): { key: string; cert: string; ca: string } {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Quaybright test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  run('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${names[0] ?? host}`], dir);
  const alt = [`IP:${host}`, ...names.map((n) => `DNS:${n}`)].join(',');
  writeFileSync(join(dir, 'server.ext'), `subjectAltName=${alt}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem',
    '-days', '2', '-extfile', 'server.ext'], dir);
  return { key: join(dir, 'server.key'), cert: join(dir, 'server.pem'), ca: join(dir, 'ca.pem') };
}

export async function startUpdateServer(
  opts: { host?: string; port?: number; names?: string[]; secretKey?: string; publicKeyFile?: string } = {},
): Promise<UpdateServer> {
  const host = opts.host ?? '127.0.0.1';
  const names = opts.names ?? [];
  const dir = mkdtempSync(join(tmpdir(), 'qb-update-server-'));
  const tls = makeCertificates(dir, host, names);

  let goodSecret = opts.secretKey;
  let goodPublic = opts.publicKeyFile;
  if (!goodSecret || !goodPublic) {
    run('minisign', ['-G', '-W', '-p', 'good.pub', '-s', 'good.key'], dir);
    goodSecret = join(dir, 'good.key');
    goodPublic = join(dir, 'good.pub');
  }
  run('minisign', ['-G', '-W', '-p', 'wrong.pub', '-s', 'wrong.key'], dir);
  const secrets = { good: goodSecret, wrong: join(dir, 'wrong.key') };
  const publicKey = readFileSync(goodPublic).toString('base64');

  const releases = new Map<string, Served>();
  let latest = '';
  const requests: string[] = [];
  const sockets = new Set<Socket>();
  let base = '';
  let plainBase = '';

  const server: Server = createServer({ key: readFileSync(tls.key), cert: readFileSync(tls.cert) }, (req, res) => {
    const path = (req.url ?? '/').split('?')[0];
    requests.push(path);
    const [, name = '', what = ''] = path === '/stable/latest.json' ? ['', latest, 'latest.json'] : (/^\/r\/([^/]+)\/([^/]+)$/.exec(path) ?? []);
    const served = releases.get(name);
    if (!served) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    if (what === 'latest.json') {
      res.writeHead(served.feed.status, { 'content-type': served.feed.type, 'cache-control': 'no-store', 'access-control-allow-origin': '*' });
      res.end(served.feed.body);
    } else if (what === 'file') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(served.file.length) });
      res.end(served.file);
    } else if (what === 'moved' || what === 'moved-http') {
      const to = what === 'moved' ? `${base}/r/${name}/file` : `${plainBase}/r/${name}/file`;
      res.writeHead(302, { location: to });
      res.end();
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  // A client that refused the certificate says so here, which is otherwise hard to see.
  server.on('tlsClientError', (err) => console.error(`fake update server: TLS: ${err.message}`));
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port ?? 0, host, () => resolve());
  });
  const addr = server.address();
  const port = typeof addr === 'object' && addr ? addr.port : 0;
  const shownHost = names[0] ?? host;
  base = port === 443 ? `https://${shownHost}` : `https://${shownHost}:${port}`;
  plainBase = `http://${shownHost}:${port}`;

  const publish = (release: ReleaseSpec): PublishedRelease => {
    const target = release.target ?? 'linux-x86_64';
    const file = join(dir, `${release.name}.bin`);
    copyFileSync(release.payload, file);
    const sigFile = `${file}.minisig`;
    const comment = release.comment ?? `quaybright ${release.version} ${target}`;
    run('minisign', ['-S', ...(release.legacy ? ['-l'] : []), '-s', secrets[release.key ?? 'good'], '-m', file, '-x', sigFile, '-t', comment], dir);
    const signature = readFileSync(sigFile, 'utf8');
    const bytes = readFileSync(file);
    let servedBytes = bytes;
    if (release.serve === 'truncated') servedBytes = bytes.subarray(0, bytes.length - 1);
    if (release.serve === 'longer') servedBytes = Buffer.concat([bytes, Buffer.from('\n')]);
    if (release.serve === 'flipped') {
      servedBytes = Buffer.from(bytes);
      servedBytes[servedBytes.length >> 1] ^= 0x01;
    }
    const fileUrl =
      release.fileUrl ??
      (release.redirect === 'https' ? `${base}/r/${release.name}/moved` : release.redirect === 'http' ? `${base}/r/${release.name}/moved-http` : `${base}/r/${release.name}/file`);
    const feedJson: Record<string, unknown> = { version: release.version, notes: release.notes ?? `Release ${release.version}`, pub_date: '2026-12-01T00:00:00Z' };
    if (release.minSupportedVersion !== undefined) feedJson.minSupportedVersion = release.minSupportedVersion;
    if (release.criticalNote !== undefined) feedJson.criticalNote = release.criticalNote;
    feedJson.files = release.omitEntry ? { 'linux-other': { url: fileUrl, signature } } : { [target]: { url: fileUrl, signature } };
    const status = release.feedStatus ?? 200;
    releases.set(release.name, {
      feed:
        release.feedBody !== undefined || status !== 200
          ? { status, body: release.feedBody ?? 'no feed here', type: 'text/plain' }
          : { status, body: JSON.stringify(feedJson), type: 'application/json' },
      file: servedBytes,
    });
    if (release.latest) latest = release.name;
    return { feed: `${base}/r/${release.name}/latest.json`, file: fileUrl, signature };
  };

  return {
    url: base,
    port,
    caFile: tls.ca,
    publicKey,
    requests,
    publish,
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => {
          rmSync(dir, { recursive: true, force: true });
          resolve();
        });
      }),
  };
}
