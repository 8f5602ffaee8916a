// The add-router wizard's logic: finding a GL.iNet router on the vessel network, the
// defaults per vendor, the device record it writes, and the two ways a router is added —
// handed to the vessel's hub (which signs in to it and reports for it), or managed by this
// app on the LAN (with the first-time set-up of a router that has never been set up).

import { isPlainObject, messageOf } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { routerDeviceId } from '../../core/store/deviceIds';
import { hubRouterAddRequest, makeRouterGpsSource, type VesselWifi } from '../../devices/index';
import { glinetBaseUrl, glinetFirstTimeSetup, parseGlinetChallenge } from '../drivers/glinet';
import { getRouterDriver } from '../drivers/index';
import type { RouterCredential, RouterProbe, WifiRadio } from '../drivers/types';
import type { Outcome } from '../../core/base/result';

export const WIZARD_DEFAULT_HOSTS: Readonly<Record<string, string>> = Object.freeze({ glinet: '192.168.8.1', starlink: '192.168.100.1' });
export const WIZARD_DEFAULT_USERS: Readonly<Record<string, string>> = Object.freeze({
  glinet: 'root',
  peplink: 'admin',
  cradlepoint: 'admin',
  teltonika: 'admin',
  starlink: '',
  quaybright: 'root',
});

/** The user name field shows for vendors other than GL.iNet that sign in with credentials. */
export const showsUsername = (vendor: string): boolean => vendor !== 'glinet' && getRouterDriver(vendor)?.meta.needsCreds !== false;

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** The gateways, then .1 and .254 of each local address's /24, without repeats and in that order. */
export function discoveryCandidates(gateways: readonly string[], localIpv4s: readonly string[]): string[] {
  const out: string[] = [];
  const add = (ip: string) => {
    if (IPV4.test(ip) && !out.includes(ip)) out.push(ip);
  };
  for (const g of gateways) add(g);
  for (const ip of localIpv4s) {
    const m = IPV4.exec(ip);
    if (!m) continue;
    const prefix = `${m[1]}.${m[2]}.${m[3]}.`;
    add(`${prefix}1`);
    add(`${prefix}254`);
  }
  return out;
}

/** The addresses of the routers the vessel already has, as discovery compares them. */
export function knownRouterHosts(devices: readonly { type?: unknown; netHost?: unknown }[]): Set<string> {
  return new Set(
    devices
      .filter((d) => d.type === 'network_device' && typeof d.netHost === 'string')
      .map((d) => (d.netHost as string).trim())
      .filter((h) => h !== ''),
  );
}

export type ChallengePost = (url: string, body: string) => Promise<{ status: number; text(): Promise<string> }>;

export const CHALLENGE_BODY = JSON.stringify({ jsonrpc: '2.0', method: 'challenge', params: { username: 'root' }, id: 0 });

/** Asks every candidate at once; the first in candidate order that answers a 4.x challenge. */
export async function discoverGlinet(candidates: readonly string[], post: ChallengePost): Promise<string | null> {
  const answers = await Promise.all(
    candidates.map(async (ip) => {
      try {
        const answer = await post(`http://${ip}/rpc`, CHALLENGE_BODY);
        if (answer.status < 200 || answer.status > 299) return false;
        const body = JSON.parse(await answer.text()) as unknown;
        return isPlainObject(body) && parseGlinetChallenge(body.result) !== null;
      } catch {
        return false;
      }
    }),
  );
  const i = answers.indexOf(true);
  return i >= 0 ? candidates[i] : null;
}

export interface RouterForm {
  vendor: string;
  name: string;
  host: string;
  /** As typed; empty means the driver's default. */
  port: string;
  username: string;
  password: string;
}

export const portOf = (form: RouterForm): number | undefined => {
  const n = Number(form.port.trim());
  return form.port.trim() !== '' && Number.isInteger(n) && n > 0 && n <= 65535 ? n : undefined;
};

export function recordName(form: RouterForm, probe: RouterProbe | null): string {
  return form.name.trim() || probe?.model || getRouterDriver(form.vendor)?.meta.label || 'Router';
}

export function buildRouterRecord(
  id: string,
  form: RouterForm,
  probe: RouterProbe | null,
  extra: { providesGps: boolean; hubManaged?: boolean; agentEnrolled?: boolean },
): DeviceRecord {
  const record: DeviceRecord = {
    id,
    type: 'network_device',
    role: 'Connectivity',
    name: recordName(form, probe),
    netVendor: form.vendor,
    netPollSec: 300,
    netProvidesGps: extra.providesGps,
    netGpsPollSec: 120,
  };
  const host = form.host.trim();
  if (host) record.netHost = host;
  const port = portOf(form);
  if (port !== undefined) record.netPort = port;
  if (probe?.model) record.netModel = probe.model;
  if (probe?.firmware) record.netFirmware = probe.firmware;
  if (extra.hubManaged) {
    record.netManagedBy = 'hub';
    record.netAgentEnrolled = extra.agentEnrolled === true;
  }
  return record;
}

/** Adds the record, or updates the one with the same id. */
export function upsertRecord(devices: readonly DeviceRecord[], record: DeviceRecord): DeviceRecord[] {
  const i = devices.findIndex((d) => d.id === record.id);
  if (i < 0) return [...devices, record];
  const next = [...devices];
  next[i] = { ...next[i], ...record };
  return next;
}

// ---- Adding an app-managed router ---------------------------------------------------------

export interface AppAddDeps {
  vid: string;
  devicePassword(vid: string): Promise<string | null>;
  wifi: VesselWifi | null;
  /** Signs in and answers a session for the driver's operations. */
  login(form: RouterForm, credential: RouterCredential): Promise<unknown>;
  saveCredential(deviceId: string, credential: RouterCredential): Promise<boolean>;
  randomId(n: number): string;
  onProgress(text: string): void;
}

export interface AppAddInput {
  form: RouterForm;
  uninitialised: boolean;
  applyWifi: boolean;
  providesGps: boolean;
  probe: RouterProbe | null;
}

export type AddOutcome = Outcome<{ record: DeviceRecord; message: string | null; setPassword: boolean }>;


export async function addAppManagedRouter(input: AppAddInput, deps: AppAddDeps): Promise<AddOutcome> {
  const driver = getRouterDriver(input.form.vendor);
  if (!driver?.login) return { ok: false, error: 'Test failed.' };
  let password = input.form.password;
  const username = input.form.username.trim() || WIZARD_DEFAULT_USERS[input.form.vendor] || '';
  let message: string | null = null;

  if (input.uninitialised) {
    const devicePassword = await deps.devicePassword(deps.vid).catch(() => null);
    if (!devicePassword) {
      return { ok: false, error: 'Couldn’t get this vessel’s Device Password — you need co-owner access and a connection the first time.' };
    }
    deps.onProgress('Setting the router’s password…');
    try {
      await glinetFirstTimeSetup(glinetBaseUrl(input.form.host, portOf(input.form)), devicePassword, deps.wifi?.ssid || null, deps.wifi?.password || null);
    } catch (e) {
      return { ok: false, error: messageOf(e, 'Could not complete the router’s first-time setup.') };
    }
    password = devicePassword;
  } else if (input.applyWifi && deps.wifi?.ssid) {
    const key = deps.wifi.password ?? '';
    if (key && key.length < 8) return { ok: false, error: 'A Wi-Fi password must be at least 8 characters.' };
    if (key.length > 63) return { ok: false, error: 'A Wi-Fi password must be 63 characters or fewer.' };
    deps.onProgress('Putting the router on the vessel’s Wi-Fi…');
    try {
      const session = await deps.login(input.form, { username, password });
      const radios: WifiRadio[] = driver.readWifi ? await driver.readWifi(session) : [];
      for (const radio of radios) {
        for (const n of radio.networks) {
          if (!n.enabled || n.guest || !n.iface || n.ssid === deps.wifi.ssid) continue;
          await driver.writeWifi!(session, key ? { iface: n.iface, ssid: deps.wifi.ssid, key } : { iface: n.iface, ssid: deps.wifi.ssid });
        }
      }
    } catch (e) {
      message = `Added, but the Wi-Fi couldn’t be set: ${messageOf(e, 'unknown error')}`;
      deps.onProgress(message);
    }
  }

  let probe = input.probe;
  if (!probe && driver.probe) {
    try {
      probe = await driver.probe(await deps.login(input.form, { username, password }));
    } catch {
      probe = null;
    }
  }
  const id = routerDeviceId(probe?.mac, deps.randomId(9));
  await deps.saveCredential(id, { username, password });
  const record = buildRouterRecord(id, input.form, probe, { providesGps: input.providesGps });
  return { ok: true, record, message, setPassword: input.uninitialised };
}

// ---- Adding a hub-managed router ----------------------------------------------------------

export interface HubProbeResult {
  probe: RouterProbe | null;
  gpsSupported: 'yes' | 'no' | 'unknown';
  raw: Record<string, unknown>;
}

/** The hub's answer to the router action `probe`. */
export function readHubProbe(answer: unknown): HubProbeResult {
  const a = isPlainObject(answer) ? answer : {};
  const p = isPlainObject(a.probe) ? a.probe : a;
  const probe: RouterProbe = {};
  for (const k of ['model', 'firmware', 'mac', 'serial'] as const) if (typeof p[k] === 'string' && p[k] !== '') probe[k] = p[k] as string;
  const gps = a.gpsSupported ?? a.gps;
  return {
    probe: Object.keys(probe).length ? probe : null,
    gpsSupported: gps === true || gps === 'yes' ? 'yes' : gps === false || gps === 'no' ? 'no' : 'unknown',
    raw: a,
  };
}

export interface HubAddDeps {
  hubAction(body: Record<string, unknown> & { action: 'probe' | 'add' | 'apn'; id?: string }): Promise<unknown>;
  mintToken(deviceId: string): Promise<Outcome<{ token: string }>>;
  randomId(n: number): string;
  devices: readonly DeviceRecord[];
  onProgress(text: string): void;
}

export interface HubAddInput {
  form: RouterForm;
  probe: HubProbeResult | null;
  gpsOn: boolean;
  linkGps?: { id: string; host?: string; port?: number } | null;
  manualApn?: string | null;
}

export type HubAddOutcome = Outcome<{ records: DeviceRecord[]; router: DeviceRecord; message: string; forgetGpsCredentialOf: string | null }>;

export async function addHubManagedRouter(input: HubAddInput, deps: HubAddDeps): Promise<HubAddOutcome> {
  const { form } = input;
  const username = form.username.trim() || WIZARD_DEFAULT_USERS[form.vendor] || '';
  try {
    let probe = input.probe;
    if (!probe) {
      deps.onProgress('Asking the hub to sign in to the router…');
      probe = readHubProbe(
        await deps.hubAction({ action: 'probe', vendor: form.vendor, host: form.host.trim(), port: portOf(form), username, password: form.password }),
      );
    }
    const id = routerDeviceId(probe.probe?.mac, deps.randomId(9), probe.probe?.serial);
    const name = recordName(form, probe.probe);
    deps.onProgress('Issuing this router a key…');
    const minted = await deps.mintToken(id).catch((e: unknown) => ({ ok: false as const, error: messageOf(e, '') }));
    const gpsDevId = input.gpsOn ? (input.linkGps?.id ?? `mgt_gps_${deps.randomId(9)}`) : null;
    deps.onProgress('Handing the router to the hub…');
    await deps.hubAction({
      ...hubRouterAddRequest({
        id,
        vendor: form.vendor,
        name,
        host: form.host,
        port: portOf(form) ?? null,
        username,
        password: form.password,
        agentToken: minted.ok ? minted.token : null,
        gpsEnabled: input.gpsOn,
        gpsDevId,
        pollSecs: 300,
      }),
      action: 'add',
      id,
    });
    let message = minted.ok
      ? 'The hub is managing this router and reporting for it — nothing runs on the router itself.'
      : `Added — the hub is managing it, but cloud reporting could not be set up: ${minted.error || 'unknown error'}. You can retry from its settings.`;
    if (input.manualApn) {
      try {
        await deps.hubAction({ action: 'apn', id, mode: 'manual', apn: input.manualApn });
      } catch (e) {
        message = `Added, but the APN could not be set: ${messageOf(e, 'unknown error')}. You can retry from its settings.`;
      }
    }
    const router = buildRouterRecord(id, form, probe.probe, { providesGps: input.gpsOn, hubManaged: true, agentEnrolled: minted.ok });
    let records = upsertRecord(deps.devices, router);
    let forgetGpsCredentialOf: string | null = null;
    if (input.gpsOn && gpsDevId) {
      const linked = input.linkGps ? records.find((d) => d.id === input.linkGps!.id) : undefined;
      if (linked) {
        records = upsertRecord(records, { ...linked, gpsViaHub: true, gpsRouterId: id, gpsHost: router.netHost, gpsPort: router.netPort });
        forgetGpsCredentialOf = linked.id;
      } else {
        const primary = !records.some((d) => d.type === 'gps_source');
        records = upsertRecord(records, makeRouterGpsSource({ gpsDevId, router, pollSec: 120, primary }));
      }
    }
    return { ok: true, records, router, message, forgetGpsCredentialOf };
  } catch (e) {
    return { ok: false, error: messageOf(e, 'The hub could not add the router.') };
  }
}
