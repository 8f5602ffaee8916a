// Runs the Quaybright OS release server stand-in on its own:
//   npx tsx tests/fakes/releases/main.ts [--host 127.0.0.1] [--port 0]
// Prints one JSON line {"url", "port"} once it listens and stops on SIGINT or SIGTERM.
//
// Standard input is a control channel, one JSON line in, one JSON line out:
//   {"info": true}      → {"base", "httpBase", "caFile", "imageSha256", "imageSize"}
//   {"requests": true}  → {"requests": ["<path of each request>", …]}
//   {"publish": {"path", "text" | "base64", "status"?}}  → {"published": "<path>"}

import { createInterface } from 'node:readline';

import { startOsReleaseServer } from './releaseServer';

const argv = process.argv.slice(2);
const option = (name: string): string | undefined => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : undefined;
};

const server = await startOsReleaseServer({ host: option('host'), port: Number(option('port') ?? '0') });
console.log(JSON.stringify({ url: server.url, port: server.port }));

function control(line: string): unknown {
  let msg: Record<string, unknown>;
  try {
    msg = JSON.parse(line) as Record<string, unknown>;
  } catch {
    return { error: 'not a JSON line' };
  }
  if (msg.info) {
    return { base: server.base, httpBase: server.httpBase, caFile: server.caFile, imageSha256: server.imageSha256, imageSize: server.image.length };
  }
  if (msg.requests) return { requests: server.requests };
  const p = msg.publish as { path?: unknown; text?: unknown; base64?: unknown; status?: unknown } | undefined;
  if (p && typeof p.path === 'string') {
    const body = typeof p.base64 === 'string' ? Buffer.from(p.base64, 'base64') : String(p.text ?? '');
    server.publish(p.path, { body, status: typeof p.status === 'number' ? p.status : 200 });
    return { published: p.path };
  }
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
