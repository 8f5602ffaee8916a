// Small device helpers that the device panels and the router and position screens share:
// where a device answers on the LAN, the voltmeter of a Shelly status, which router vendors
// the hub manages and what each can do, which router may stand in for a hub, whether a
// router vendor can be added here, a router's GPS and the GPS source record made from it,
// the hub's router request and a signal's bars. Pure functions over records.

import { isPlainObject as isRecord } from '../core/base/guards';
import type { DeviceRecord } from '../core/store/VehicleManager';

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** Where a device answers on the LAN: its address, else its mDNS name, else "". */
export function deviceLocalHost(record: Partial<DeviceRecord> | null | undefined): string {
  if (!record) return '';
  const ip = text(record.localIp);
  if (ip) return ip;
  const id = text(record.shellyDeviceId);
  // The wizard's placeholder id names no device.
  if (id && id.toLowerCase().includes('shelly') && id !== 'UNKNOWN_SHELLY') return `${id.toLowerCase()}.local`;
  return '';
}

/** The number N of the first key "voltmeter:N" of a status, or null. */
export function voltmeterIdOf(status: unknown): number | null {
  if (!isRecord(status)) return null;
  for (const key of Object.keys(status)) {
    const m = /^voltmeter:(\d+)$/.exec(key);
    if (m) return Number(m[1]);
  }
  return null;
}

// ---- Routers -----------------------------------------------------------------------------------

export const HUB_MANAGED_VENDORS = Object.freeze(['cradlepoint', 'peplink', 'starlink'] as const);
export type HubManagedVendor = (typeof HUB_MANAGED_VENDORS)[number];

export const AGENT_CAPABLE_VENDORS = Object.freeze(['glinet', 'quaybright'] as const);

export type RouterCapability = 'modem' | 'wan' | 'gps' | 'gpsSwitch' | 'apn' | 'reboot' | 'read' | 'signin' | 'dish';

export const HUB_VENDOR_CAPABILITIES: Readonly<Record<HubManagedVendor, readonly RouterCapability[]>> = Object.freeze({
  cradlepoint: ['modem', 'wan', 'gps', 'gpsSwitch', 'apn', 'reboot', 'read', 'signin'],
  peplink: ['modem', 'wan', 'gps', 'signin'],
  starlink: ['dish', 'wan', 'gps', 'reboot'],
});

const vendorKey = (vendor: unknown): string => text(vendor).toLowerCase();

export function isHubManagedVendor(vendor: unknown): vendor is HubManagedVendor {
  return (HUB_MANAGED_VENDORS as readonly string[]).includes(vendorKey(vendor));
}

export function isAgentCapableVendor(vendor: unknown): boolean {
  return (AGENT_CAPABLE_VENDORS as readonly string[]).includes(vendorKey(vendor));
}

/** Whether a router can do something: its own `capabilities` list when it has one, else its vendor's. */
export function routerHasCapability(router: { capabilities?: unknown } | null | undefined, vendor: unknown, capability: RouterCapability): boolean {
  if (router && Array.isArray(router.capabilities)) return router.capabilities.includes(capability);
  const v = vendorKey(vendor);
  return isHubManagedVendor(v) ? HUB_VENDOR_CAPABILITIES[v].includes(capability) : false;
}

/** Whether adding this vendor asks for a sign-in; a driver that says it needs none is believed. */
export function vendorNeedsCredentials(_vendor: unknown, driver?: { needsCredentials?: boolean } | null): boolean {
  return driver?.needsCredentials !== false;
}

const HUB_VENDOR_TEXTS: Readonly<Record<HubManagedVendor, string>> = Object.freeze({
  starlink: 'Read by this vessel’s hub — obstructions, outages, speed, reboots and its GPS.',
  peplink: 'Managed by this vessel’s hub — signal, data use and its GPS.',
  cradlepoint: 'Managed by this vessel’s hub — signal, data use, APN, reboots and its GPS.',
});

export function hubManagedVendorText(vendor: unknown): string {
  const v = vendorKey(vendor);
  return isHubManagedVendor(v) ? HUB_VENDOR_TEXTS[v] : '';
}

/** Why a vendor's router cannot be this vessel's position source, or "" when it can. */
export function gpsUnavailableReason(vendor: unknown): string {
  return vendorKey(vendor) === 'starlink'
    ? 'the dish will not share its position — Starlink switched off local GPS access in May 2026 (Priority plans got it back in July; the Mini and V4 have no setting for it). Use another position source for this vessel'
    : '';
}

export interface HubLitePick {
  hubLite?: { deviceId: string; host: string };
}

/**
 * Without a hub aboard, the router whose agent can stand in for one: the first enabled
 * router the hub does not manage, of an agent-capable (or unset) vendor, enrolled, with an
 * id and an address.
 */
export function pickHubLiteRouter(devices: readonly DeviceRecord[], hubKind: 'hub' | 'hub-lite' | 'none'): HubLitePick {
  if (hubKind === 'hub') return {};
  const router = devices.find(
    (d) =>
      d.type === 'network_device' &&
      d.enabled !== false &&
      d.netManagedBy !== 'hub' &&
      (vendorKey(d.netVendor) === '' || isAgentCapableVendor(d.netVendor)) &&
      d.netAgentEnrolled === true &&
      text(d.id) !== '' &&
      text(d.netHost) !== '',
  );
  return router ? { hubLite: { deviceId: router.id, host: text(router.netHost) } } : {};
}

export interface RouterOptionContext {
  hubManagesRouters: boolean;
  hubLite: boolean;
  /** Whether the look for this vessel's hub has finished. */
  hubChecked: boolean;
  localDeviceHttp: boolean;
}

export interface RouterOption {
  available: boolean;
  reason: string;
}

export const ROUTER_OPTION_TEXTS = Object.freeze({
  quaybright: 'Installed on a GL.iNet router from that router’s settings.',
  starlinkHubLite: 'Needs a Quaybright Hub — a hub-lite router does not read a Starlink.',
  needsHub: 'Needs a Quaybright Hub aboard — the hub signs in to this router and manages it. Add a hub first (or update it).',
  checking: 'Checking for this vessel’s hub…',
  needsLan: 'Set up over your local network — add it from the desktop or mobile app while connected to the vessel’s network.',
});

/** Whether a router vendor can be added from here, and why not. */
export function routerOptionAvailability(vendor: unknown, ctx: RouterOptionContext): RouterOption {
  const v = vendorKey(vendor);
  const no = (reason: string): RouterOption => ({ available: false, reason });
  if (v === 'quaybright') return no(ROUTER_OPTION_TEXTS.quaybright);
  if (isHubManagedVendor(v)) {
    if (v === 'starlink' && ctx.hubLite && !ctx.hubManagesRouters) return no(ROUTER_OPTION_TEXTS.starlinkHubLite);
    if (ctx.hubManagesRouters) return { available: true, reason: '' };
    return no(ctx.hubChecked ? ROUTER_OPTION_TEXTS.needsHub : ROUTER_OPTION_TEXTS.checking);
  }
  return ctx.localDeviceHttp ? { available: true, reason: '' } : no(ROUTER_OPTION_TEXTS.needsLan);
}

export type GpsSupport = 'yes' | 'no' | 'unknown';

export function routerGpsSupport(router: { gpsSupported?: unknown } | null | undefined): GpsSupport {
  const s = router?.gpsSupported;
  if (s === true || s === 'yes') return 'yes';
  if (s === false || s === 'no') return 'no';
  return 'unknown';
}

/** Whether a router's GPS counts as on: never without support, else the choice made, else whether it is known to have one. */
export function routerGpsEnabled(support: GpsSupport, choice?: boolean | null): boolean {
  if (support === 'no') return false;
  if (typeof choice === 'boolean') return choice;
  return support === 'yes';
}

export interface RouterGpsSourceInput {
  gpsDevId: string;
  router: DeviceRecord;
  pollSec: number;
  primary?: boolean;
}

/** The GPS source record of a router whose position the hub reads. */
export function makeRouterGpsSource({ gpsDevId, router, pollSec, primary }: RouterGpsSourceInput): DeviceRecord {
  const v = vendorKey(router.netVendor);
  const gpsSource = v === 'peplink' || v === 'starlink' ? v : 'cradlepoint';
  const record: DeviceRecord = {
    id: gpsDevId,
    type: 'gps_source',
    role: 'GPS',
    name: `${router.name} GPS`,
    gpsSource,
    gpsHost: router.netHost,
    gpsPort: router.netPort,
    gpsPollSec: pollSec,
    gpsMode: 'poll',
    gpsViaHub: true,
    gpsRouterId: router.id,
  };
  if (primary) record.gpsPrimary = true;
  return record;
}

export function gpsSourcesOfRouter(devices: readonly DeviceRecord[], routerId: string): DeviceRecord[] {
  return devices.filter((d) => d.type === 'gps_source' && d.gpsRouterId === routerId);
}

/** A Cradlepoint position source added on its own, not through a managed router. */
export function isStandaloneCradlepointGps(d: DeviceRecord): boolean {
  return d.type === 'gps_source' && d.gpsSource === 'cradlepoint' && !text(d.gpsRouterId);
}

export interface HubRouterInput {
  id: string;
  vendor: string;
  name: string;
  host: string;
  gpsEnabled: boolean;
  port?: number | null;
  username?: string | null;
  password?: string | null;
  agentToken?: string | null;
  gpsDevId?: string | null;
  pollSecs?: number | null;
}

/** The body of the hub's router action that adds (or re-adds) a router. */
export function hubRouterAddRequest(r: HubRouterInput): Record<string, unknown> {
  const body: Record<string, unknown> = {
    action: 'add',
    id: r.id,
    vendor: r.vendor,
    name: r.name,
    host: r.host.trim(),
    gpsEnabled: r.gpsEnabled,
    enabled: true,
  };
  if (r.port !== undefined && r.port !== null) body.port = r.port;
  if (r.username !== undefined && r.username !== null) body.username = r.username.trim();
  if (r.password !== undefined && r.password !== null) body.password = r.password;
  if (r.agentToken !== undefined && r.agentToken !== null) body.agentToken = r.agentToken;
  if (r.gpsEnabled && r.gpsDevId) body.gpsDevId = r.gpsDevId;
  if (r.pollSecs !== undefined && r.pollSecs !== null) body.pollSecs = r.pollSecs;
  return body;
}

/** Signal bars 0–4 for a level in dBm (0 when unknown). */
export function signalBars(dbm: number | null | undefined): number {
  if (typeof dbm !== 'number' || !Number.isFinite(dbm)) return 0;
  if (dbm >= -85) return 4;
  if (dbm >= -95) return 3;
  if (dbm >= -105) return 2;
  if (dbm >= -115) return 1;
  return 0;
}
