// Runs the update server stand-in on its own:
//   npx tsx tests/fakes/updates/main.ts [--host 127.0.0.1] [--port 0] [--name HOST]…
//       [--secret-key FILE --public-key FILE]
// Prints one JSON line {"url", "port", "ca", "publicKey"} once it listens and stops on
// SIGINT or SIGTERM. --name adds a DNS name to the certificate (the first one is the host in
// the URLs it writes).
//
// Standard input is a control channel, one JSON line in, one JSON line out:
//   {"publish": {ReleaseSpec}}  → {"feed", "file", "signature"}
//   {"requests": true}          → {"requests": ["<path of each request>", …]}

import { createInterface } from 'node:readline';

import { startUpdateServer, type ReleaseSpec } from './updateServer';

const argv = process.argv.slice(2);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : undefined;
};
const names = argv.flatMap((a, i) => (a === '--name' && argv[i + 1] ? [argv[i + 1]] : []));

const server = await startUpdateServer({
  host: option('host'),
  port: Number(option('port') ?? '0'),
  names,
  secretKey: option('secret-key'),
  publicKeyFile: option('public-key'),
});
console.log(JSON.stringify({ url: server.url, port: server.port, ca: server.caFile, publicKey: server.publicKey }));

function control(line: string): unknown {
  let msg: Record<string, unknown>;
  try {
    msg = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return { error: 'not a JSON line' };
  }
  try {
    if (msg.publish) return server.publish(msg.publish as ReleaseSpec);
    if (msg.requests) return { requests: server.requests };
  } catch (e) {
    return { error: String(e) };
  }
  return { error: 'unknown control line' };
}

createInterface({ input: process.stdin }).on('line', (line) => console.log(JSON.stringify(control(line))));

const stop = () => void server.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
