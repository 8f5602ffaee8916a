// What the browser tests share: the settings tests/run.d/50-browser.sh hands them, the
// fake cloud and the static server for the built page on 127.0.0.1, browsers with storage of
// their own (contexts of one headless Chromium per file), the sign-in form, a member's vessel
// in the fake cloud, and the identity emulator's admin calls for making accounts.

import { readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeEach, expect, type TestContext } from 'vitest';

import { startFakeCloud, type FakeCloud } from '../fakes/cloud';
import { addVerifyRoutes, type VerifyOutbox } from '../fakes/cloud/verifyRoutes';
import { WAIT_LIMIT_MS } from '../limits';

export const pageDir = process.env.QB_BROWSER_PAGE ?? '';
/** The page as the online app ships it (built for a browser, which cannot reach the vessel network). */
export const webBuildPageDir = process.env.QB_BROWSER_WEB_BUILD_PAGE ?? '';
export const cloudPort = Number(process.env.QB_BROWSER_CLOUD_PORT ?? '0');
/** The fixed port of the online app's address the page was built with (VITE_QB_WEB_APP_URL). */
export const webAppPort = Number(process.env.QB_BROWSER_WEB_APP_PORT ?? '0');
export const emulator = process.env.QB_AUTH_EMULATOR ?? '';
export const PROJECT = 'demo-quaybright';
export const PASSWORD = 'harbour-light-7';

/** Whether the suite's script set everything up (otherwise the browser tests are skipped). */
export const browserReady = pageDir !== '' && cloudPort > 0 && emulator !== '';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
};

/** Serves the built page from 127.0.0.1 (on `port`, or any free one); anything outside its folder is a 404. */
export function servePage(root: string, port = 0): Promise<Site> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root + sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) =>
    server.listen(port, '127.0.0.1', () => {
      const address = server.address() as { port: number };
      resolve({ server, url: `http://127.0.0.1:${address.port}/` });
    }),
  );
}

export interface OpenBrowser {
  context: BrowserContext;
  page: Page;
  /** Uncaught exceptions of the page, in order. */
  pageErrors: string[];
  /** The page's console errors and failed requests, newest last (a few dozen kept). */
  trouble: string[];
  /** Closes the browser and what it stored. */
  close(): Promise<void>;
}

/**
 * WebGL without a GPU: ANGLE on SwiftShader, asked for by name, so a machine with no GPU (or
 * one on Chromium's block list) still renders maps the same way.
 */
export const SOFTWARE_WEBGL_ARGS: readonly string[] = Object.freeze([
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--ignore-gpu-blocklist',
]);

/**
 * The file's headless Chromium processes, one for each set of extra switches, started when
 * first asked for and ended with the file (`endEngines`): every browser a test opens is a
 * context of its own in one of them, with storage of its own.
 */
const engines = new Map<string, Promise<Browser>>();

function engine(extraArgs: readonly string[]): Promise<Browser> {
  const key = extraArgs.join(' ');
  let started = engines.get(key);
  if (!started) {
    started = chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        ...extraArgs,
      ],
    });
    engines.set(key, started);
  }
  return started;
}

async function endEngines(): Promise<void> {
  const started = [...engines.values()];
  engines.clear();
  for (const browser of await Promise.allSettled(started)) {
    if (browser.status === 'fulfilled') await browser.value.close();
  }
}

/** A browser with nothing stored from an earlier test: a new context of the file's Chromium. */
async function launchBrowser(extraArgs: readonly string[] = []): Promise<OpenBrowser> {
  const context = await (await engine(extraArgs)).newContext();
  const page = await context.newPage();
  context.setDefaultTimeout(WAIT_LIMIT_MS);
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const trouble: string[] = [];
  const note = (line: string) => {
    trouble.push(`${new Date().toISOString().slice(11, 23)} ${line}`);
    if (trouble.length > 40) trouble.shift();
  };
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') note(`console ${m.type()}: ${m.text()}`);
  });
  page.on('requestfailed', (r) => note(`request failed: ${r.method()} ${r.url()} (${r.failure()?.errorText ?? 'no reason'})`));
  return {
    context,
    page,
    pageErrors,
    trouble,
    close: () => context.close(),
  };
}

/** What a page showed when its test failed: its address, visible text and recent trouble. */
async function describePage(browser: OpenBrowser, testName: string): Promise<void> {
  const { page } = browser;
  const text = await Promise.race([
    page.evaluate(() => document.body?.innerText ?? '(no body)').catch((e: unknown) => `(the page did not answer: ${String(e)})`),
    new Promise<string>((done) => setTimeout(() => done('(the page did not answer within 15 s)'), 15_000)),
  ]);
  const lines = [
    `--- the page when "${testName}" failed: ${page.url()}`,
    text.replace(/\n{2,}/g, '\n').slice(0, 3_000),
    ...browser.pageErrors.map((e) => `uncaught: ${e}`),
    ...browser.trouble,
    '---',
  ];
  console.error(lines.join('\n'));
}

/**
 * Closes a browser and checks that its page threw no uncaught exception on the way,
 * whatever the screens showed.
 */
async function closeBrowserChecked(browser: OpenBrowser): Promise<void> {
  const errors = browser.pageErrors;
  await browser.close();
  expect(errors).toEqual([]);
}

/**
 * The browsers a file opens, closed together: after each test for files whose tests open
 * their own, or at the file's end for files whose tests go on in the same browsers.
 */
export class Browsers {
  private open: OpenBrowser[] = [];
  private test: TestContext['task'] | null = null;

  /** Made while the file's tests are collected; the file's Chromium ends after its last hook. */
  constructor() {
    beforeEach((context) => {
      this.test = context.task;
    });
    afterAll(endEngines);
  }

  /** A browser on storage of its own, closed by the next `closeAll`. */
  async launch(extraArgs: readonly string[] = []): Promise<OpenBrowser> {
    const browser = await launchBrowser(extraArgs);
    this.open.push(browser);
    return browser;
  }

  /**
   * Closes every browser still open, each checked for uncaught page exceptions. After a
   * failed test each page first says what it showed, for a reader of the run's output.
   */
  async closeAll(): Promise<void> {
    if (this.test?.result?.state === 'fail') {
      for (const browser of this.open) await describePage(browser, this.test.name);
    }
    for (const browser of this.open.splice(0)) await closeBrowserChecked(browser);
  }
}

/** Fills the sign-in form with an address and password and presses Sign In. */
export async function signIn(page: Page, email: string, password = PASSWORD): Promise<void> {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Sign In', exact: true }).click();
}

/** The page's static server and its address. */
export interface Site {
  server: Server;
  url: string;
}

export interface Peers {
  cloud: FakeCloud;
  site: Site;
  /** The account mails the fake cloud sent (with `accountMail`), else null. */
  outbox: VerifyOutbox | null;
}

/**
 * A file's start: the emulator's accounts cleared, the fake cloud on the port the page was
 * built for (with its account-mail routes when `accountMail`), and the page's static server
 * (on `sitePort`, or any free one).
 */
export async function startPeers({ accountMail = false, sitePort = 0 }: { accountMail?: boolean; sitePort?: number } = {}): Promise<Peers> {
  await clearEmulatorAccounts();
  const cloud = await startFakeCloud({ port: cloudPort, projectId: PROJECT });
  const outbox = accountMail ? addVerifyRoutes(cloud, { emulatorUrl: emulator, projectId: PROJECT }) : null;
  const site = await servePage(pageDir, sitePort);
  return { cloud, site, outbox };
}

/**
 * A vessel of one co-owner, `uid` with the address `email`, named `name`, and that
 * account's choice of it as its active vessel; `vessel` and `user` add fields to the two
 * documents.
 */
export function seedVessel(
  cloud: FakeCloud,
  { vid, uid, email, name, vessel = {}, user = {} }: { vid: string; uid: string; email: string; name: string; vessel?: Record<string, unknown>; user?: Record<string, unknown> },
): void {
  cloud.setDoc(`vehicles/${vid}`, {
    owner: uid,
    allowedUsers: [uid],
    members: { [uid]: { role: 'coowner', email } },
    lt_vessel_name: name,
    lt_vehicle_type: 'boat',
    configRev: 1,
    ...vessel,
  });
  cloud.setDoc(`users/${uid}`, { activeVehicleId: vid, ...user });
}

/** A file's end: the fake cloud and the page's static server stop. */
export async function stopPeers(
  cloud: { close(): Promise<void> } | undefined,
  site: Site | undefined,
): Promise<void> {
  await cloud?.close();
  await new Promise((r) => site?.server.close(r));
}

async function emulatorCall(path: string, body: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(`${emulator}/identitytoolkit.googleapis.com/v1/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer owner' },
    body: JSON.stringify(body),
  });
  const json = (await res.json()) as Record<string, unknown>;
  if (!res.ok) throw new Error(`emulator ${path}: ${JSON.stringify(json)}`);
  return json;
}

/** A password account whose address is already confirmed; answers its uid. */
export async function createAccount(email: string, password = PASSWORD): Promise<string> {
  const made = await emulatorCall('accounts:signUp?key=emulator', { email, password, returnSecureToken: true });
  const uid = String(made.localId);
  await emulatorCall(`projects/${PROJECT}/accounts:update`, { localId: uid, emailVerified: true });
  return uid;
}

/** The emulator's record of an account (its admin lookup). */
export async function emulatorAccount(uid: string): Promise<Record<string, unknown>> {
  const found = await emulatorCall(`projects/${PROJECT}/accounts:lookup`, { localId: [uid] });
  const users = found.users as Record<string, unknown>[] | undefined;
  if (!users?.[0]) throw new Error(`no emulator account ${uid}`);
  return users[0];
}

/** Removes every account from the emulator's project. */
async function clearEmulatorAccounts(): Promise<void> {
  const cleared = await fetch(`${emulator}/emulator/v1/projects/${PROJECT}/accounts`, { method: 'DELETE' });
  if (!cleared.ok) throw new Error(`the emulator's accounts were not cleared (${cleared.status})`);
}

/** The width and height in a JPEG's first start-of-frame segment. */
export function jpegSize(bytes: Buffer): { width: number; height: number } | null {
  let i = 2;
  while (i + 9 < bytes.length) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7) };
    i += 2 + length;
  }
  return null;
}
