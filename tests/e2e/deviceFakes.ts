// The vessel's devices for the Settings → Devices window test, in one process: a LinkTap
// gateway with one valve, a Shelly flood sensor and a GL.iNet router (its RPC and, from the
// router stand-in of tests/fakes/router, its SSH), each on its own address of the namespace's
// 192.168.8.0/24 (on loopback). Prints one JSON line once the HTTP ones listen (the SSH
// stand-in may take longer on a busy machine: ask); then each stdin line is a question and
// the answer one JSON line:
//   {"shelly": true}   → {"calls": [{"method", "authenticated"}, …]}
//   {"shellyStatus": {…}} → {} once the sensor's status has those entries (a new reading)
//   {"gateway": true}  → {"commands": [<each parsed command>, …]}
//   {"router": true}   → {"logins", "failedLogins"}
//   {"ssh": true}      → {"up", "exec": the commands the router's SSH ran, "lockdown": the
//                         names of its firewall's lockdown rules}
// Ends on SIGTERM or when stdin closes. Run only inside a private network namespace.

import { createInterface } from 'node:readline';

import { createFakeGlinet } from '../fakes/glinet/index';
import { startFakeGateway } from '../fakes/linktap/fakeGateway';
import { serveFake } from '../fakes/routerHttp';
import { startRouterStandIn, type RouterStandIn } from '../fakes/router/standIn';
import { startFakeShelly } from '../fakes/shelly/server';

export const DEVICE_FAKES = Object.freeze({
  gateway: { host: '192.168.8.7', gwId: 'GW-DECK', valve: 'LT-DECK-01', valveName: 'Deck tap' },
  shelly: { host: '192.168.8.50', id: 'shellyfloodg4-a1b2c3' },
  router: { host: '192.168.8.1', password: 'Harbour-Admin-1' },
});

const F = DEVICE_FAKES;
const gateway = await startFakeGateway({ host: F.gateway.host, port: 80, gwId: F.gateway.gwId, valves: [{ id: F.gateway.valve, name: F.gateway.valveName }] });
const shelly = await startFakeShelly({
  host: F.shelly.host,
  port: 80,
  id: F.shelly.id,
  app: 'FloodG4',
  model: 'S4SN-0071A',
  status: { 'flood:0': { id: 0, alarm: false, mute: false }, devicepower: { 'id': 0, battery: { V: 5.9, percent: 88 }, external: { present: false } } },
  supportedEvents: ['flood.alarm', 'flood.alarm_off'],
});
const router = createFakeGlinet({ password: F.router.password, alg: 5, hashMethod: 'sha256' });
const served = await serveFake(router.handle, { host: F.router.host, port: 80 });

let ssh: RouterStandIn | null = null;
let sshFailure = '';
const sshStarting = startRouterStandIn({ address: F.router.host, password: F.router.password }).then(
  (s) => (ssh = s),
  (e: unknown) => (sshFailure = e instanceof Error ? e.message : String(e)),
);
const lockdownRules = (): string[] =>
  ssh
    ? [...ssh.read('/etc/config/firewall').matchAll(/option name '(mgtl_lk_[^']*)'/g)].map((m) => m[1])
    : [];

console.log(JSON.stringify({ ready: true }));

let stopping = false;
async function stop(): Promise<void> {
  if (stopping) return;
  stopping = true;
  await sshStarting;
  await Promise.allSettled([gateway.close(), shelly.close(), served.close(), ssh?.stop()]);
  process.exit(0);
}
process.on('SIGTERM', () => void stop());
process.on('SIGINT', () => void stop());

const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let q: Record<string, unknown> = {};
  try {
    q = JSON.parse(line) as Record<string, unknown>;
  } catch {
    // An unreadable question gets an empty answer.
  }
  if (q.shellyStatus && typeof q.shellyStatus === 'object') {
    Object.assign(shelly.device.status, q.shellyStatus);
    console.log('{}');
  } else if (q.shelly) console.log(JSON.stringify({ calls: shelly.requests.map((r) => ({ method: r.method, authenticated: r.authenticated })) }));
  else if (q.gateway) console.log(JSON.stringify({ commands: gateway.commands() }));
  else if (q.router) console.log(JSON.stringify({ logins: router.state.logins, failedLogins: router.state.failedLogins }));
  else if (q.ssh) console.log(JSON.stringify({ up: ssh !== null, failure: sshFailure, exec: ssh?.log('exec.log') ?? '', lockdown: lockdownRules() }));
  else console.log('{}');
});
lines.on('close', () => void stop());
