// Runs the fake hub on its own:
//   npx tsx tests/fakes/hub/main.ts [--port N] [--host 127.0.0.1] [--vid V] [--name NAME]
//       [--member-key K]... [--valve LINKTAP_ID]...
// Prints one JSON line {"url", "port"} once it listens, then one line on standard error for
// each valve command it receives, and stops on SIGINT or SIGTERM. With --vid it is signed to
// that vessel already; --member-key (repeatable) is a member's hub key it accepts on its LAN
// door, and --valve (repeatable) a LinkTap valve it controls, closed at the start.

import { startFakeHub } from './fakeHub';

function option(name: string): string | undefined {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

function options(name: string): string[] {
  const out: string[] = [];
  process.argv.forEach((a, i) => {
    if (a === `--${name}` && i + 1 < process.argv.length) out.push(process.argv[i + 1]);
  });
  return out;
}

function refuse(sentence: string): never {
  console.error(sentence);
  process.exit(2);
}

const port = Number(option('port') ?? '0');
if (!Number.isInteger(port) || port < 0 || port > 65535) refuse('--port must be 0 to 65535');
const host = option('host') ?? '127.0.0.1';
// A stand-in answers on loopback only: it takes any caller's commands.
if (!/^127(\.\d{1,3}){3}$/.test(host)) refuse('--host must be a loopback address (127.x.x.x)');

const hub = await startFakeHub({
  host,
  port,
  vid: option('vid'),
  name: option('name'),
  memberKeys: options('member-key'),
}).catch((e: unknown) => refuse(`The fake hub could not listen on ${host}:${port}: ${String(e)}`));

for (const devId of options('valve')) {
  hub.state.valves.set(devId, { devId, watering: '0', rf: '1', battery: '90', signal: '75' });
}

console.log(JSON.stringify({ url: hub.url, port: hub.port }));

let reported = 0;
const reporter = setInterval(() => {
  for (; reported < hub.state.valveCommands.length; reported++) {
    const c = hub.state.valveCommands[reported];
    console.error(`fake hub: valve ${String(c.body.devId)} ${String(c.body.action)} (through the ${c.door === 'lan' ? 'LAN door' : 'cloud relay'})`);
  }
}, 200);

const stop = () => {
  clearInterval(reporter);
  void hub.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
