// A few lines of W3C WebDriver over HTTP, enough to drive our own executable through
// WebKitWebDriver. Loopback only.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts WebKitWebDriver on a free loopback port and waits until it answers.
export async function startDriver({ env = process.env } = {}) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    if (proc.exitCode !== null || proc.signalCode !== null) throw new Error(`WebKitWebDriver ended: ${stderr}`);
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) break;
    } catch {
      /* not listening yet */
    }
    await sleep(50);
  }
  return {
    base,
    pid: proc.pid,
    stderr: () => stderr,
    async stop() {
      // A driver that died from a signal has signalCode set and exitCode null; its exit
      // event has already fired, so waiting for it would hang.
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      proc.kill('SIGTERM');
      await new Promise((r) => proc.once('exit', r));
    },
  };
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await res.json();
  if (!res.ok || (data.value && data.value.error)) {
    const v = data.value || {};
    throw new Error(`${method} ${path}: ${v.error || res.status}: ${v.message || ''}`);
  }
  return data.value;
}

export async function createSession(driver, { binary, args = [] }) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  });
  const root = `/session/${value.sessionId}`;
  const s = (method, path, body) => call(driver.base, method, root + path, body);
  return {
    id: value.sessionId,
    title: () => s('GET', '/title'),
    url: () => s('GET', '/url'),
    rect: () => s('GET', '/window/rect'),
    handles: () => s('GET', '/window/handles'),
    find: (css) => s('POST', '/element', { using: 'css selector', value: css }),
    click: (element) => s('POST', `/element/${Object.values(element)[0]}/click`, {}),
    // Runs `script` as a function body with `args`; its return value is answered.
    exec: (script, args = []) => s('POST', '/execute/sync', { script, args }),
    // The last argument the script receives is the callback that answers.
    execAsync: (script, args = []) => s('POST', '/execute/async', { script, args }),
    setTimeouts: (t) => s('POST', '/timeouts', t),
    // Ending the session closes our window, and with it the application; the driver may
    // then report the window gone, which is the expected end.
    close: () => call(driver.base, 'DELETE', root).catch(() => {}),
  };
}

// Polls `probe` until it answers something truthy, or fails after `ms`.
export async function waitFor(probe, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function parentOf(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// `root` and every process below it (a window's web and network processes included).
export function processTree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parent.set(Number(name), parentOf(name));
    } catch {
      /* gone meanwhile */
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of parent) if (ppid === out[i]) out.push(pid);
  return out;
}

export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// Processes started with HOME=`home`, wherever they were reparented to.
function usersOf(home) {
  const mark = Buffer.from(`HOME=${home}\0`);
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/environ`).includes(mark) && isRunning(name)) out.push(Number(name));
    } catch {
      /* gone meanwhile, or not ours to read */
    }
  }
  return out;
}

// Waits until no process of a run's own home is left: a web process may outlive its window
// (reparented, still writing its caches) for a moment.
export async function waitHomeUnused(home, ms = 10000) {
  const end = Date.now() + ms;
  while (usersOf(home).length > 0 && Date.now() < end) await sleep(50);
}

// The environment of an application run whose web storage and desktop settings live in a
// home of the run's own.
export function homeEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
}

// Removes a run's home once no process of the run still holds files in it.
export async function removeHome(home) {
  await waitHomeUnused(home);
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
