// The native side, headless, for page tests that drive real native code: the built
// qb-invoke (QB_INVOKE names it) runs one command the way the window would, serves the
// local web-hook receiver, or (`serveNative`) keeps one process that answers calls the way
// the shell's bridge does, with the receiver's events on the same stream. Every process started here is remembered and ended by its pid in
// `stopNativeProcesses()`, which a test file calls from its afterAll.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';

import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';

export const QB_INVOKE = process.env.QB_INVOKE ?? '';

const started = new Set<ChildProcess>();

function start(args: string[], stdin: 'ignore' | 'pipe' = 'ignore'): ChildProcess {
  if (!QB_INVOKE) throw new Error('QB_INVOKE must name the built qb-invoke');
  const child = spawn(QB_INVOKE, args, { stdio: [stdin, 'pipe', 'pipe'] });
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

type Where = { host?: string; port?: number };

/** Reads the receiver's "listening on HOST:PORT" off `child`'s standard error into `receiver`. */
function whenListening(child: ChildProcess, host: string, receiver: { port: number; url: string }): Promise<number> {
  const listening = new RegExp(`listening on ${host.replace(/\./g, '\\.')}:(\\d+)`);
  return new Promise<number>((resolve, reject) => {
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
}

/**
 * The real web-hook receiver (qb-invoke --webhooks) on `host`, on a free port unless one
 * is given; each event it emits is handed to `onEvent` as the shell would deliver it.
 * `child` is there at once, so a test's clean-up ends it even when start-up failed.
 */
export function startWebhookReceiver(
  onEvent: (event: string, payload: unknown) => void,
  { host = '127.0.0.1', port = 0 }: Where = {},
): WebhookReceiver {
  const child = start(['--webhooks', `${host}:${port}`]);
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const { event, payload } = JSON.parse(line) as { event: string; payload: unknown };
    onEvent(event, payload);
  });
  const receiver = { child, port: 0, url: '' } as WebhookReceiver;
  receiver.ready = whenListening(child, host, receiver);
  return receiver;
}

export interface NativeServer {
  child: ChildProcess;
  /** Runs one command in the serving process: its result, or a rejection with its sentence (a string). */
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The receiver's port and address, when started with `webhooks` (once `ready` has settled). */
  port: number;
  url: string;
  /** Settles once the process serves (with the receiver listening, when asked for one). */
  ready: Promise<void>;
  /** Ends the input, so the calls still running are answered and the process ends (by its pid after `ms`). */
  stop(ms?: number): Promise<void>;
}

/**
 * One qb-invoke --serve process: calls go in as lines {id, cmd, args}, answers {id, ok} or
 * {id, err} and events {event, payload} come out, each event handed to `onEvent`. With
 * `webhooks` it also runs the web-hook receiver (a free port of 127.0.0.1 unless told);
 * `args` come first on its command line (such as `--os-release URL`).
 */
export function serveNative(
  onEvent: (event: string, payload: unknown) => void = () => {},
  { webhooks, args = [] }: { webhooks?: Where; args?: string[] } = {},
): NativeServer {
  const host = webhooks?.host ?? '127.0.0.1';
  const child = start([...args, ...(webhooks ? ['--webhooks', `${host}:${webhooks.port ?? 0}`] : []), '--serve'], 'pipe');
  child.stdin!.on('error', () => {}); // a process that ended: its calls are rejected below
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let nextId = 1;
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const msg = JSON.parse(line) as { id?: number; ok?: unknown; err?: string; event?: string; payload?: unknown };
    if (msg.event !== undefined) {
      onEvent(msg.event, msg.payload);
      return;
    }
    const waiting = pending.get(msg.id as number);
    if (!waiting) return;
    pending.delete(msg.id as number);
    if ('err' in msg) waiting.reject(msg.err);
    else waiting.resolve(msg.ok);
  });
  child.on('exit', (code) => {
    for (const w of pending.values()) w.reject(`qb-invoke --serve ended (${code})`);
    pending.clear();
  });
  const server = {
    child,
    port: 0,
    url: '',
    call(command: string, args: Record<string, unknown> = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        if (child.exitCode !== null || child.signalCode !== null) {
          reject('qb-invoke --serve has ended');
          return;
        }
        pending.set(id, { resolve, reject });
        child.stdin!.write(`${JSON.stringify({ id, cmd: command, args })}\n`);
      });
    },
    stop: (ms = 5000) => endChild(child, ms, () => void child.stdin!.end()),
  } as NativeServer;
  server.ready = webhooks ? whenListening(child, host, server).then(() => {}) : Promise.resolve();
  return server;
}

/** Ends `child` and waits for its exit: `begin` (SIGTERM unless given), then SIGKILL after `ms`. */
function endChild(child: ChildProcess, ms: number, begin: () => void = () => void child.kill('SIGTERM')): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) {
    started.delete(child);
    return Promise.resolve();
  }
  return new Promise<void>((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    begin();
  });
}

/** Ends every process started here by its pid (SIGTERM, then SIGKILL after `ms`) and waits for each to exit. */
export async function stopNativeProcesses(ms = 5000): Promise<void> {
  await Promise.all([...started].map((child) => endChild(child, ms)));
}
