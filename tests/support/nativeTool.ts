// The native side, headless, for page tests that drive real native code: the built
// qb-invoke (QB_INVOKE names it) runs one command the way the window would, and serves the
// local web-hook receiver. Every process started here is remembered and ended by its pid in
// `stopNativeProcesses()`, which a test file calls from its afterAll.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';

import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';

export const QB_INVOKE = process.env.QB_INVOKE ?? '';

const started = new Set<ChildProcess>();

function start(args: string[]): ChildProcess {
  if (!QB_INVOKE) throw new Error('QB_INVOKE must name the built qb-invoke');
  const child = spawn(QB_INVOKE, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}

/** Runs one native command; resolves with its JSON result, rejects with its sentence (a string, as the shell rejects). */
export function runNative(command: string, args: Record<string, unknown>): Promise<unknown> {
  return new Promise((resolve, reject) => {
    let child: ChildProcess;
    try {
      child = start([command, JSON.stringify(args)]);
    } catch (e) {
      reject(e);
      return;
    }
    let out = '';
    let err = '';
    child.stdout!.setEncoding('utf8').on('data', (c: string) => (out += c));
    child.stderr!.setEncoding('utf8').on('data', (c: string) => (err += c));
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code === 0) resolve(JSON.parse(out.trim().split('\n').at(-1) ?? 'null'));
      else reject((out || err).trim());
    });
  });
}

/** A fake shell IPC whose `commands` run the real native commands through qb-invoke. */
export function nativeIpc(...commands: string[]): FakeShellIpc {
  const ipc = new FakeShellIpc();
  for (const c of commands) ipc.handle(c, (args) => runNative(c, args));
  return ipc;
}

export interface WebhookReceiver {
  child: ChildProcess;
  /** The port it listens on (known once `ready` has settled). */
  port: number;
  /** "http://127.0.0.1:PORT" (known once `ready` has settled). */
  url: string;
  /** Settles with the port once the receiver says it listens; rejects when it ends first or stays silent for 10 s. */
  ready: Promise<number>;
}

/**
 * The real web-hook receiver (qb-invoke --webhooks) on `host`, on a free port unless one
 * is given; each event it emits is handed to `onEvent` as the shell would deliver it.
 * `child` is there at once, so a test's clean-up ends it even when start-up failed.
 */
export function startWebhookReceiver(
  onEvent: (event: string, payload: unknown) => void,
  { host = '127.0.0.1', port = 0 }: { host?: string; port?: number } = {},
): WebhookReceiver {
  const child = start(['--webhooks', `${host}:${port}`]);
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const { event, payload } = JSON.parse(line) as { event: string; payload: unknown };
    onEvent(event, payload);
  });
  const listening = new RegExp(`listening on ${host.replace(/\./g, '\\.')}:(\\d+)`);
  const ready = new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the receiver did not start')), 10_000);
    createInterface({ input: child.stderr! }).on('line', (line) => {
      const m = listening.exec(line);
      if (m) {
        clearTimeout(timer);
        receiver.port = Number(m[1]);
        receiver.url = `http://${host}:${receiver.port}`;
        resolve(receiver.port);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the receiver ended (${code})`));
    });
  });
  const receiver: WebhookReceiver = { child, port: 0, url: '', ready };
  return receiver;
}

/** Ends every process started here by its pid (SIGTERM, then SIGKILL after `ms`) and waits for each to exit. */
export async function stopNativeProcesses(ms = 5000): Promise<void> {
  await Promise.all(
    [...started].map(
      (child) =>
        new Promise<void>((resolve) => {
          if (child.exitCode !== null || child.signalCode !== null) {
            started.delete(child);
            resolve();
            return;
          }
          const timer = setTimeout(() => child.kill('SIGKILL'), ms);
          child.once('exit', () => {
            clearTimeout(timer);
            resolve();
          });
          child.kill('SIGTERM');
        }),
    ),
  );
}
