// Runs the fake LinkTap gateway on its own:
//   npx tsx tests/fakes/linktap/main.ts [--host 127.0.0.2 | --host-range 127.0.0.2-127.0.0.254]
//     [--port 80] [--gw-id GW-0001] [--valve ID=NAME]…
// Prints one JSON line {"url", "port"} once it listens and stops on SIGINT or SIGTERM.
// --host-range takes the first address of the range where the port is free (tests running
// side by side in one network namespace each get their own). Port 80 of 127.0.0.x only
// inside a private network namespace.
//
// Standard input is a control channel, one JSON line in, one JSON line out:
//   {"fail": {ret?, html?, keepOpen?, drop?, delayMs?, endless?, trickleMs?, replyHex?, times?}}
//     → {"ok": true}
//     (as the fake's fail(); replyHex: the exact bytes to send instead of the HTTP answer,
//     in hex; times: a count, or "always")
//   {"requests": true}  → {"requests": ["<each request as received>", …]}
//   {"commands": true}  → {"commands": [<each parsed JSON command>, …]}

import { createInterface } from 'node:readline';

import { startFakeGateway, type FakeGateway, type FakeValve, type GatewayFault } from './fakeGateway';

const argv = process.argv.slice(2);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : undefined;
};
const options = (name: string): string[] => argv.flatMap((a, i) => (a === `--${name}` && i + 1 < argv.length ? [argv[i + 1]] : []));

function fail(sentence: string): never {
  console.error(sentence);
  process.exit(2);
}

const port = Number(option('port') ?? '80');
if (!Number.isInteger(port) || port < 0 || port > 65535) fail('--port must be 0 to 65535');

function hostsToTry(): string[] {
  const range = option('host-range');
  if (!range) return [option('host') ?? '127.0.0.2'];
  const m = /^(\d+\.\d+\.\d+\.)(\d+)-\1(\d+)$/.exec(range);
  if (!m || Number(m[2]) > Number(m[3]) || Number(m[3]) > 255) fail('--host-range must be A.B.C.FIRST-A.B.C.LAST');
  const out: string[] = [];
  for (let last = Number(m[2]); last <= Number(m[3]); last++) out.push(`${m[1]}${last}`);
  return out;
}

const valves: FakeValve[] | undefined = options('valve').length
  ? options('valve').map((v) => {
      const eq = v.indexOf('=');
      return eq > 0 ? { id: v.slice(0, eq), name: v.slice(eq + 1) } : { id: v, name: v };
    })
  : undefined;

let gateway: FakeGateway | null = null;
for (const host of hostsToTry()) {
  try {
    gateway = await startFakeGateway({ host, port, gwId: option('gw-id'), valves });
    break;
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code !== 'EADDRINUSE') fail(`cannot listen on ${host}:${port}: ${String(e)}`);
  }
}
if (!gateway) fail(`no free address for port ${port}`);
const gw = gateway;

console.log(JSON.stringify({ url: `http://${gw.host}:${gw.port}`, port: gw.port }));

function control(line: string): unknown {
  let msg: Record<string, unknown>;
  try {
    msg = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return { error: 'not a JSON line' };
  }
  if (msg.fail && typeof msg.fail === 'object') {
    const { replyHex, times, ...rest } = msg.fail as Record<string, unknown>;
    const fault: GatewayFault = { ...(rest as GatewayFault) };
    if (typeof replyHex === 'string') fault.reply = Buffer.from(replyHex, 'hex');
    fault.times = times === 'always' ? Infinity : typeof times === 'number' ? times : 1;
    gw.fail(fault);
    return { ok: true };
  }
  if (msg.requests) return { requests: gw.requests.map((r) => r.raw) };
  if (msg.commands) return { commands: gw.commands() };
  return { error: 'unknown control line' };
}

createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim()) console.log(JSON.stringify(control(line)));
});

const stop = () => {
  void gw.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
