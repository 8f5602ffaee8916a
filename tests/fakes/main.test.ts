// Each fake run on its own through its main.ts, as native tests and `./dev run` start them:
// it prints one JSON line {"url", "port"} once it listens, answers there, and ends on
// SIGTERM. The gateway's control channel is checked over a real exchange.
import { spawn, type ChildProcess } from 'node:child_process';
import { connect } from 'node:net';
import { createInterface, type Interface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

import { WAIT_LIMIT_MS } from '../limits';
import { makeEmulatorStyleToken } from './cloud/tokens';

const TOP = fileURLToPath(new URL('../..', import.meta.url));
const LOADER = `file://${TOP}node_modules/tsx/dist/loader.mjs`;

let child: ChildProcess | null = null;
let lines: Interface | null = null;
const queued: string[] = [];
const waiting: ((line: string) => void)[] = [];

// A fake that says nothing fails the test within the wait bound; a slow machine alone does not.
function nextLine(ms = WAIT_LIMIT_MS): Promise<string> {
  const ready = queued.shift();
  if (ready !== undefined) return Promise.resolve(ready);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no line from the fake')), ms);
    waiting.push((line) => {
      clearTimeout(timer);
      resolve(line);
    });
  });
}

async function startMain(main: string, args: string[]): Promise<{ url: string; port: number }> {
  child = spawn(process.execPath, ['--import', LOADER, `${TOP}${main}`, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  lines = createInterface({ input: child.stdout! });
  lines.on('line', (line) => {
    const w = waiting.shift();
    if (w) w(line);
    else queued.push(line);
  });
  return JSON.parse(await nextLine()) as { url: string; port: number };
}

async function control(msg: unknown): Promise<Record<string, unknown>> {
  child!.stdin!.write(`${JSON.stringify(msg)}\n`);
  return JSON.parse(await nextLine()) as Record<string, unknown>;
}

afterEach(async () => {
  const c = child;
  child = null;
  lines?.close();
  queued.length = 0;
  waiting.length = 0;
  if (!c || c.exitCode !== null || c.signalCode !== null) return;
  const exited = new Promise((r) => c.once('exit', r));
  c.kill('SIGTERM');
  const timer = setTimeout(() => c.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
});

function rawExchange(port: number, request: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const s = connect(port, '127.0.0.1');
    let got = '';
    s.setEncoding('latin1');
    s.on('data', (c: string) => (got += c));
    s.on('end', () => resolve(got));
    s.on('error', reject);
    s.write(request);
  });
}

describe('a fake run through its main.ts', () => {
  it.each([
    {
      main: 'tests/fakes/cloud/main.ts',
      args: [],
      ask: (url: string) => fetch(`${url}/api/read`, { method: 'POST', body: '{"get":"users/mona"}' }),
      status: 401,
      says: 'unauthenticated',
    },
    {
      main: 'tests/fakes/shelly/main.ts',
      args: ['--id', 'shellyflood-x1'],
      ask: (url: string) => fetch(`${url}/rpc`, { method: 'POST', body: '{"id":1,"method":"Shelly.GetDeviceInfo"}' }),
      status: 200,
      says: 'shellyflood-x1',
    },
  ])('$main says where it listens, answers there and ends on SIGTERM', async ({ main, args, ask, status, says }) => {
    const { url, port } = await startMain(main, ['--port', '0', ...args]);
    expect(port).toBeGreaterThan(0);
    expect(url).toBe(`http://127.0.0.1:${port}`);
    const res = await ask(url);
    expect(res.status).toBe(status);
    expect(await res.text()).toContain(says);
    const exited = new Promise((r) => child!.once('exit', (code) => r(code)));
    child!.kill('SIGTERM');
    expect(await exited).toBe(0);
  });

  it('the cloud given the identity emulator sends verification codes and lists them', async () => {
    // Starting a code needs no emulator call; the address only has to be a loopback one.
    const { url } = await startMain('tests/fakes/cloud/main.ts', ['--port', '0', '--emulator', 'http://127.0.0.1:9']);
    const token = makeEmulatorStyleToken('nina', { email: 'nina@example.com' });
    const res = await fetch(`${url}/api/verify/start`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: '{"channel":"email"}',
    });
    expect(await res.json()).toEqual({ ok: true, sentTo: 'nina@example.com' });
    const { codes } = (await (await fetch(`${url}/__fake/verify/codes`)).json()) as { codes: { to: string; code: string }[] };
    expect(codes).toEqual([expect.objectContaining({ channel: 'email', to: 'nina@example.com', code: expect.stringMatching(/^\d{6}$/) })]);
  });

  it('the gateway answers its commands, sends a given reply as is, and lists what it received', async () => {
    const { url, port } = await startMain('tests/fakes/linktap/main.ts', ['--host-range', '127.0.0.1-127.0.0.1', '--port', '0', '--gw-id', 'GW-7', '--valve', 'V-1=Deck']);
    expect(url).toBe(`http://127.0.0.1:${port}`);
    const post = (body: string) =>
      `POST /api.shtml HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

    const listed = await rawExchange(port, post('{"cmd":16}'));
    expect(JSON.parse(listed.slice(listed.indexOf('\r\n\r\n') + 4))).toMatchObject({ gw_id: 'GW-7', end_dev: ['V-1'], dev_name: ['Deck'], ret: 0 });

    expect(await control({ fail: { replyHex: Buffer.from('HTTP/1.0 200 OK\n\n\xff', 'latin1').toString('hex'), times: 'always' } })).toEqual({ ok: true });
    for (const body of ['{"cmd":3}', '']) expect(await rawExchange(port, post(body))).toBe('HTTP/1.0 200 OK\n\n\xff');

    expect(await control({ requests: true })).toEqual({ requests: [post('{"cmd":16}'), post('{"cmd":3}'), post('')] });
    expect(await control({ commands: true })).toEqual({ commands: [{ cmd: 16 }, { cmd: 3 }] });
    expect(await control({ nonsense: 1 })).toEqual({ error: 'unknown control line' });
  });
});
