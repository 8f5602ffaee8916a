// Runs the fake Shelly device on its own:
//   npx tsx tests/fakes/shelly/main.ts [--host 127.0.0.1] [--port 0] [--password P] [--id ID]
//     [--options device.json]
// Prints one JSON line {"url", "port"} once it listens and stops on SIGINT or SIGTERM. The
// options file holds any further settings of the fake (its status, supported events, hooks…)
// as one JSON object. Port 80 of 127.0.0.x only inside a private network namespace.

import { readFileSync } from 'node:fs';

import { startFakeShelly, type FakeShellyOptions } from './server';

const option = (name: string): string | undefined => {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : undefined;
};

const port = Number(option('port') ?? '0');
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('--port must be 0 to 65535');
  process.exit(2);
}

const file = option('options');
const fromFile = file ? (JSON.parse(readFileSync(file, 'utf8')) as FakeShellyOptions) : {};
const shelly = await startFakeShelly({
  ...fromFile,
  host: option('host') ?? fromFile.host ?? '127.0.0.1',
  port,
  ...(option('password') !== undefined ? { password: option('password') } : {}),
  ...(option('id') !== undefined ? { id: option('id') } : {}),
});

console.log(JSON.stringify({ url: `http://${shelly.host}:${shelly.port}`, port: shelly.port }));

const stop = () => {
  void shelly.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
