// The router stand-in of router.sh, started from a page test: its tree under a fresh folder
// of /tmp, dropbear serving it on the given address and port (inside the caller's private
// network namespace), ended by its pid.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
// From the checkout's top folder (where the suites run the tests): under jsdom a module's
// own address is not a file URL.
const SCRIPT = join(process.cwd(), 'tests/fakes/router/router.sh');

export interface RouterStandIn {
  root: string;
  read(path: string): string;
  exists(path: string): boolean;
  write(path: string, content: string | Buffer, mode?: number): void;
  log(name: string): string;
  stop(): Promise<void>;
}

export interface StandInOptions {
  address: string;
  port?: number;
  password: string;
  /** Runs on the built tree (its root folder) before dropbear starts there. */
  beforeStart?: (root: string) => void;
}

export async function startRouterStandIn(opts: StandInOptions): Promise<RouterStandIn> {
  const base = mkdtempSync(join(tmpdir(), 'qb-router-'));
  const root = join(base, 'root');
  const built = spawnSync('bash', [SCRIPT, 'tree', root, opts.password], { stdio: ['ignore', 'ignore', 'pipe'] });
  if (built.status !== 0) throw new Error(`could not build the router tree: ${built.stderr}`);
  const at = (p: string) => join(root, p.replace(/^\//, ''));
  const standIn: RouterStandIn = {
    root,
    read: (p) => readFileSync(at(p), 'utf8'),
    exists: (p) => existsSync(at(p)),
    write: (p, content, mode = 0o644) => {
      mkdirSync(dirname(at(p)), { recursive: true });
      writeFileSync(at(p), content);
      chmodSync(at(p), mode);
    },
    log: (name) => (existsSync(at(`/var/log/${name}`)) ? readFileSync(at(`/var/log/${name}`), 'utf8') : ''),
    stop: async () => {},
  };
  opts.beforeStart?.(root);
  const child: ChildProcess = spawn('bash', [SCRIPT, 'serve', root, `${opts.address}:${opts.port ?? 22}`], { stdio: 'ignore' });
  let exited = false;
  child.on('exit', () => (exited = true));
  standIn.stop = async () => {
    if (!exited) {
      // unshare --kill-child: its end takes dropbear and everything it started.
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGKILL');
      await gone;
    }
    rmSync(base, { recursive: true, force: true });
  };
  // dropbear says "Not backgrounding" once it listens; a busy machine can take long.
  const deadline = Date.now() + 90_000;
  while (!standIn.log('dropbear.log').includes('Not backgrounding')) {
    if (exited || Date.now() > deadline) {
      const why = standIn.log('dropbear.log');
      await standIn.stop();
      throw new Error(`the router stand-in did not start: ${why}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return standIn;
}
