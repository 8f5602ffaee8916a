// A few lines of W3C WebDriver over HTTP, enough to drive our own executable through
// WebKitWebDriver. Loopback only.
import { spawn } from 'node:child_process';
import {
  chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

/** The bound of a wait on a condition, as tests/limits.ts names it for the TypeScript tests. */
export const WAIT_LIMIT_MS = 120_000;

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
// `args` go to the driver as well (`--target=ip:port` makes it attach to a browser already
// running instead of starting one).
export async function startDriver({ env = process.env, args = [] } = {}) {
  const port = await freePort();
  const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1', ...args], {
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
    // Ends the driver by its pid: SIGTERM, then SIGKILL when it is still there after `ms`.
    // Its stderr pipe is let go as well: a process it started may still hold the other end,
    // and an open pipe would keep this Node process from ever ending.
    async stop(ms = 5000) {
      await endProcess(proc, ms);
      proc.stderr.destroy();
    },
  };
}

// Ends a child process of ours by its pid and waits for its exit: SIGTERM, then SIGKILL
// once `ms` have passed. A child that already ended (exit code or signal set; its exit
// event has fired) is left as it is.
async function endProcess(proc, ms) {
  const ended = () => proc.exitCode !== null || proc.signalCode !== null;
  if (ended()) return;
  const exited = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), ms);
  await exited;
  clearTimeout(timer);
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
    // The window as drawn, a PNG in Base64.
    screenshot: () => s('GET', '/screenshot'),
    // Closes the current window and answers the handles of the windows left.
    closeWindow: () => s('DELETE', '/window'),
    // Ending the session closes our window, and with it the application; the driver may
    // then report the window gone, which is the expected end.
    close: () => call(driver.base, 'DELETE', root).catch(() => {}),
  };
}

// Starts the application's window for a test: WebKitWebDriver with a home of the run's own
// (`home`, with `env` on top), a session on `binary` in automation mode, scripts allowed
// `scriptMs`, and the wait (up to `pageMs`; both by default the bound of a wait on a condition
// in tests/limits.ts) for the page to load and, unless `bridge` is
// false, for its bridge to the native side; then `ready(session)`, a test's own first steps.
// Answers { driver, session }. When a step fails, what was started is ended before the error
// is thrown, so a test's clean-up only ever meets a window that came up.
export async function openWindow({ binary, home, env = {}, scriptMs = WAIT_LIMIT_MS, pageMs = WAIT_LIMIT_MS, bridge = true, ready }) {
  let driver;
  let session;
  try {
    driver = await startDriver({ env: { ...homeEnv(home), ...env } });
    session = await createSession(driver, { binary, args: ['--automation'] });
    await session.setTimeouts({ script: scriptMs });
    const loaded = bridge ? 'return document.readyState === "complete" && !!window.__QB_IPC__' : 'return document.readyState === "complete"';
    await waitFor(() => session.exec(loaded), pageMs, 'the page');
    await ready?.(session);
    return { driver, session };
  } catch (e) {
    await endRun({ driver, session, binary });
    throw e;
  }
}

// Polls `probe` until it answers something truthy, or fails after `ms` (by default a bound a
// loaded machine does not reach: the suite's time limit is the clock).
export async function waitFor(probe, ms = WAIT_LIMIT_MS, what = 'condition') {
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

// The application a driver started: the process below the driver running `binary`.
export function applicationPid(driver, binary) {
  const exe = realpathSync(binary);
  for (const pid of processTree(driver.pid).slice(1)) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === exe) return pid;
    } catch {
      /* gone meanwhile, or not ours to read */
    }
  }
  return null;
}

// Waits up to `ms` for process `pid` to end by itself; answers whether it did. One that has
// not is killed by its pid (SIGKILL), so no run leaves an application behind.
export async function awaitEnd(pid, ms = 5000) {
  const end = Date.now() + ms;
  while (isRunning(pid)) {
    if (Date.now() > end) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* ended meanwhile */
      }
      const killed = Date.now() + 2000;
      while (isRunning(pid) && Date.now() < killed) await sleep(20);
      return false;
    }
    await sleep(50);
  }
  return true;
}

// Ends a window run in order: the session closes the window, the application's own process
// is waited for (killed by its pid after `ms`), then the driver is stopped. Stopping the
// driver first would orphan an application still closing. Answers whether the application
// ended by itself.
export async function endRun({ driver, session, binary, ms = 5000 }) {
  const pid = driver && binary ? applicationPid(driver, binary) : null;
  await session?.close();
  const ended = pid === null ? true : await awaitEnd(pid, ms);
  await driver?.stop();
  return ended;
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

// The desktop's "default browser" for a run's home only records what it was asked to open,
// so links handed to shell open are seen by the test and nothing is launched.
export function installRecordingHandler(root) {
  const apps = join(root, 'data', 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(root, 'config'), { recursive: true });
  const script = join(root, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(root, 'opened.txt')}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(join(apps, 'qb-e2e-record.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record\nNoDisplay=true\nExec=${script} %u\nMimeType=${schemes.join(';')};\n`);
  writeFileSync(join(root, 'config', 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=qb-e2e-record.desktop`).join('\n')}\n`);
}

// What the recording handler of `root` was asked to open, in order.
export function recordedOpens(root) {
  const file = join(root, 'opened.txt');
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}
