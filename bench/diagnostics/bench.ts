// Fetches through the installed diagnostic capture against the bare fetch, to the same
// loopback server in the same run. A successful request should cost the capture only a
// clock read and a status check, so the two rates should be the same within noise.
//
//   npx --no-install tsx bench/diagnostics/bench.ts [REQUESTS]   (default 20000)

import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { performance } from 'node:perf_hooks';

import { createDiagnostics, type CaptureWindow } from '../../web/core/diagnostics/capture';

const requests = Number(process.argv[2] ?? '20000');
const ROUNDS = 6;

const server = createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': '2' });
  res.end('OK');
});
await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/ping`;

const bare = globalThis.fetch.bind(globalThis);
const win = {
  console: { error: () => {}, warn: () => {} },
  fetch: bare,
  addEventListener: () => {},
  removeEventListener: () => {},
} as unknown as CaptureWindow & { fetch: typeof fetch };
const capture = createDiagnostics();
capture.install(win);
const captured = win.fetch;

async function run(f: typeof fetch, n: number): Promise<number> {
  const started = performance.now();
  for (let i = 0; i < n; i++) {
    const res = await f(url);
    await res.text();
  }
  return performance.now() - started;
}

// Warm both paths up, then alternate so that machine load falls on both alike.
await run(bare, 500);
await run(captured, 500);
let bareMs = 0;
let capturedMs = 0;
const per = Math.ceil(requests / ROUNDS);
for (let r = 0; r < ROUNDS; r++) {
  bareMs += await run(bare, per);
  capturedMs += await run(captured, per);
}
server.close();

const total = per * ROUNDS;
const usBare = (bareMs * 1000) / total;
const usCaptured = (capturedMs * 1000) / total;
console.log(`requests per path: ${total}`);
console.log(`bare fetch:        ${usBare.toFixed(1)} µs a request`);
console.log(`through capture:   ${usCaptured.toFixed(1)} µs a request`);
console.log(`capture/bare:      ${(usCaptured / usBare).toFixed(3)}`);
console.log(`failures recorded: ${capture.networkEntries().length}`);
