// Shelly Gen2 RPC over Bluetooth LE, for the mobile builds: one request at a time through
// the device's GATT service — the frame's length to the transmit-control characteristic,
// the frame in 20-byte chunks to the data characteristic, then the answer's length from the
// receive-control characteristic and the answer from the data characteristic — with the
// same digest challenge as the LAN call. The platform's Bluetooth plug-in is reached
// through `BleTransport`, which a mobile build registers (bleSlot.ts); the desktop build
// has none, so the wizard does not offer this path there.

import { sleepOn, systemClock, type Clock } from '../../core/base/clock';
import { isPlainObject as isRecord } from '../../core/base/guards';
import { SHELLY_TEXTS, cnonceFromBytes, parseShellyChallenge, shellyAuthObject, quietly, type ShellyRpcFn } from './shellyRpc';
import { webCryptoBytes, type ByteSource } from '../../core/base/secureRandom';
import { setShellyHooksCloud } from './shellyHooks';

export const SHELLY_GATT = Object.freeze({
  service: '5f6d4f53-5f52-5043-5f53-56435f49445f',
  data: '5f6d4f53-5f52-5043-5f64-6174615f5f5f',
  txCtl: '5f6d4f53-5f52-5043-5f74-785f63746c5f',
  rxCtl: '5f6d4f53-5f52-5043-5f72-785f63746c5f',
});

export const BLE_CONNECT_LIMIT_MS = 12_000;
export const BLE_CHUNK_BYTES = 20;

/** What the page needs from the platform's Bluetooth LE plug-in. */
export interface BleTransport {
  /** Scans for `ms`, calling `onDevice` for each advertisement (duplicates allowed). */
  scan(ms: number, onDevice: (device: { deviceId: string; name: string }) => void): Promise<void>;
  connect(deviceId: string, timeoutMs: number): Promise<void>;
  read(deviceId: string, service: string, characteristic: string): Promise<Uint8Array>;
  write(deviceId: string, service: string, characteristic: string, data: Uint8Array): Promise<void>;
  disconnect(deviceId: string): Promise<void>;
}

export const BLE_TEXTS = Object.freeze({
  noResponse: 'No BLE response from device',
  rpcError: 'Shelly BLE RPC error',
  refused:
    'The device refused the vessel’s device password — it was locked with a different one. Factory-reset it (hold its button ~10 s) and add it again.',
  cloudAlerts: 'Setting up cloud alerts…',
  sendingWifi: 'Sending Wi-Fi credentials…',
  waitingJoin: 'Waiting for the device to join Wi-Fi…',
  reconnecting: 'Reconnecting to the device…',
});

export interface BleDeps {
  clock?: Clock;
  randomBytes?: ByteSource;
}

const be32 = (n: number): Uint8Array => new Uint8Array([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
const readBe32 = (b: Uint8Array): number => (b.length < 4 ? 0 : ((b[0] << 24) >>> 0) + (b[1] << 16) + (b[2] << 8) + b[3]);

async function exchange(t: BleTransport, deviceId: string, frame: Record<string, unknown>, clock: Clock): Promise<unknown> {
  const bytes = new TextEncoder().encode(JSON.stringify(frame));
  await t.write(deviceId, SHELLY_GATT.service, SHELLY_GATT.txCtl, be32(bytes.length));
  for (let i = 0; i < bytes.length; i += BLE_CHUNK_BYTES) {
    await t.write(deviceId, SHELLY_GATT.service, SHELLY_GATT.data, bytes.slice(i, i + BLE_CHUNK_BYTES));
  }
  let length = 0;
  for (let i = 0; i < 60 && length === 0; i++) {
    if (i > 0) await sleepOn(clock, 100);
    length = readBe32(await t.read(deviceId, SHELLY_GATT.service, SHELLY_GATT.rxCtl));
  }
  if (length === 0) throw new Error(BLE_TEXTS.noResponse);
  const parts: Uint8Array[] = [];
  let got = 0;
  for (let i = 0; i < 200 && got < length; i++) {
    const chunk = await t.read(deviceId, SHELLY_GATT.service, SHELLY_GATT.data);
    if (chunk.length === 0) {
      await sleepOn(clock, 50);
      continue;
    }
    parts.push(chunk);
    got += chunk.length;
  }
  const all = new Uint8Array(got);
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  try {
    return JSON.parse(new TextDecoder().decode(all.slice(0, length)));
  } catch {
    throw new Error(BLE_TEXTS.rpcError);
  }
}

const frameId = (clock: Clock): number => Math.floor(clock.random() * 1_000_000);

function errorOf(answer: unknown): Record<string, unknown> | null {
  return isRecord(answer) && isRecord(answer.error) ? answer.error : null;
}

const errorText = (error: Record<string, unknown>): string =>
  typeof error.message === 'string' && error.message ? error.message : BLE_TEXTS.rpcError;

/** One RPC over an open connection; answers the call's `result`. */
export async function bleRpc(
  t: BleTransport,
  deviceId: string,
  method: string,
  params: Record<string, unknown> = {},
  password = '',
  deps: BleDeps = {},
): Promise<unknown> {
  const clock = deps.clock ?? systemClock;
  const first = await exchange(t, deviceId, { id: frameId(clock), src: 'mgtl', method, params }, clock);
  const error = errorOf(first);
  if (!error) return isRecord(first) ? first.result : first;
  if (error.code !== 401) throw new Error(errorText(error));
  if (!password) throw new Error(SHELLY_TEXTS.locked);
  const challenge = parseShellyChallenge(first, null);
  if (!challenge) throw new Error(SHELLY_TEXTS.challengeNotUnderstood);
  const auth = await shellyAuthObject(challenge, password, cnonceFromBytes((deps.randomBytes ?? webCryptoBytes)(4)));
  const second = await exchange(t, deviceId, { id: frameId(clock), src: 'mgtl', method, params, auth }, clock);
  const again = errorOf(second);
  if (again?.code === 401) throw new Error(BLE_TEXTS.refused);
  if (again) throw new Error(errorText(again));
  return isRecord(second) ? second.result : second;
}

/** The channel as an `rpc` seam (for the hook writer and the set-up calls). */
export const bleRpcFn = (t: BleTransport, deviceId: string, password: string, deps: BleDeps = {}): ShellyRpcFn =>
  (method, params = {}) => bleRpc(t, deviceId, method, params, password, deps);

/** Shelly devices advertising nearby, by device id. */
export async function scanShellyDevices(t: BleTransport, ms = 7000): Promise<{ deviceId: string; name: string }[]> {
  const found = new Map<string, string>();
  await t.scan(ms, ({ deviceId, name }) => {
    if (typeof name === 'string' && name.toLowerCase().includes('shelly') && !found.has(deviceId)) found.set(deviceId, name);
  });
  return [...found].map(([deviceId, name]) => ({ deviceId, name }));
}

export interface WifiNetwork {
  ssid: string;
  rssi: number;
}

/** Each SSID once with its strongest signal (a missing one counts as -100), strongest first. */
export function strongestNetworks(answer: unknown): WifiNetwork[] {
  const list = isRecord(answer) ? (Array.isArray(answer.results) ? answer.results : Array.isArray(answer.aps) ? answer.aps : []) : [];
  const best = new Map<string, number>();
  for (const n of list) {
    if (!isRecord(n) || typeof n.ssid !== 'string') continue;
    const ssid = n.ssid.trim();
    if (!ssid) continue;
    const rssi = typeof n.rssi === 'number' && Number.isFinite(n.rssi) ? n.rssi : -100;
    if (!best.has(ssid) || rssi > best.get(ssid)!) best.set(ssid, rssi);
  }
  return [...best].map(([ssid, rssi]) => ({ ssid, rssi })).sort((a, b) => b.rssi - a.rssi);
}

/** The networks the device sees, asked over Bluetooth. */
export async function bleScanWifi(t: BleTransport, deviceId: string, deps: BleDeps = {}): Promise<WifiNetwork[]> {
  try {
    await t.connect(deviceId, BLE_CONNECT_LIMIT_MS);
    return strongestNetworks(await bleRpc(t, deviceId, 'Wifi.Scan', {}, '', deps));
  } finally {
    await quietly(() => t.disconnect(deviceId));
  }
}

/** The station settings for a network; an empty password joins it as an open one. */
export const wifiStaConfig = (ssid: string, password: string) => ({
  config: { sta: { ssid, pass: password, is_open: password === '', enable: true } },
});

export const isShellyUni = (info: unknown): boolean =>
  isRecord(info) && [info.app, info.model].some((v) => typeof v === 'string' && v.toLowerCase().includes('uni'));

export interface BleProvisionOptions {
  ssid: string;
  password: string;
  devicePassword: string;
  /** The cloud API base for the alert hooks (absent when signed out). */
  webhookBase?: string | null;
  vid?: string | null;
  secret?: string | null;
  onProgress?: (text: string) => void;
}

export interface BleProvisionResult {
  info: Record<string, unknown>;
  /** The address the device joined with, when it did. */
  localIp: string | null;
  /** The last `status` text of the join polls. */
  lastStatus: string;
  /** The API base the cloud alert hooks were written for, when the device took at least one. */
  cloudHooksBase?: string;
}

/** Sends the vessel's Wi-Fi to a device over Bluetooth and waits for it to join. */
export async function bleProvision(t: BleTransport, deviceId: string, opts: BleProvisionOptions, deps: BleDeps = {}): Promise<BleProvisionResult> {
  const clock = deps.clock ?? systemClock;
  const rpc = bleRpcFn(t, deviceId, opts.devicePassword, deps);
  try {
    await t.connect(deviceId, BLE_CONNECT_LIMIT_MS);
    const infoAnswer = await rpc('Shelly.GetDeviceInfo', {});
    const info = isRecord(infoAnswer) ? infoAnswer : {};
    const shellyId = typeof info.id === 'string' ? info.id : typeof info.mac === 'string' ? info.mac : '';
    let cloudHooksBase: string | undefined;
    if (opts.webhookBase && opts.vid && !isShellyUni(info)) {
      opts.onProgress?.(BLE_TEXTS.cloudAlerts);
      const covered = await quietly(() => setShellyHooksCloud(rpc, opts.webhookBase!, opts.vid!, shellyId, null, opts.secret ?? null));
      if (Array.isArray(covered) && covered.length > 0) cloudHooksBase = opts.webhookBase;
    }
    opts.onProgress?.(BLE_TEXTS.sendingWifi);
    const set = await rpc('Wifi.SetConfig', wifiStaConfig(opts.ssid, opts.password));
    if (isRecord(set) && set.restart_required === true) await quietly(() => rpc('Shelly.Reboot', {}));
    opts.onProgress?.(BLE_TEXTS.waitingJoin);
    let localIp: string | null = null;
    let lastStatus = '';
    let reconnects = 0;
    for (let poll = 0; poll < 24 && !localIp; poll++) {
      if (poll > 0) await sleepOn(clock, 2500);
      try {
        const st = await rpc('Wifi.GetStatus', {});
        if (isRecord(st)) {
          if (typeof st.status === 'string') lastStatus = st.status;
          if (typeof st.sta_ip === 'string' && st.sta_ip !== '' && st.sta_ip !== '0.0.0.0') localIp = st.sta_ip;
        }
      } catch {
        if (reconnects >= 3) break;
        reconnects++;
        opts.onProgress?.(BLE_TEXTS.reconnecting);
        await quietly(() => t.disconnect(deviceId));
        await sleepOn(clock, 4000);
        const again = await quietly(async () => {
          await t.connect(deviceId, BLE_CONNECT_LIMIT_MS);
          return true;
        });
        if (!again) break;
      }
    }
    return { info, localIp, lastStatus, cloudHooksBase };
  } finally {
    await quietly(() => t.disconnect(deviceId));
  }
}
