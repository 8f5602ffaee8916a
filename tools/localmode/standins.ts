// Local mode's stand-ins, started beside one command (the window):
//   npx tsx tools/localmode/standins.ts --demo-email E --demo-password P
//       [--crew-email E --crew-password P] [--no-hub] -- COMMAND [ARGS…]
// Starts the identity service's emulator (its port from firebase.json), makes the demo
// account in it (and the crew account, a co-owner of the same vessel who may see its
// secrets: the page never shows them to the demo account, so the crew account is the one
// whose window sounds a flood reported by hand), starts the fake cloud on 127.0.0.1:8787
// seeded with that account's vessel
// (a LinkTap valve behind the hub, a Shelly flood sensor, the web-hook secret, and the
// made-up devices the event simulator acts on) and the fake
// hub on 127.0.0.1:8722 signed to that vessel, prints one line saying so, and runs COMMAND.
// When COMMAND ends, or this process is told to stop, everything it started is stopped by
// its pid and COMMAND's exit status is answered.
// The chart services stand-in (ENC Direct and the route tiles, over the fake lake) listens on
// 127.0.0.1:8788 and the place-search stand-in (Photon) on 127.0.0.1:8789, in this process,
// so the Trips tab plans on the demo vessel with its draft and position seeded.
// With --no-hub the fake hub is not started: COMMAND (a test that stops and starts the hub
// itself) runs one on 127.0.0.1:8722, signed to the demo vessel and taking the member key
// that this process seeds into the fake cloud and hands COMMAND as QB_LOCAL_HUB_KEY; and
// COMMAND may have the fake cloud stopped and started again, seeded afresh, by sending this
// process SIGUSR2 (its pid is handed over as QB_LOCAL_STANDINS_PID).

import { spawn, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { lakeWorld, startFakeCharts } from '../../tests/fakes/charts';
import { DEMO_DEVICES } from '../../web/core/store/demoDevices';
import { warmIdentityEmulator } from '../../tests/fakes/identityWarmup';
import { startFakePhoton, type FakePhotonPlace } from '../../tests/fakes/photon';

const TOP = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROJECT = 'demo-quaybright';
const HOST = '127.0.0.1';
const CLOUD_PORT = 8787;
// The page's hub door without any stored address: 127.0.0.1 and the hub's own port.
const HUB_PORT = 8722;
// The window's build names these two (tools/localmode/localmode.bash).
const CHARTS_PORT = 8788;
const GEOCODER_PORT = 8789;

// Places on the fake lake, for the planner's place search.
const LAKE_PLACES: FakePhotonPlace[] = [
  { name: 'West dock', city: 'Lakeside', state: 'New York', country: 'United States', countrycode: 'US', lat: 43.2525, lon: -76.165, osm_key: 'leisure', osm_value: 'marina' },
  { name: 'East dock', city: 'Lakeside', state: 'New York', country: 'United States', countrycode: 'US', lat: 43.2525, lon: -76.14, osm_key: 'leisure', osm_value: 'marina' },
  { name: 'Island anchorage', city: 'Lakeside', state: 'New York', country: 'United States', countrycode: 'US', lat: 43.31, lon: -76.19, osm_key: 'natural', osm_value: 'bay' },
];

// The demo vessel. Its web-hook secret is fixed so that a flood can be reported by hand
// (the README shows the command); it is a stand-in's seed, not a credential of any cloud.
const DEMO_VESSEL = {
  vid: 'v_harbour01',
  name: 'Harbour Light',
  webhookSecret: 'wh_harbour_light_local',
  hubId: 'hub_fake000001',
  valve: { id: 'mgt_lt_harbour01', linktapId: 'LT-HARBOUR-01', name: 'Fresh water' },
  sensor: { id: 'mgt_sh_harbour01', shellyId: 'shellyflood-harbour01', name: 'Bilge flood sensor' },
};

function option(args: string[], name: string): string | undefined {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : undefined;
}

function fail(sentence: string): never {
  console.error(sentence);
  process.exit(1);
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Whether nothing listens on HOST:port (the stand-ins need fixed ports). */
function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = createServer();
    s.once('error', () => resolve(false));
    s.listen(port, HOST, () => s.close(() => resolve(true)));
  });
}

const started: { what: string; child: ChildProcess }[] = [];
/** Stand-ins running in this process, closed after the children. */
const closers: (() => Promise<void>)[] = [];

function start(what: string, command: string, args: string[], opts: { cwd?: string; env?: NodeJS.ProcessEnv; log?: string } = {}): ChildProcess {
  // Each in a process group of its own: a Ctrl-C in the terminal reaches this process
  // alone, which then stops the window and the stand-ins in order.
  const child = spawn(command, args, {
    cwd: opts.cwd ?? TOP,
    env: opts.env ?? process.env,
    detached: true,
    stdio: ['ignore', 'pipe', opts.log ? 'pipe' : 'inherit'],
  });
  started.push({ what, child });
  return child;
}

function exited(child: ChildProcess): boolean {
  return child.exitCode !== null || child.signalCode !== null;
}

async function stopChild(child: ChildProcess, signal: NodeJS.Signals = 'SIGTERM', graceMs = 5000): Promise<void> {
  if (exited(child) || child.pid === undefined) return;
  const gone = new Promise<void>((r) => child.once('exit', () => r()));
  // Its whole process group: a wrapper (tsx, xvfb-run) and what it started go together.
  const signalGroup = (sig: NodeJS.Signals) => {
    try {
      process.kill(-child.pid!, sig);
    } catch {
      child.kill(sig);
    }
  };
  signalGroup(signal);
  const late = await Promise.race([gone.then(() => false), sleep(graceMs).then(() => true)]);
  if (late && !exited(child)) {
    signalGroup('SIGKILL');
    await gone;
  }
}

let scratch = '';

async function stopAll(): Promise<void> {
  for (const { what, child } of [...started].reverse()) {
    await stopChild(child, what === 'the identity emulator' ? 'SIGINT' : 'SIGTERM');
  }
  for (const close of closers.reverse()) await close().catch(() => {});
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}

/** The first line a stand-in prints: its JSON {"url", "port"}. */
function firstLine(child: ChildProcess, what: string, timeoutMs = 60_000): Promise<{ url: string; port: number }> {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    const timer = setTimeout(() => reject(new Error(`${what} did not start within ${timeoutMs / 1000} s`)), timeoutMs);
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve(JSON.parse(line) as { url: string; port: number });
      } catch {
        reject(new Error(`${what} printed ${line}`));
      }
    });
    child.once('exit', () => reject(new Error(`${what} ended before it was ready`)));
  });
}

async function identityCall(base: string, path: string, body: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(`${base}/identitytoolkit.googleapis.com/v1/${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer owner' },
    body: JSON.stringify(body),
  });
  const json = (await res.json()) as Record<string, unknown>;
  if (!res.ok) throw new Error(`the identity emulator refused ${path}: ${JSON.stringify(json)}`);
  return json;
}

async function startEmulator(port: number): Promise<string> {
  const base = `http://${HOST}:${port}`;
  const child = start(
    'the identity emulator',
    join(TOP, 'node_modules', '.bin', 'firebase'),
    ['--config', join(TOP, 'firebase.json'), 'emulators:start', '--only', 'auth', '--project', PROJECT],
    // Its settings go under $HOME and its log into its working directory: both scratch.
    { cwd: scratch, env: { ...process.env, HOME: scratch }, log: 'pipe' },
  );
  let log = '';
  child.stdout!.on('data', (d: Buffer) => (log += d));
  child.stderr?.on('data', (d: Buffer) => (log += d));
  // Its command-line tool takes minutes to start on a loaded machine.
  const deadline = Date.now() + 900_000;
  while (Date.now() < deadline) {
    if (exited(child)) throw new Error(`the identity emulator ended:\n${log}`);
    const answers = await fetch(`${base}/`).then(
      (r) => r.ok,
      () => false, // not listening yet
    );
    if (answers) {
      // Each kind of call is slow the first time, and the page's identity client gives up at
      // 30 s: a first sign-in must not meet that.
      await warmIdentityEmulator(base, PROJECT);
      return base;
    }
    await sleep(250);
  }
  throw new Error(`the identity emulator did not answer within 900 s:\n${log}`);
}

function seedFor(uid: string, email: string, hubKey: string, crew: { uid: string; email: string } | null): unknown {
  const v = DEMO_VESSEL;
  const devices = [
    { id: v.hubId, name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true },
    { id: v.valve.id, name: v.valve.name, type: 'linktap_valve', role: 'Valve', linktapDeviceId: v.valve.linktapId },
    {
      id: v.sensor.id,
      name: v.sensor.name,
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      shellyDeviceId: v.sensor.shellyId,
      batteryPowered: true,
    },
    // The event simulator's made-up devices, so that its events act on this vessel too.
    ...DEMO_DEVICES,
  ];
  return {
    docs: {
      [`vehicles/${v.vid}`]: {
        owner: uid,
        allowedUsers: crew ? [uid, crew.uid] : [uid],
        members: { [uid]: { role: 'coowner', email }, ...(crew ? { [crew.uid]: { role: 'coowner', email: crew.email } } : {}) },
        lt_vessel_name: v.name,
        lt_vehicle_type: 'boat',
        lt_devices: JSON.stringify(devices),
        // A draft for the route planner and a berth at the fake lake's West dock.
        lt_planner_settings: JSON.stringify({ draftM: 1.6, keelClearanceM: 0.4, distanceUnit: 'nautical', routingModel: 'auto' }),
        lt_vehicle_location: JSON.stringify({ lat: 43.2525, lon: -76.165, ts: 1_765_000_000_000, src: 'manual' }),
        configRev: 1,
      },
      [`users/${uid}`]: { activeVehicleId: v.vid },
      ...(crew ? { [`users/${crew.uid}`]: { activeVehicleId: v.vid } } : {}),
    },
    // One member key for both accounts: the fake hub (the suite's own, too) takes a single one.
    hubKeys: [{ vid: v.vid, uid, key: hubKey }, ...(crew ? [{ vid: v.vid, uid: crew.uid, key: hubKey }] : [])],
    webhookSecrets: { [v.vid]: v.webhookSecret },
  };
}

async function main(): Promise<number> {
  const argv = process.argv.slice(2);
  const split = argv.indexOf('--');
  const own = split >= 0 ? argv.slice(0, split) : argv;
  const command = split >= 0 ? argv.slice(split + 1) : [];
  const email = (option(own, 'demo-email') ?? '').trim().toLowerCase();
  const password = option(own, 'demo-password') ?? '';
  const crewEmail = (option(own, 'crew-email') ?? '').trim().toLowerCase();
  const crewPassword = option(own, 'crew-password') ?? '';
  const ownHub = !own.includes('--no-hub');
  if (
    command.length === 0 ||
    email === '' ||
    password.length < 6 ||
    (crewEmail !== '' && (crewPassword.length < 6 || crewEmail === email))
  ) {
    fail(
      'usage: standins.ts --demo-email E --demo-password P [--crew-email E2 --crew-password P2] (passwords of 6 characters or more, two addresses) [--no-hub] -- COMMAND [ARGS…]',
    );
  }

  const identityPort = Number(
    (JSON.parse(readFileSync(join(TOP, 'firebase.json'), 'utf8')) as { emulators: { auth: { port: number } } }).emulators.auth.port,
  );
  for (const [port, what] of [
    [identityPort, 'the identity emulator'],
    [CLOUD_PORT, 'the fake cloud'],
    [CHARTS_PORT, 'the chart services stand-in'],
    [GEOCODER_PORT, 'the place-search stand-in'],
    ...(ownHub ? ([[HUB_PORT, 'the fake hub']] as const) : []),
  ] as const) {
    if (!(await portFree(port))) {
      fail(`Port ${port} on ${HOST} is taken, and local mode needs it for ${what}: stop what holds it, or run ./dev run --cloud.`);
    }
  }

  scratch = mkdtempSync(join(tmpdir(), 'qb-local-'));
  const identity = await startEmulator(identityPort);
  const made = await identityCall(identity, 'accounts:signUp?key=local-mode', { email, password, returnSecureToken: true });
  const uid = String(made.localId);
  await identityCall(identity, `projects/${PROJECT}/accounts:update`, { localId: uid, emailVerified: true });
  let crew: { uid: string; email: string } | null = null;
  if (crewEmail !== '') {
    const madeCrew = await identityCall(identity, 'accounts:signUp?key=local-mode', { email: crewEmail, password: crewPassword, returnSecureToken: true });
    crew = { uid: String(madeCrew.localId), email: crewEmail };
    await identityCall(identity, `projects/${PROJECT}/accounts:update`, { localId: crew.uid, emailVerified: true });
  }

  const hubKey = `hk_${randomBytes(18).toString('base64url')}`;
  const seedFile = join(scratch, 'seed.json');
  writeFileSync(seedFile, JSON.stringify(seedFor(uid, email, hubKey, crew)));
  const tsx = join(TOP, 'node_modules', '.bin', 'tsx');
  const cloudArgs = [
    'tests/fakes/cloud/main.ts', '--port', String(CLOUD_PORT), '--project', PROJECT, '--seed', seedFile, '--emulator', identity,
    // The relay follows the hub on its LAN door, so commands held while it is away reach it when it returns.
    '--hub-url', `http://${HOST}:${HUB_PORT}`, '--hub-vid', DEMO_VESSEL.vid,
  ];
  let cloud = start('the fake cloud', tsx, cloudArgs);
  const cloudAt = await firstLine(cloud, 'the fake cloud');
  const charts = await startFakeCharts({ host: HOST, port: CHARTS_PORT, world: lakeWorld() });
  closers.push(() => charts.close());
  const photon = await startFakePhoton({ host: HOST, port: GEOCODER_PORT, places: LAKE_PLACES });
  closers.push(() => photon.close());
  let hubText = `the fake hub (the command's own, on http://${HOST}:${HUB_PORT})`;
  if (ownHub) {
    const hub = start('the fake hub', tsx, [
      'tests/fakes/hub/main.ts', '--port', String(HUB_PORT), '--vid', DEMO_VESSEL.vid, '--name', `${DEMO_VESSEL.name} hub`,
      '--member-key', hubKey, '--valve', DEMO_VESSEL.valve.linktapId,
    ]);
    hubText = `the fake hub (${(await firstLine(hub, 'the fake hub')).url})`;
  }

  console.log(
    `Local mode: the identity emulator (${identity}), the fake cloud (${cloudAt.url}), ${hubText}, ` +
      `the chart services (${charts.url}) and the place search (${photon.url}) run beside the window; ` +
      `“🎬 Try the live demo” signs in to ${DEMO_VESSEL.name}` +
      (crew ? `; sign in as ${crew.email} (password ${crewPassword}) to see a flood reported with its web-hook secret` : '') +
      "; a new account's verification code is printed here. Close the window (or press Ctrl-C here) to stop them all.",
  );

  if (!ownHub) {
    let restarting = false;
    process.on('SIGUSR2', () => {
      if (restarting) return;
      restarting = true;
      void (async () => {
        const old = cloud;
        await stopChild(old);
        started.splice(started.findIndex((s) => s.child === old), 1);
        cloud = start('the fake cloud', tsx, cloudArgs);
        await firstLine(cloud, 'the fake cloud');
        console.error('local mode: the fake cloud was stopped and started again');
      })()
        .catch((e: unknown) => console.error(`local mode: restarting the fake cloud failed: ${String(e)}`))
        .finally(() => (restarting = false));
    });
  }
  const env = ownHub ? process.env : { ...process.env, QB_LOCAL_HUB_KEY: hubKey, QB_LOCAL_STANDINS_PID: String(process.pid) };
  const window = spawn(command[0], command.slice(1), { cwd: process.cwd(), env, stdio: 'inherit', detached: true });
  started.push({ what: 'the window', child: window });
  const status = await new Promise<number>((resolve) => {
    window.once('error', (e) => {
      console.error(`${command[0]} could not be started: ${e.message}`);
      resolve(127);
    });
    window.once('exit', (code, signal) => resolve(code ?? (signal ? 128 : 1)));
  });
  return status;
}

let stopping: Promise<void> | null = null;
const shutdown = (status: number) => {
  stopping ??= stopAll();
  void stopping.then(() => process.exit(status));
};
process.on('SIGINT', () => shutdown(130));
process.on('SIGTERM', () => shutdown(143));

main().then(
  (status) => shutdown(status),
  (e: unknown) => {
    console.error(`Local mode could not start: ${e instanceof Error ? e.message : String(e)}`);
    shutdown(1);
  },
);
