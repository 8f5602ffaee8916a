// The vessel's devices for the Settings → Devices window test, in one process: a LinkTap
// gateway with one valve, a Shelly flood sensor and a GL.iNet router (its RPC and, from the
// router stand-in of tests/fakes/router, its SSH), each on its own address of the namespace's
// 192.168.8.0/24 (on loopback); a Quaybright OS router whose agent has stopped (only its SSH
// answers, on 192.168.8.2); and, once asked, the vessel's hub on 127.0.0.1:8722 (signed to
// the vessel, taking the member key local mode seeded, QB_LOCAL_HUB_KEY) with a Starlink dish
// and a Cradlepoint on the vessel network that it can sign in to. Prints one JSON line once
// the HTTP ones listen (the SSH stand-ins may take longer on a busy machine: ask); then each
// stdin line is a question and the answer one JSON line:
//   {"shelly": true}   → {"calls": [{"method", "authenticated"}, …]}
//   {"shellyStatus": {…}} → {} once the sensor's status has those entries (a new reading)
//   {"gateway": true}  → {"commands": [<each parsed command>, …]}
//   {"router": true}   → {"logins", "failedLogins"}
//   {"ssh": true}      → {"up", "exec": the commands the router's SSH ran, "lockdown": the
//                         names of its firewall's lockdown rules}
//   {"qbOs": true}     → {"up", "failure", "exec", "init": its init.log, "conf": its
//                         /etc/mgtl-hub-lite.conf ("" while there is none)}
//   {"hubStart": true} → {"url"} once the hub listens
//   {"hub": true}      → {"routers": the routers handed to it, each with "hasKey" in place
//                         of its key, "actions": the router actions it received}
// Ends on SIGTERM or when stdin closes. Run only inside a private network namespace.

import { chmodSync, copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { createFakeGlinet } from '../fakes/glinet/index';
import { startFakeHub, type FakeHub, type LanRouterStandIn } from '../fakes/hub/index';
import { startFakeGateway } from '../fakes/linktap/fakeGateway';
import { serveFake } from '../fakes/routerHttp';
import { startRouterStandIn, type RouterStandIn } from '../fakes/router/standIn';
import { startFakeShelly } from '../fakes/shelly/server';

export const DEVICE_FAKES = Object.freeze({
  gateway: { host: '192.168.8.7', gwId: 'GW-DECK', valve: 'LT-DECK-01', valveName: 'Deck tap' },
  shelly: { host: '192.168.8.50', id: 'shellyfloodg4-a1b2c3' },
  router: { host: '192.168.8.1', password: 'Harbour-Admin-1' },
  qbOs: { host: '192.168.8.2', password: 'Harbour-Qb-2' },
  hub: { vid: 'v_harbour01', name: 'Harbour Light hub', port: 8722 },
  starlink: { host: '192.168.100.1' },
  // The Cradlepoint answers at its address and, once moved, at the second one.
  cradlepoint: { host: '192.168.8.3', movedHost: '192.168.8.4', password: 'Cp-Harbour-9' },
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
// A Quaybright OS router whose agent has stopped: its program and settings tool are there,
// the agent starts when told to, but nothing answers its door (8181).
let qbOs: RouterStandIn | null = null;
let qbOsFailure = '';
const qbOsStarting = startRouterStandIn({
  address: F.qbOs.host,
  password: F.qbOs.password,
  beforeStart(root) {
    const at = (p: string) => join(root, p);
    writeFileSync(at('etc/qb-release'), 'QB_OS_VERSION=1.4.2\n');
    for (const [tool, from] of [['usr/bin/mgtl-hub-lite', 'stand-in/agent'], ['usr/bin/mgtl-setup-usb-gps', 'stand-in/setup-usb-gps']]) {
      copyFileSync(at(from), at(tool));
      chmodSync(at(tool), 0o755);
    }
  },
}).then(
  (s) => (qbOs = s),
  (e: unknown) => (qbOsFailure = e instanceof Error ? e.message : String(e)),
);

const CRADLEPOINT: LanRouterStandIn = {
  vendor: 'cradlepoint',
  password: F.cradlepoint.password,
  probe: { model: 'IBR900-600M', firmware: '7.24.40', mac: '00:30:44:AA:BB:CC' },
  gpsSupported: 'yes',
  state: {
    wan: { wan: 'lte', up: true, ip: '100.64.2.3' },
    modem: { carrier: 'Harbour Mobile', mode: 'LTE', rsrp: -88, sinr: 14, sim: 'ok', txBytes: 5_000_000, rxBytes: 20_000_000 },
  },
};
const STARLINK: LanRouterStandIn = {
  vendor: 'starlink',
  probe: { model: 'Starlink Mini', firmware: '2026.05.1' },
  gpsSupported: 'yes',
  state: { wan: { wan: 'starlink', up: true }, dish: { signalPct: 92, latencyMs: 38, obstructionPct: 2, uptimeS: 7200 } },
};
let hub: FakeHub | null = null;
async function startHub(): Promise<FakeHub> {
  const key = process.env.QB_LOCAL_HUB_KEY;
  if (!key) throw new Error('QB_LOCAL_HUB_KEY must hold the member key local mode seeded');
  hub ??= await startFakeHub({
    port: F.hub.port,
    vid: F.hub.vid,
    name: F.hub.name,
    memberKeys: [key],
    lanRouters: { [F.starlink.host]: STARLINK, [F.cradlepoint.host]: CRADLEPOINT, [F.cradlepoint.movedHost]: CRADLEPOINT },
  });
  return hub;
}

const lockdownRules = (): string[] =>
  ssh
    ? [...ssh.read('/etc/config/firewall').matchAll(/option name '(mgtl_lk_[^']*)'/g)].map((m) => m[1])
    : [];

console.log(JSON.stringify({ ready: true }));

let stopping = false;
async function stop(): Promise<void> {
  if (stopping) return;
  stopping = true;
  await Promise.allSettled([sshStarting, qbOsStarting]);
  await Promise.allSettled([gateway.close(), shelly.close(), served.close(), ssh?.stop(), qbOs?.stop(), hub?.close()]);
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
  else if (q.qbOs) {
    const conf = qbOs?.exists('/etc/mgtl-hub-lite.conf') ? qbOs.read('/etc/mgtl-hub-lite.conf') : '';
    console.log(JSON.stringify({ up: qbOs !== null, failure: qbOsFailure, exec: qbOs?.log('exec.log') ?? '', init: qbOs?.log('init.log') ?? '', conf }));
  } else if (q.hubStart) {
    startHub().then(
      (h) => console.log(JSON.stringify({ url: h.url })),
      (e: unknown) => console.log(JSON.stringify({ failure: String(e) })),
    );
  } else if (q.hub) {
    const routers = (hub?.state.routers ?? []).map(({ agentToken, ...r }) => ({ ...r, hasKey: agentToken !== undefined }));
    console.log(JSON.stringify({ routers, actions: hub?.state.routerActions ?? [] }));
  } else console.log('{}');
});
lines.on('close', () => void stop());
