// What the real-window flood tests share: stand-ins run as children of the test (the fake hub
// among them), the vessel's gateway put into its cloud document, the sign-in with an address
// and password, the window started and signed in up to the valve card, the notifications
// recorded, the page's siren and flood-event counters, and the flood layer (overlay, banner,
// status chip) as the window shows it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, readlinkSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { openWindow, processTree, WAIT_LIMIT_MS, waitFor } from './webdriver.mjs';

const TSX = join(process.cwd(), 'node_modules', '.bin', 'tsx');

/** A stand-in run as a child of this test: its first stdout line is {"url", "port"}. */
export function startStandIn(what, args) {
  const child = spawn(TSX, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const out = createInterface({ input: child.stdout });
  const err = createInterface({ input: child.stderr });
  const errLines = [];
  err.on('line', (l) => errLines.push(l));
  const waiting = [];
  out.on('line', (l) => waiting.shift()?.(l));
  const nextLine = (ms = WAIT_LIMIT_MS) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${what} said nothing within ${ms / 1000} s: ${errLines.join('\n')}`)), ms);
      waiting.push((l) => {
        clearTimeout(timer);
        resolve(l);
      });
    });
  const ready = nextLine().then((l) => JSON.parse(l));
  return {
    child,
    ready,
    errLines,
    /** One control line in, its JSON answer out (the gateway's channel). */
    async ask(msg) {
      const line = nextLine();
      child.stdin.write(`${JSON.stringify(msg)}\n`);
      return JSON.parse(await line);
    },
    /** Ends it by its pid and waits for its exit. */
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(timer);
    },
  };
}

/** The fake hub on 127.0.0.1:8722, "Harbour Light hub" of the vessel `vid`, with its valve `valve`. */
export function startFakeHub({ vid, memberKey, valve }) {
  return startStandIn('the fake hub', [
    'tests/fakes/hub/main.ts', '--port', '8722', '--vid', vid, '--name', 'Harbour Light hub', '--member-key', memberKey, '--valve', valve,
  ]);
}

/** How often the fake hub `hub` has closed the valve `valve` through the LAN door. */
export const hubCloses = (hub, valve) => hub.errLines.filter((l) => l === `fake hub: valve ${valve} close (through the LAN door)`).length;

/**
 * The vessel's LinkTap gateway (`ip`, `id`) in its document in the fake cloud at `cloud`, as
 * the LinkTap set-up stores it in the vessel's configuration.
 */
export async function putGatewayConfig(cloud, vid, { ip, id }) {
  const { doc } = await (await fetch(`${cloud}/__fake/doc?path=vehicles/${vid}`)).json();
  assert.ok(doc, 'the demo vessel is seeded');
  const put = await fetch(`${cloud}/__fake/doc`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: `vehicles/${vid}`, data: { ...doc, lt_gateway_ip: ip, lt_gateway_id: id } }),
  });
  assert.equal(put.status, 200);
}

/** How many CRITICAL notifications the recorder has written to `log` so far. */
export const criticalNotes = (log) =>
  existsSync(log)
    ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((n) => n.summary === 'CRITICAL').length
    : 0;

/** Signs in through the start screen's form with an address and a password. */
export async function signInWithPassword(session, email, password) {
  await waitFor(() => session.exec(`return !!document.querySelector('form input[name="password"]')`), WAIT_LIMIT_MS, 'the sign-in form');
  await session.exec(
    `const set = (name, value) => {
       const input = document.querySelector('form input[name="' + name + '"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
       input.dispatchEvent(new Event('input', { bubbles: true }));
     };
     set('email', arguments[0]);
     set('password', arguments[1]);`,
    [email, password],
  );
  await waitFor(
    () => session.exec(`const b = document.querySelector('form button[type="submit"]'); return !!b && !b.disabled && b.textContent === 'Sign In'`),
    WAIT_LIMIT_MS,
    'the Sign In button',
  );
  await session.exec(`document.querySelector('form button[type="submit"]').click()`);
}

/**
 * The window of a crew member on the vessel whose web-hook secret is `secret`: started on
 * `home`, signed in with `email` and `password`, up to the valve card with the secret in
 * the page's storage, and the page instrumented (each step within the wait bound).
 * Answers { driver, session }.
 */
export function openValveWindow({ binary, home, email, password, secret }) {
  return openWindow({
    binary,
    home,
    async ready(session) {
      await signInWithPassword(session, email, password);
      await waitFor(
        () => session.exec(`return localStorage.getItem('sh_webhook_secret') === arguments[0] && !!document.querySelector('[data-testid="valve-status"]')`, [secret]),
        WAIT_LIMIT_MS,
        'the valve card and the vessel’s web-hook secret',
      );
      await instrumentPage(session);
    },
  });
}

// What the page plays: every oscillator started, by its wave (the siren is a square wave),
// and every audio context made and closed. And each flood event the receiver hands the page.
// A reloaded page needs it again.
export async function instrumentPage(session) {
  await session.execAsync(`
    const done = arguments[0];
    window.__qbSquareStarts = 0;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      if (this.type === 'square') window.__qbSquareStarts += 1;
      return start.apply(this, args);
    };
    window.__qbFloodEvents = [];
    window.__QB_IPC__.listen('flood-alarm', (e) => window.__qbFloodEvents.push(e.payload)).then(() => done(true));`);
}

export const sirenStarts = (session) => session.exec('return window.__qbSquareStarts');

/** Where the flood overlay, its button and the alarm banner are, and whether each is in the window. */
export function floodLayer(session) {
  return session.exec(`
    const box = (el) => {
      if (!el || el.getClientRects().length === 0) return null;
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right,
               inView: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth };
    };
    const overlay = document.querySelector('[data-testid="flood-overlay"]');
    const chip = document.querySelector('.status-chip');
    return {
      window: [innerWidth, innerHeight],
      overlay: box(overlay),
      button: box(overlay && overlay.querySelector('button')),
      banner: box(document.querySelector('[data-testid="alarm-active-banner"]')),
      bannerText: document.querySelector('[data-testid="alarm-active-banner"]')?.textContent ?? null,
      chip: chip ? { text: chip.textContent, alert: chip.classList.contains('status-alert') } : null,
    };`);
}

/** Acknowledges with one real click on the overlay's button (a covered button fails the click). */
export async function acknowledgeWithOneClick(session) {
  const button = await session.find('[data-testid="flood-overlay"] button');
  await session.click(button);
  let last = null;
  await waitFor(async () => {
    last = await floodLayer(session);
    return last.overlay === null && last.banner === null;
  }, WAIT_LIMIT_MS, 'one click to end the flood and its banner').catch((e) => {
    throw new Error(`${e.message}; the window showed ${JSON.stringify(last)}`);
  });
}

/** Clicks the button in `scope` whose text ends with `label`. */
export async function clickButton(session, scope, label) {
  const clicked = await session.exec(
    `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().endsWith(arguments[1]));
     if (b) b.click();
     return !!b;`,
    [scope, label],
  );
  assert.ok(clicked, `no "${label}" button in ${scope}`);
}

/** The application's web processes (WebKit's own executable for the page). */
export function webProcesses(appPid) {
  return processTree(appPid)
    .slice(1)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebProcess');
      } catch {
        return false;
      }
    });
}
