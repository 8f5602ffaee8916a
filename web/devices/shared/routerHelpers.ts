// Small helpers about routers and their GPS that the device settings, the router wizard
// and panels, and the GPS screens share: which vendors the hub manages and what it can do
// with each, which vendors carry a hub-lite agent, whether a vendor can be added here, the
// GPS source record a router's GPS becomes, and the hub's add request.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { vesselHubKind } from '../../hub/index';

export const HUB_MANAGED_VENDORS = Object.freeze(['cradlepoint', 'peplink', 'starlink'] as const);

export const isHubManagedVendor = (vendor: unknown): boolean =>
  typeof vendor === 'string' && (HUB_MANAGED_VENDORS as readonly string[]).includes(vendor);

export type HubRouterCapability = 'modem' | 'wan' | 'gps' | 'gpsSwitch' | 'apn' | 'reboot' | 'read' | 'signin' | 'dish';

/** What the hub can do with each vendor it manages. */
export const HUB_ROUTER_CAPABILITIES: Readonly<Record<string, readonly HubRouterCapability[]>> = Object.freeze({
  cradlepoint: ['modem', 'wan', 'gps', 'gpsSwitch', 'apn', 'reboot', 'read', 'signin'],
  peplink: ['modem', 'wan', 'gps', 'signin'],
  starlink: ['dish', 'wan', 'gps', 'reboot'],
});

/** The router's own `capabilities` list (as the hub reports it) when present, else the vendor's. */
export function routerHasCapability(router: { capabilities?: unknown } | null | undefined, vendor: unknown, capability: HubRouterCapability): boolean {
  if (router && Array.isArray(router.capabilities)) return router.capabilities.includes(capability);
  return typeof vendor === 'string' && (HUB_ROUTER_CAPABILITIES[vendor] ?? []).includes(capability);
}

// The vendors whose drivers sign in without a password (a dish answers on the LAN, a
// Quaybright OS router takes the account's hub key).
const NO_CREDENTIAL_VENDORS = new Set(['starlink', 'quaybright']);

export const vendorNeedsCredentials = (vendor: unknown): boolean => !NO_CREDENTIAL_VENDORS.has(String(vendor));

export function hubManagedVendorText(vendor: unknown): string {
  switch (vendor) {
    case 'starlink':
      return 'Read by this vessel’s hub — obstructions, outages, speed, reboots and its GPS.';
    case 'peplink':
      return 'Managed by this vessel’s hub — signal, data use and its GPS.';
    case 'cradlepoint':
      return 'Managed by this vessel’s hub — signal, data use, APN, reboots and its GPS.';
    default:
      return '';
  }
}

export function gpsUnavailableReason(vendor: unknown): string {
  if (vendor === 'starlink') {
    return 'the dish will not share its position — Starlink switched off local GPS access in May 2026 (Priority plans got it back in July; the Mini and V4 have no setting for it). Use another position source for this vessel';
  }
  return '';
}

export const AGENT_CAPABLE_VENDORS = Object.freeze(['glinet', 'quaybright'] as const);

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** With no hub aboard: the first app-managed router whose agent is enrolled, as the hub-lite to ask. */
export function pickHubLiteRouter(
  devices: readonly DeviceRecord[],
  hubKind: 'hub' | 'hub-lite' | 'none' = vesselHubKind(devices),
): { hubLite?: { deviceId: string; host: string } } {
  if (hubKind === 'hub') return {};
  const router = devices.find(
    (d) =>
      d.type === 'network_device' &&
      d.enabled !== false &&
      d.netManagedBy !== 'hub' &&
      (d.netVendor === undefined || d.netVendor === '' || (AGENT_CAPABLE_VENDORS as readonly unknown[]).includes(d.netVendor)) &&
      d.netAgentEnrolled === true &&
      str(d.id) !== '' &&
      str(d.netHost) !== '',
  );
  return router ? { hubLite: { deviceId: str(router.id), host: str(router.netHost) } } : {};
}

export interface RouterOptionContext {
  hubManagesRouters: boolean;
  hubLite: boolean;
  hubChecked: boolean;
  localDeviceHttp: boolean;
}

export type RouterOption = { available: true } | { available: false; reason: string };

/** Whether a vendor can be added from here, and why not. */
export function routerOptionAvailability(vendor: string, ctx: RouterOptionContext): RouterOption {
  if (vendor === 'quaybright') return { available: false, reason: 'Installed on a GL.iNet router from that router’s settings.' };
  if (isHubManagedVendor(vendor)) {
    if (vendor === 'starlink' && ctx.hubLite && !ctx.hubManagesRouters) {
      return { available: false, reason: 'Needs a Quaybright Hub — a hub-lite router does not read a Starlink.' };
    }
    if (ctx.hubManagesRouters) return { available: true };
    if (!ctx.hubChecked) return { available: false, reason: 'Checking for this vessel’s hub…' };
    return {
      available: false,
      reason: 'Needs a Quaybright Hub aboard — the hub signs in to this router and manages it. Add a hub first (or update it).',
    };
  }
  if (ctx.localDeviceHttp) return { available: true };
  return { available: false, reason: 'Set up over your local network — add it from the desktop or mobile app while connected to the vessel’s network.' };
}

export type RouterGpsSupport = 'yes' | 'no' | 'unknown';

export function routerGpsSupport(router: { gpsSupported?: unknown } | null | undefined): RouterGpsSupport {
  const v = router?.gpsSupported;
  if (v === true || v === 'yes') return 'yes';
  if (v === false || v === 'no') return 'no';
  return 'unknown';
}

/** Off when the router has no GPS; else the explicit choice; else on only when it reports GPS. */
export function routerGpsEnabled(support: RouterGpsSupport, choice?: boolean | null): boolean {
  if (support === 'no') return false;
  if (typeof choice === 'boolean') return choice;
  return support === 'yes';
}

export interface RouterGpsSourceInput {
  gpsDevId: string;
  router: { id: string; name?: string; netVendor?: unknown; netHost?: unknown; netPort?: unknown };
  pollSec: number;
  primary?: boolean;
}

/** The GPS source record a hub-read router's GPS becomes. */
export function makeRouterGpsSource({ gpsDevId, router, pollSec, primary }: RouterGpsSourceInput): DeviceRecord {
  const kind = router.netVendor === 'peplink' ? 'peplink' : router.netVendor === 'starlink' ? 'starlink' : 'cradlepoint';
  const record: DeviceRecord = {
    id: gpsDevId,
    type: 'gps_source',
    role: 'GPS',
    name: `${router.name || 'Router'} GPS`,
    gpsSource: kind,
    gpsHost: str(router.netHost),
    gpsPort: router.netPort,
    gpsPollSec: pollSec,
    gpsMode: 'poll',
    gpsViaHub: true,
    gpsRouterId: router.id,
  };
  if (primary) record.gpsPrimary = true;
  return record;
}

export const gpsSourcesOfRouter = (devices: readonly DeviceRecord[], routerId: string): DeviceRecord[] =>
  devices.filter((d) => d.type === 'gps_source' && d.gpsRouterId === routerId);

export const isStandaloneCradlepointGps = (d: DeviceRecord): boolean =>
  d.type === 'gps_source' && d.gpsSource === 'cradlepoint' && !d.gpsRouterId;

export interface HubRouterInput {
  id: string;
  vendor: string;
  name: string;
  host: string;
  port?: number | null;
  username?: string | null;
  password?: string | null;
  agentToken?: string | null;
  gpsEnabled: boolean;
  gpsDevId?: string | null;
  pollSecs?: number | null;
}

/** The body of the hub's router action `add`. */
export function hubRouterAddRequest(r: HubRouterInput): Record<string, unknown> & { action: 'add'; id: string } {
  const body: Record<string, unknown> & { action: 'add'; id: string } = {
    action: 'add',
    id: r.id,
    vendor: r.vendor,
    name: r.name,
    host: r.host.trim(),
    gpsEnabled: r.gpsEnabled,
    enabled: true,
  };
  if (r.port != null) body.port = r.port;
  if (r.username != null && r.username.trim() !== '') body.username = r.username.trim();
  if (r.password != null && r.password !== '') body.password = r.password;
  if (r.agentToken) body.agentToken = r.agentToken;
  if (r.gpsEnabled && r.gpsDevId) body.gpsDevId = r.gpsDevId;
  if (r.pollSecs != null) body.pollSecs = r.pollSecs;
  return body;
}

/** Bars for a signal in dBm: 4 at −85 or more, 3 at −95, 2 at −105, 1 at −115, else 0 (and 0 when unknown). */
export function signalBars(dbm: unknown): number {
  if (typeof dbm !== 'number' || !Number.isFinite(dbm)) return 0;
  if (dbm >= -85) return 4;
  if (dbm >= -95) return 3;
  if (dbm >= -105) return 2;
  if (dbm >= -115) return 1;
  return 0;
}
