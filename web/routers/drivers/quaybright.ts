// A GL.iNet router running Quaybright OS, managed through its hub-lite agent's hub API
// (`/api/hub/...`) on the router's LAN door, or through the cloud relay when the router
// has no known address. No password: the agent takes this account's hub key.

import { HubHttpError, hubLiteDoorCall, hubLiteErrorText, isHubHttpError, type HubLiteTarget } from '../../hub/index';
import { routersEnvironment } from '../routersEnvironment';
import { isRecord, listOf, present, recordOf, strictNumberOf, textOf } from './lan';
import {
  RouterError,
  type ClientLink,
  type LanSettings,
  type RouterClient,
  type RouterOperations,
  type UplinkScanEntry,
  type UplinkState,
  type WanKind,
  type WifiNetwork,
  type WifiRadio,
} from './types';

export interface QbOsRecord {
  version: string;
  profile?: string;
  upstream?: string;
}

export interface QbOsSession {
  target: HubLiteTarget | null;
  os: QbOsRecord;
}

export const QB_OS_NOT_OFFERED =
  'This router did not offer that — it is not running Quaybright OS, or its Quaybright OS is too old for it. Check for an update under Router upkeep.';
export const ADMIN_PASSWORD_LAN_ONLY =
  'Changing the router’s admin password needs this phone or computer on the vessel’s network — it is never sent through the cloud.';

interface AgentRequest {
  method?: 'GET' | 'POST' | 'DELETE';
  body?: unknown;
  timeoutMs?: number;
  lanOnly?: boolean;
}

export function qbOsTarget(record: { id?: unknown; netHost?: unknown }): HubLiteTarget | null {
  const host = typeof record.netHost === 'string' ? record.netHost.trim() : '';
  if (!host) return null;
  return { deviceId: typeof record.id === 'string' ? record.id : '', host };
}

async function agent(target: HubLiteTarget | null, path: string, req: AgentRequest = {}): Promise<unknown> {
  try {
    return await hubLiteDoorCall(
      target,
      `/api/hub${path}`,
      { method: req.method ?? 'GET', body: req.body, timeoutMs: req.timeoutMs, lanOnly: req.lanOnly },
      routersEnvironment().common.hubContext(),
    );
  } catch (e) {
    if (isHubHttpError(e)) {
      throw new RouterError(e.status === 501 ? QB_OS_NOT_OFFERED : hubLiteErrorText(e.status, e.detail), { cause: e });
    }
    throw e;
  }
}

/** The agent's OS record, or null when the answer is not one. */
export function parseQbOs(answer: unknown): QbOsRecord | null {
  const a = recordOf(answer);
  const version = textOf(a.version);
  if (!version) return null;
  return present({ version, profile: textOf(a.profile), upstream: textOf(a.upstream) });
}

const WANS: WanKind[] = ['wired', 'repeater', 'lte', 'starlink', 'none'];
const LINKS: ClientLink[] = ['2g', '5g', 'wired', 'guest2g', 'guest5g', 'unknown'];
const UPLINKS: UplinkState['state'][] = ['idle', 'connecting', 'connected', 'failed'];

const only = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T =>
  typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;

function lanFrom(answer: unknown): LanSettings {
  const a = recordOf(answer);
  const ip = textOf(a.ip);
  const netmask = textOf(a.netmask);
  if (!ip || !netmask) throw new RouterError('The router answered, but its LAN configuration could not be read.');
  return present({ ip, netmask, dhcpStart: textOf(a.dhcpStart) ?? strictNumberOf(a.dhcpStart), dhcpEnd: textOf(a.dhcpEnd) ?? strictNumberOf(a.dhcpEnd) });
}

function pick(change: object, keys: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const k of keys) {
    const v = (change as Record<string, unknown>)[k];
    if (v !== undefined) out[k] = v;
  }
  return out;
}

const WIFI_KEYS = ['iface', 'ssid', 'key', 'encryption', 'enabled', 'hidden', 'device', 'channel', 'txpower'] as const;

export const qbOsOperations: RouterOperations<QbOsSession> = {
  async login(record) {
    const target = qbOsTarget(record);
    const os = parseQbOs(await agent(target, '/os'));
    if (!os) throw new RouterError('The router answered, but not as Quaybright OS.');
    return { target, os };
  },
  async probe(s) {
    let status: Record<string, unknown> = {};
    try {
      status = recordOf(await agent(s.target, '/status'));
    } catch {
      // The OS record already names the firmware.
    }
    const hubId = textOf(status.hubId);
    return present({ firmware: `Quaybright OS ${s.os.version}`, serial: hubId?.replace(/^mgt_net_/, '') });
  },
  async readWan(s) {
    const a = recordOf(await agent(s.target, '/net/wan'));
    if (typeof a.wan !== 'string') throw new RouterError('The router answered, but its internet status could not be read.');
    return present({ wan: only(a.wan, WANS, 'none'), up: a.up === true, ip: textOf(a.ip) });
  },
  async readLan(s) {
    return lanFrom(await agent(s.target, '/net/lan'));
  },
  async writeLan(s, lan) {
    await agent(s.target, '/net/lan', { method: 'POST', body: pick(lan, ['ip', 'netmask', 'dhcpStart', 'dhcpEnd']) });
  },
  async readWifi(s): Promise<WifiRadio[]> {
    return listOf(recordOf(await agent(s.target, '/net/wifi')).radios)
      .filter(isRecord)
      .filter((r) => typeof r.device === 'string')
      .map((r) =>
        present({
          device: r.device as string,
          band: textOf(r.band),
          channel: strictNumberOf(r.channel) ?? textOf(r.channel),
          channels: Array.isArray(r.channels) ? r.channels.filter((c): c is number => typeof c === 'number') : undefined,
          txpower: strictNumberOf(r.txpower) ?? textOf(r.txpower),
          encryptions: Array.isArray(r.encryptions) ? r.encryptions.filter((e): e is string => typeof e === 'string') : undefined,
          networks: listOf(r.networks)
            .filter(isRecord)
            .filter((n) => typeof n.iface === 'string' && n.iface !== '')
            .map(
              (n) =>
                present({
                  iface: n.iface as string,
                  ssid: textOf(n.ssid),
                  key: textOf(n.key),
                  encryption: textOf(n.encryption),
                  enabled: n.enabled === true,
                  guest: n.guest === true,
                  hidden: n.hidden === true,
                }) as WifiNetwork,
            ),
        }) as WifiRadio,
      );
  },
  async writeWifi(s, change) {
    const body = pick(change, WIFI_KEYS);
    if (Object.keys(body).length === 0) return;
    await agent(s.target, '/net/wifi', { method: 'POST', body });
  },
  async readNetMode(s) {
    return textOf(recordOf(await agent(s.target, '/net/mode')).mode) ?? 'unknown';
  },
  async readReservations(s) {
    return listOf(recordOf(await agent(s.target, '/net/reservations')).reservations)
      .filter(isRecord)
      .filter((r) => typeof r.mac === 'string' && typeof r.ip === 'string')
      .map((r) => present({ mac: r.mac as string, ip: r.ip as string, name: textOf(r.name) }));
  },
  async addReservation(s, r) {
    const body: Record<string, unknown> = { mac: r.mac.toLowerCase(), ip: r.ip };
    if (r.name) body.name = r.name;
    await agent(s.target, '/net/reservations', { method: 'POST', body });
  },
  async removeReservation(s, mac) {
    await agent(s.target, '/net/reservations', { method: 'DELETE', body: { mac: mac.toLowerCase() } });
  },
  async scanUplinks(s) {
    return listOf(recordOf(await agent(s.target, '/net/uplink/scan', { timeoutMs: 30_000 })).networks)
      .filter(isRecord)
      .filter((n) => typeof n.ssid === 'string' && n.ssid !== '')
      .map((n) =>
        present({
          ssid: n.ssid as string,
          bssid: textOf(n.bssid),
          band: (n.band === '2g' || n.band === '5g' ? n.band : '') as UplinkScanEntry['band'],
          signal: strictNumberOf(n.signal),
          channel: strictNumberOf(n.channel),
          secured: n.secured === true,
          encryption: textOf(n.encryption),
          saved: n.saved === true,
        }),
      );
  },
  async readUplink(s) {
    const a = recordOf(await agent(s.target, '/net/uplink'));
    return present({
      state: only(a.state, UPLINKS, 'idle'),
      ssid: textOf(a.ssid),
      band: textOf(a.band),
      signal: strictNumberOf(a.signal),
      channel: strictNumberOf(a.channel),
      ip: textOf(a.ip),
      gateway: textOf(a.gateway),
    });
  },
  async joinUplink(s, join) {
    await agent(s.target, '/net/uplink', { method: 'POST', body: pick(join, ['ssid', 'key', 'bssid', 'remember']), timeoutMs: 20_000 });
  },
  async disconnectUplink(s) {
    await agent(s.target, '/net/uplink', { method: 'DELETE' });
  },
  async readSavedUplinks(s) {
    return listOf(recordOf(await agent(s.target, '/net/uplink/saved')).networks)
      .filter(isRecord)
      .map((n) => n.ssid)
      .filter((ssid): ssid is string => typeof ssid === 'string' && ssid !== '')
      .map((ssid) => ({ ssid }));
  },
  async forgetUplink(s, ssid) {
    await agent(s.target, '/net/uplink/saved', { method: 'DELETE', body: { ssid } });
  },
  async readClients(s): Promise<RouterClient[]> {
    return listOf(recordOf(await agent(s.target, '/net/clients')).clients)
      .filter(isRecord)
      .filter((c) => typeof c.mac === 'string' && c.mac !== '')
      .map(
        (c) =>
          present({
            mac: (c.mac as string).toLowerCase(),
            ip: textOf(c.ip),
            name: textOf(c.name),
            online: c.online === true,
            blocked: c.blocked === true,
            link: only(c.link, LINKS, 'unknown'),
          }) as RouterClient,
      );
  },
  async blockClient(s, mac, blocked) {
    await agent(s.target, '/net/clients/block', { method: 'POST', body: { mac: mac.toLowerCase(), blocked } });
  },
  async setAdminPassword(s, current, next) {
    try {
      await agent(s.target, '/net/admin-password', { method: 'POST', body: { current, next }, timeoutMs: 20_000, lanOnly: true });
    } catch (e) {
      if (e instanceof RouterError && e.cause instanceof HubHttpError && e.cause.door === 'hub-lite') throw e;
      throw new RouterError(ADMIN_PASSWORD_LAN_ONLY, { cause: e });
    }
  },
  async checkFirmware(s) {
    const a = recordOf(await agent(s.target, '/os/check', { timeoutMs: 90_000 }));
    return present({ current: textOf(a.current), available: a.upgrade === true ? textOf(a.available) : undefined, keepsConfig: true });
  },
  async upgradeFirmware(s, keepSettings) {
    if (!keepSettings) throw new RouterError('A Quaybright OS update always keeps the router’s settings.');
    await agent(s.target, '/os/upgrade', { method: 'POST', body: {}, timeoutMs: 90_000 });
  },
  async reboot(s) {
    await agent(s.target, '/reboot', { method: 'POST', body: {} });
  },
};
