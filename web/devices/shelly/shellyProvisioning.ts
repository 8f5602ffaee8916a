// The set-up flows of the Add Shelly Device wizard and of the sensor panels, without their
// screens: the device's own hotspot, a device already on the network by its address, the
// hand-off of a sleeping sensor to the hub, and catching a sleeping sensor when it wakes to
// write and verify its alert hooks. Each takes its services as parameters (the LAN call
// bound to a host, a GET, the clock) and reports progress in the wizard's words. The
// optional steps never stop a flow; each one that did not finish is named in the answer's
// `unfinished` list, so completion never claims what did not happen.

import { sleepOn, type Clock } from '../../core/base/clock';
import { isPlainObject as isRecord, messageOf } from '../../core/base/guards';
import { setShellyHooksCloud } from './shellyHooks';
import type { ShellyRpcFn } from './shellyRpc';
import { disableShellyBle, ensureShellyVoltmeter, setShellyTempUnit, shellyFirmwareInfo } from './shellySetup';
import { wifiStaConfig } from './shellyBle';
import {
  WIRING_TEXTS,
  detectShellyRole,
  hardwareText,
  shellyIdOf,
  UNKNOWN_SHELLY,
  wiringProgressText,
  wiringStateOf,
  type HubWiringState,
  type SensorHook,
  type ShellyRole,
} from './shellyProvisionModel';

/** The device's address while it runs its own set-up hotspot. */
export const SHELLY_AP_HOST = '192.168.33.1';

export type Progress = (text: string) => void;

export interface ProvisionDeps {
  rpcAt(host: string, password: string): ShellyRpcFn;
  /** `Shelly.SetAuth` with the ha1 for `newPassword`, authenticated with `currentPassword`. */
  setPassword(host: string, realm: string, newPassword: string, currentPassword: string): Promise<void>;
  clock: Clock;
}

export interface CloudAlertInput {
  apiBase: string;
  vid: string;
  secret: string | null;
}

export type UnfinishedStep = 'voltmeter' | 'cloud alerts' | 'password' | 'bluetooth';

export const UNFINISHED_WORDS: Readonly<Record<UnfinishedStep, string>> = Object.freeze({
  voltmeter: 'enabling its voltmeter',
  'cloud alerts': 'turning on cloud alerts',
  password: 'securing it with the vessel password',
  bluetooth: 'switching its Bluetooth off',
});

/** Completion's sentence for a set-up that did not finish (the wizard's own voice). */
export function unfinishedText(steps: readonly UnfinishedStep[]): string {
  const words = steps.map((s) => UNFINISHED_WORDS[s]);
  const list = words.length > 1 ? `${words.slice(0, -1).join(', ')} and ${words.at(-1)}` : words[0];
  return `⚠️ The device was added, but ${list} did not finish. When you are on the same network as the device, open its panel in Settings and run 🩺 Scan for issues to finish.`;
}

export interface SetupOutcome {
  info: Record<string, unknown>;
  shellyId: string;
  role: ShellyRole | null;
  hardware: string;
  fwVersion: string;
  fwUpdateVersion: string;
  unfinished: UnfinishedStep[];
  /**
   * The API base the cloud alert hooks were written for, when the device took at least one;
   * the record keeps it so its panel knows the app wrote them.
   */
  cloudHooksBase?: string;
}

async function attempt(p: () => Promise<unknown>): Promise<boolean> {
  try {
    await p();
    return true;
  } catch {
    return false;
  }
}

async function cloudAlerts(rpc: ShellyRpcFn, shellyId: string, cloud: CloudAlertInput): Promise<boolean> {
  try {
    return (await setShellyHooksCloud(rpc, cloud.apiBase, cloud.vid, shellyId, null, cloud.secret)).length > 0;
  } catch {
    return false;
  }
}

export const AP_TEXTS = Object.freeze({
  gettingId: 'Getting Device ID (1/3)...',
  voltmeter: 'Enabling voltmeter…',
  cloudAlerts: 'Setting up cloud alerts (2/3)...',
  securing: 'Securing with vessel password…',
  sendingWifi: 'Sending Wi-Fi Credentials (3/3)...',
  rejected: 'Device rejected the Wi-Fi settings',
  checkFailed: 'Not connected yet — join the “shelly…” Wi-Fi network above, then check again.',
});

/** "Check connection": the device's information at the hotspot address, or null. */
export async function checkAccessPoint(getJson: (url: string) => Promise<unknown>): Promise<string | null> {
  try {
    const info = await getJson(`http://${SHELLY_AP_HOST}/rpc/Shelly.GetDeviceInfo`);
    if (!isRecord(info)) return null;
    const name = [info.model, info.app, info.id].find((v) => typeof v === 'string' && v !== '') ?? 'Shelly device';
    return `✓ Connected to ${String(name)}.`;
  } catch {
    return null;
  }
}

export interface AccessPointInput {
  ssid: string;
  password: string;
  /** The vessel's device password ("" when none is set). */
  devicePassword: string;
  /** Present when signed in: the cloud alert hooks are written. */
  cloud: CloudAlertInput | null;
  tempUnit: 'c' | 'f';
}

/** "Connect & Arm": every call to the hotspot address. Throws the wizard's error line. */
export async function runAccessPointSetup(deps: ProvisionDeps, input: AccessPointInput, progress: Progress): Promise<SetupOutcome> {
  const host = SHELLY_AP_HOST;
  const open = deps.rpcAt(host, '');
  const unfinished: UnfinishedStep[] = [];
  try {
    progress(AP_TEXTS.gettingId);
    let info: Record<string, unknown> = {};
    try {
      const answer = await open('Shelly.GetDeviceInfo', {});
      if (isRecord(answer)) info = answer;
    } catch (e) {
      console.warn('Shelly set-up: device information not read:', messageOf(e));
    }
    const shellyId = shellyIdOf(info);
    const role = detectShellyRole(info);
    if (role === 'Low Power Sensor') {
      progress(AP_TEXTS.voltmeter);
      if (!(await attempt(() => ensureShellyVoltmeter(open, { reboot: false })))) console.warn('Shelly set-up: the voltmeter was not enabled.');
    }
    if (role === 'Environmental Sensor') await attempt(() => setShellyTempUnit(open, input.tempUnit));
    let cloudHooksBase: string | undefined;
    if (input.cloud) {
      progress(AP_TEXTS.cloudAlerts);
      if (await cloudAlerts(open, shellyId, input.cloud)) cloudHooksBase = input.cloud.apiBase;
      else unfinished.push('cloud alerts');
    }
    // The realm is the id the device itself reports: a hash for another realm would lock
    // the device for good. Without one there is nothing safe to secure it with.
    let secured = false;
    if (input.devicePassword && typeof info.id === 'string' && info.id !== '') {
      progress(AP_TEXTS.securing);
      secured = await attempt(() => deps.setPassword(host, info.id as string, input.devicePassword, ''));
      if (!secured) unfinished.push('password');
    }
    progress(AP_TEXTS.sendingWifi);
    const rpc = secured ? deps.rpcAt(host, input.devicePassword) : open;
    try {
      await rpc('Wifi.SetConfig', wifiStaConfig(input.ssid, input.password));
    } catch (e) {
      throw new Error(messageOf(e) || AP_TEXTS.rejected);
    }
    return { info, shellyId, role, hardware: hardwareText(info), fwVersion: typeof info.ver === 'string' ? info.ver : '', fwUpdateVersion: '', unfinished, cloudHooksBase };
  } catch (e) {
    throw new Error(`Error: ${messageOf(e)}. Are you connected to the Shelly AP?`);
  }
}

export const ADDRESS_TEXTS = Object.freeze({
  connecting: 'Connecting to device…',
  firmware: 'Checking firmware…',
  voltmeter: 'Enabling voltmeter…',
  restarting: 'Waiting for the device to restart…',
  slowRestart: 'Device is slow to restart — continuing…',
  cloudAlerts: 'Setting up cloud alerts…',
  securing: 'Securing with vessel password…',
  bluetooth: 'Switching Bluetooth off…',
  wrongPassword: '🔒 Wrong password. Re-enter the device password and retry — or factory reset the device and add it fresh via Wi-Fi.',
  protected: '🔒 This device is password-protected. Enter its password below and retry — or factory reset it and add it fresh via Wi-Fi.',
});

const isAuthError = (message: string): boolean => /password|401|auth|unauthor/i.test(message);

export interface AddressInput {
  host: string;
  typedPassword: string;
  devicePassword: string;
  cloud: CloudAlertInput | null;
  tempUnit: 'c' | 'f';
}

/** Waits for a rebooting device: its information every 2 s for up to 30 s. */
async function waitForRestart(rpc: ShellyRpcFn, clock: Clock, progress: Progress): Promise<void> {
  progress(ADDRESS_TEXTS.restarting);
  const until = clock.now() + 30_000;
  while (clock.now() < until) {
    await sleepOn(clock, 2000);
    if (await attempt(() => rpc('Shelly.GetDeviceInfo', {}))) return;
  }
  progress(ADDRESS_TEXTS.slowRestart);
}

/** "Configure Device": every call to the typed address. Throws the wizard's error line. */
export async function runAddressSetup(deps: ProvisionDeps, input: AddressInput, progress: Progress): Promise<SetupOutcome> {
  const host = input.host.trim();
  let rpc = deps.rpcAt(host, input.typedPassword);
  let info: Record<string, unknown> = {};
  progress(ADDRESS_TEXTS.connecting);
  try {
    const answer = await rpc('Shelly.GetDeviceInfo', {});
    if (isRecord(answer)) info = answer;
    // A device answers its information without a password; whether the typed one is
    // right shows on a call it protects.
    if (info.auth_en === true) await rpc('Shelly.GetStatus', {});
  } catch (e) {
    const message = messageOf(e);
    if (isAuthError(message)) throw new Error(input.typedPassword ? ADDRESS_TEXTS.wrongPassword : ADDRESS_TEXTS.protected);
    throw new Error(`Error: ${message}. Ensure the IP is correct and on your network.`);
  }
  try {
    const unfinished: UnfinishedStep[] = [];
    const shellyId = shellyIdOf(info);
    const role = detectShellyRole(info);
    progress(ADDRESS_TEXTS.firmware);
    const fw = await shellyFirmwareInfo(rpc);
    if (role === 'Low Power Sensor') {
      progress(ADDRESS_TEXTS.voltmeter);
      try {
        const v = await ensureShellyVoltmeter(rpc, { reboot: true });
        if (v.rebooted) await waitForRestart(rpc, deps.clock, progress);
      } catch {
        unfinished.push('voltmeter');
      }
    }
    let cloudHooksBase: string | undefined;
    if (input.cloud) {
      progress(ADDRESS_TEXTS.cloudAlerts);
      if (await cloudAlerts(rpc, shellyId, input.cloud)) cloudHooksBase = input.cloud.apiBase;
      else unfinished.push('cloud alerts');
    }
    if (role === 'Environmental Sensor') await attempt(() => setShellyTempUnit(rpc, input.tempUnit));
    if (input.devicePassword && input.devicePassword !== input.typedPassword) {
      if (typeof info.id === 'string' && info.id !== '') {
        progress(ADDRESS_TEXTS.securing);
        if (await attempt(() => deps.setPassword(host, info.id as string, input.devicePassword, input.typedPassword))) {
          rpc = deps.rpcAt(host, input.devicePassword);
        } else unfinished.push('password');
      }
    }
    progress(ADDRESS_TEXTS.bluetooth);
    if (!(await attempt(() => disableShellyBle(rpc)))) unfinished.push('bluetooth');
    return { info, shellyId, role, hardware: hardwareText(info), fwVersion: fw.version, fwUpdateVersion: fw.updateVersion, unfinished, cloudHooksBase };
  } catch (e) {
    throw new Error(`Error: ${messageOf(e)}. Ensure the IP is correct and on your network.`);
  }
}

// ---- Handing a sleeping sensor to the hub ----------------------------------------------------

export interface HubWiringDeps {
  clock: Clock;
  wire(request: Record<string, unknown>): Promise<unknown>;
  sensors(): Promise<unknown[]>;
}

export const HUB_WIRING_LIMIT_MS = 10 * 60_000;
export const HUB_WIRING_POLL_MS = 3000;

export type HubWiringOutcome =
  | { kind: 'wired'; text: string; state: HubWiringState }
  | { kind: 'failed' | 'timeout' | 'error' | 'cancelled'; text: string };

/** Hands the sensor to the hub and follows its sensor list every 3 s for at most 10 minutes. */
export async function runHubWiring(
  request: Record<string, unknown>,
  deps: HubWiringDeps,
  progress: Progress,
  cancelled: () => boolean = () => false,
): Promise<HubWiringOutcome> {
  const id = String(request.id ?? '');
  progress(WIRING_TEXTS.handing);
  try {
    await deps.wire(request);
  } catch (e) {
    return { kind: 'error', text: messageOf(e) || WIRING_TEXTS.unreachable };
  }
  const start = deps.clock.now();
  for (;;) {
    await sleepOn(deps.clock, HUB_WIRING_POLL_MS);
    if (cancelled()) return { kind: 'cancelled', text: '' };
    const elapsed = deps.clock.now() - start;
    let state: HubWiringState | null;
    try {
      state = wiringStateOf(await deps.sensors(), id);
    } catch (e) {
      return { kind: 'error', text: messageOf(e) || WIRING_TEXTS.unreachable };
    }
    const text = wiringProgressText(state, elapsed);
    if (state?.state === 'wired') return { kind: 'wired', text, state };
    if (state?.state === 'failed') return { kind: 'failed', text };
    if (elapsed >= HUB_WIRING_LIMIT_MS) return { kind: 'timeout', text: WIRING_TEXTS.timedOut };
    progress(text);
  }
}

// ---- Catching a sleeping sensor ----------------------------------------------------------------

export const WAKE_TEXTS = Object.freeze({
  button: 'Set up alerts for this sensor',
  waiting: 'Waiting for the sensor…',
  press: 'Press the sensor’s button now…',
  pressLine: 'Waiting for the sensor to wake — press its button now.',
  notFound: 'The sensor did not wake within the setup window. Press its button and try again.',
  oneUrl: 'This sensor only accepts one destination per hook — adding the rest separately.',
  verified: 'Verified on the sensor: it will report to the hub and to the cloud.',
});

export const WAKE_WINDOW_MS = 300_000;
export const WAKE_PROBE_MS = 1200;
export const WAKE_ROUND_PAUSE_MS = 1000;
/** As many hosts as the hub scan asks at once. */
export const WAKE_PARALLEL = 32;

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** The record's address first, then .1 to .254 of each /24 this computer is on, each once. */
export function wakeCandidates(localIp: string | null | undefined, ownAddresses: readonly string[]): string[] {
  const out = new Set<string>();
  if (localIp && IPV4.test(localIp.trim())) out.add(localIp.trim());
  for (const a of ownAddresses) {
    const m = IPV4.exec(a.trim());
    if (!m) continue;
    for (let i = 1; i <= 254; i++) out.add(`${m[1]}.${m[2]}.${m[3]}.${i}`);
  }
  return [...out];
}

export interface WakeDeps {
  clock: Clock;
  /** This computer's IPv4 addresses (`local_ipv4s`). */
  ownAddresses(): Promise<string[]>;
  /** GET http://host/shelly with a time limit: its JSON, or a rejection. */
  probe(host: string, timeoutMs: number): Promise<unknown>;
}

/** Rounds over the candidates until the sensor answers as itself or the window closes: its host, or null. */
export async function findWakingSensor(shellyId: string, localIp: string | null | undefined, deps: WakeDeps): Promise<string | null> {
  let own: string[] = [];
  try {
    own = await deps.ownAddresses();
  } catch {
    own = [];
  }
  const hosts = wakeCandidates(localIp, own);
  if (hosts.length === 0) return null;
  const want = shellyId.toLowerCase();
  const deadline = deps.clock.now() + WAKE_WINDOW_MS;
  while (deps.clock.now() < deadline) {
    let found: string | null = null;
    let next = 0;
    const worker = async (): Promise<void> => {
      while (found === null && next < hosts.length && deps.clock.now() < deadline) {
        const host = hosts[next++];
        try {
          const answer = await deps.probe(host, WAKE_PROBE_MS);
          if (isRecord(answer) && typeof answer.id === 'string' && answer.id.toLowerCase() === want) found ??= host;
        } catch {
          // Asleep, or not a Shelly: the next round asks again.
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(WAKE_PARALLEL, hosts.length) }, worker));
    if (found !== null) return found;
    if (deps.clock.now() + WAKE_ROUND_PAUSE_MS >= deadline) break;
    await sleepOn(deps.clock, WAKE_ROUND_PAUSE_MS);
  }
  return null;
}

interface ListedHook {
  id: unknown;
  event: string;
  urls: string[];
}

async function listHooks(rpc: ShellyRpcFn): Promise<ListedHook[]> {
  const answer = await rpc('Webhook.List', {});
  const hooks = isRecord(answer) && Array.isArray(answer.hooks) ? answer.hooks : [];
  return hooks.filter(isRecord).map((h) => ({
    id: h.id,
    event: typeof h.event === 'string' ? h.event : '',
    urls: Array.isArray(h.urls) ? h.urls.filter((u): u is string => typeof u === 'string') : [],
  }));
}

/** Host, path and the `event` query value: what makes two hook URLs the same destination. */
function destinationOf(url: string): string | null {
  try {
    const u = new URL(url);
    return `${u.host.toLowerCase()}${u.pathname}?${u.searchParams.get('event') ?? ''}`;
  } catch {
    return null;
  }
}

function missingOf(hooks: ListedHook[], desired: readonly SensorHook[]): { confirmed: string[]; missing: SensorHook[] } {
  const confirmed: string[] = [];
  const missing: SensorHook[] = [];
  for (const d of desired) {
    const held = new Set(hooks.filter((h) => h.event === d.event).flatMap((h) => h.urls.map(destinationOf)));
    const lost = d.urls.filter((u) => !held.has(destinationOf(u)));
    confirmed.push(...d.urls.filter((u) => !lost.includes(u)));
    if (lost.length > 0) missing.push({ event: d.event, urls: lost });
  }
  return { confirmed, missing };
}

export interface AlertSetupResult {
  ok: boolean;
  host: string;
  confirmed: string[];
  missing: SensorHook[];
  detail: string;
}

/** Writes the desired alert hooks on a woken sensor and checks what it kept. */
export async function writeAlertHooks(rpc: ShellyRpcFn, host: string, desired: readonly SensorHook[], progress: Progress): Promise<AlertSetupResult> {
  const existing = await listHooks(rpc);
  for (const d of desired) {
    const hook = existing.find((h) => h.event === d.event);
    if (hook) {
      const others = hook.urls.filter((u) => !d.urls.some((w) => destinationOf(w) === destinationOf(u)));
      await rpc('Webhook.Update', { id: hook.id, enable: true, urls: [...d.urls, ...others] });
    } else {
      await rpc('Webhook.Create', { cid: 0, enable: true, event: d.event, name: 'mgtl', urls: d.urls });
    }
  }
  let check = missingOf(await listHooks(rpc), desired);
  if (check.missing.length > 0) {
    progress(WAKE_TEXTS.oneUrl);
    for (const m of check.missing) {
      for (const url of m.urls) {
        try {
          await rpc('Webhook.Create', { cid: 0, enable: true, event: m.event, name: 'mgtl', urls: [url] });
        } catch {
          // Counted as missing below (the device's hook slots may be full).
        }
      }
    }
    check = missingOf(await listHooks(rpc), desired);
  }
  const count = check.missing.reduce((n, m) => n + m.urls.length, 0);
  return {
    ok: count === 0,
    host,
    confirmed: check.confirmed,
    missing: check.missing,
    detail: count === 0 ? WAKE_TEXTS.verified : `The sensor accepted some destinations but not all (${count} missing). Its hook slots may be full.`,
  };
}

export interface CatchSensorInput {
  shellyId: string;
  localIp?: string | null;
  desired: readonly SensorHook[];
}

/** Waits for the sensor to wake, then writes and verifies its alerts. */
export async function catchSleepingSensor(
  input: CatchSensorInput,
  deps: WakeDeps & { rpcAt(host: string): ShellyRpcFn },
  progress: Progress,
): Promise<AlertSetupResult | null> {
  progress(WAKE_TEXTS.pressLine);
  const host = await findWakingSensor(input.shellyId, input.localIp, deps);
  if (!host) return null;
  progress(`Found it at ${host} — writing its alert destinations.`);
  return writeAlertHooks(deps.rpcAt(host), host, input.desired, progress);
}

// ---- After a Bluetooth hand-over ---------------------------------------------------------------

export type BluetoothNext = 'hub_wiring' | 'confirm' | 'reach_lan';

/**
 * Where the Bluetooth path goes once the device has the Wi-Fi: a sleeping sensor with hooks
 * to write goes to a hub that wires sensors (it catches the sensor when it wakes); without
 * a learned address there is nothing to reach; otherwise the phone finishes on the LAN.
 */
export function bluetoothNextStep(sleepy: boolean, hubWiresSensors: boolean, hookCount: number, localIp: string | null): BluetoothNext {
  if (sleepy && hubWiresSensors && hookCount > 0) return 'hub_wiring';
  if (!localIp) return 'confirm';
  return 'reach_lan';
}

export { UNKNOWN_SHELLY };
