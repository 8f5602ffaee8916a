// Runs the hub release server stand-in on its own:
//   npx tsx tests/fakes/hub_release/main.ts [--host 127.0.0.1] [--port 0]
// Prints one JSON line {"url", "port"} once it listens and stops on SIGINT or SIGTERM.
//
// Standard input is a control channel, one JSON line in, one JSON line out:
//   {"package": true}   → {"sha256": "<the package's digest>", "size": <bytes>}
//   {"requests": true}  → {"requests": ["<path of each request>", …]}

import { createInterface } from 'node:readline';

import { startReleaseServer } from './releaseServer';

const argv = process.argv.slice(2);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : undefined;
};

const server = await startReleaseServer({ host: option('host'), port: Number(option('port') ?? '0') });
console.log(JSON.stringify({ url: server.url, port: server.port }));

function control(line: string): unknown {
  let msg: Record<string, unknown>;
  try {
    msg = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return { error: 'not a JSON line' };
  }
  if (msg.package) return { sha256: server.packageSha256, size: server.packageBytes.length };
  if (msg.requests) return { requests: server.requests };
  return { error: 'unknown control line' };
}

createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim()) console.log(JSON.stringify(control(line)));
});

const stop = () => {
  void server.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
