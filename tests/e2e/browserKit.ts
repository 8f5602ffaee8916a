// What the browser tests share: the settings tests/run.d/50-browser.sh hands them, the
// static server for the built page on 127.0.0.1, a fresh headless Chromium profile per
// test, and the identity emulator's admin calls for making accounts.

import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';

import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { expect } from 'vitest';

export const pageDir = process.env.QB_BROWSER_PAGE ?? '';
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
export function servePage(root: string, port = 0): Promise<{ server: Server; url: string }> {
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
  /** Closes the browser and removes its profile. */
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

/** Headless Chromium on a new profile (nothing stored from an earlier test). */
export async function launchBrowser(extraArgs: readonly string[] = []): Promise<OpenBrowser> {
  const profile = mkdtempSync(join(tmpdir(), 'qb-browser-'));
  const context = await chromium.launchPersistentContext(profile, {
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
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(20_000);
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  return {
    context,
    page,
    pageErrors,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A test's end: closes its browser, when it opened one, and checks that the page threw no
 * uncaught exception on the way, whatever the screens showed.
 */
export async function closeBrowserChecked(browser: OpenBrowser | null): Promise<void> {
  const errors = browser?.pageErrors ?? [];
  await browser?.close();
  expect(errors).toEqual([]);
}

/** A file's end: the fake cloud and the page's static server stop. */
export async function stopPeers(
  cloud: { close(): Promise<void> } | undefined,
  site: { server: Server } | undefined,
): Promise<void> {
  await cloud?.close();
  await new Promise((r) => site?.server.close(r));
}

export async function emulatorCall(path: string, body: unknown): Promise<Record<string, unknown>> {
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
export async function clearEmulatorAccounts(): Promise<void> {
  const cleared = await fetch(`${emulator}/emulator/v1/projects/${PROJECT}/accounts`, { method: 'DELETE' });
  if (!cleared.ok) throw new Error(`the emulator's accounts were not cleared (${cleared.status})`);
}
