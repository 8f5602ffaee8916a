// Runs the fake chart services on their own, over the synthetic lake:
//   npx tsx tests/fakes/charts/main.ts [--port N] [--host 127.0.0.1] [--record-cap N]
// Prints one JSON line {"url", "port"} once it listens and stops on SIGINT or SIGTERM. The
// page reaches it with VITE_QB_API_BASE and VITE_QB_NOAA_ENC set to the printed URL.

import { startFakeCharts } from './fakeCharts';
import { lakeWorld } from './world';

function option(name: string): string | undefined {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

function refuse(sentence: string): never {
  console.error(sentence);
  process.exit(2);
}

const port = Number(option('port') ?? '0');
if (!Number.isInteger(port) || port < 0 || port > 65535) refuse('--port must be 0 to 65535');
const host = option('host') ?? '127.0.0.1';
if (!/^127(\.\d{1,3}){3}$/.test(host)) refuse('--host must be a loopback address (127.x.x.x)');
const cap = option('record-cap');
if (cap !== undefined && !/^\d+$/.test(cap)) refuse('--record-cap must be a whole number');

const charts = await startFakeCharts({ host, port, world: lakeWorld(), encRecordCap: cap === undefined ? null : Number(cap) }).catch(
  (e: unknown) => refuse(`The fake chart services could not listen on ${host}:${port}: ${String(e)}`),
);
console.log(JSON.stringify({ url: charts.url, port: charts.port }));
const stop = () => void charts.close().then(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
