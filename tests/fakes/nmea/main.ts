// Runs the fake NMEA source on its own:
//   npx tsx tests/fakes/nmea/main.ts [--tcp [PORT] | --unix PATH | --udp-to PORT]
//     [--pace burst|once|lines|flood|silent] [--interval MS] [--quiet-first MS] [--invalid]
// TCP (the default) listens on 127.0.0.1, port 0 unless given. Prints one JSON line
// {"url", "port"} once it listens (or, for UDP, once it sends) and stops on SIGINT or SIGTERM.
// --quiet-first holds each connection silent that long before the pace starts.
// --invalid sends a sentence with bytes that are not UTF-8 instead of the recorded log.
//
// Standard input is a control channel, one JSON line in, one JSON line out:
//   {"pace": "flood", "intervalMs"?: 50}  → {"ok": true}   (for connections made from now on)
//   {"down": true}                        → {"ok": true}   (listener and connections closed)
//   {"up": true}                          → {"ok": true}   (listening again on the same port)
//   {"connections": true}                 → {"accepted": n, "open": n}
//   {"sent": true}                        → {"bytes": n}

import { createInterface } from 'node:readline';

import { INVALID_UTF8, startFakeNmea, type FakeNmea, type NmeaPace } from './fakeNmea';

const argv = process.argv.slice(2);
const has = (name: string) => argv.includes(`--${name}`);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(`--${name}`);
  const next = i >= 0 ? argv[i + 1] : undefined;
  return next !== undefined && !next.startsWith('--') ? next : undefined;
};

function fail(sentence: string): never {
  console.error(sentence);
  process.exit(2);
}

const PACES: NmeaPace[] = ['burst', 'once', 'lines', 'flood', 'silent'];
const pace = (option('pace') ?? 'lines') as NmeaPace;
if (!PACES.includes(pace)) fail(`--pace must be one of ${PACES.join(', ')}`);
const interval = Number(option('interval') ?? '100');
if (!Number.isFinite(interval) || interval < 0) fail('--interval must be a number of milliseconds');
const payload = has('invalid') ? INVALID_UTF8 : undefined;
const quietFirstMs = Number(option('quiet-first') ?? '0');
if (!Number.isFinite(quietFirstMs) || quietFirstMs < 0) fail('--quiet-first must be a number of milliseconds');

let fake: FakeNmea;
if (has('udp-to')) {
  const port = Number(option('udp-to'));
  if (!Number.isInteger(port) || port < 1 || port > 65535) fail('--udp-to must be a port');
  fake = await startFakeNmea({ transport: 'udp', udpPort: port, pace, intervalMs: interval, payload, quietFirstMs });
  console.log(JSON.stringify({ url: `udp://127.0.0.1:${port}`, port }));
} else if (has('unix')) {
  const path = option('unix') ?? fail('--unix needs a path');
  fake = await startFakeNmea({ transport: 'unix', path, pace, intervalMs: interval, payload, quietFirstMs });
  console.log(JSON.stringify({ url: `unix:${path}`, port: 0 }));
} else {
  const port = Number(option('tcp') ?? '0');
  if (!Number.isInteger(port) || port < 0 || port > 65535) fail('--tcp must be a port');
  fake = await startFakeNmea({ transport: 'tcp', port, pace, intervalMs: interval, payload, quietFirstMs });
  console.log(JSON.stringify({ url: `tcp://127.0.0.1:${fake.port}`, port: fake.port }));
}

async function control(line: string): Promise<unknown> {
  let msg: Record<string, unknown>;
  try {
    msg = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return { error: 'not a JSON line' };
  }
  if (typeof msg.pace === 'string') {
    if (!PACES.includes(msg.pace as NmeaPace)) return { error: 'unknown pace' };
    fake.setPace(msg.pace as NmeaPace, typeof msg.intervalMs === 'number' ? msg.intervalMs : undefined);
    return { ok: true };
  }
  if (msg.down) return fake.down().then(() => ({ ok: true }));
  if (msg.up) return fake.up().then(() => ({ ok: true }), (e: unknown) => ({ error: String(e) }));
  if (msg.connections) return fake.connections();
  if (msg.sent) return { bytes: fake.sentBytes() };
  return { error: 'unknown control line' };
}

// One answer per line, in order.
let queue = Promise.resolve();
createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  queue = queue.then(async () => console.log(JSON.stringify(await control(line))));
});

const stop = () => {
  void fake.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
