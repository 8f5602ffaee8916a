// The firewall lockdown's page half: the policy model and the request built from it, the
// parser of the router's rule listing, the comparison of applied and requested rules, the
// read and apply paths (the router agent's door first, SSH through the desktop shell
// second) and the hardware-address helpers the security section needs.

import { hubLiteGetLockdown, hubLiteSetLockdown } from '../../hub/index';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { ClientLink } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';

export type LockdownScope = 'off' | 'wired' | 'wireless' | 'both';
export const LOCKDOWN_SCOPES: readonly LockdownScope[] = ['off', 'wired', 'wireless', 'both'];
export const SCOPE_LABELS: Readonly<Record<LockdownScope, string>> = {
  off: 'Off',
  wired: 'Wired only',
  wireless: 'Wi-Fi only',
  both: 'Wired and Wi-Fi',
};

export interface LockdownPolicy {
  deviceAcl: LockdownScope;
  egressFilter: boolean;
}

export type LockdownKind = 'both' | 'devices' | 'traffic' | 'off';

export interface LockdownState {
  catchAll: boolean;
  allowMacs: string[];
  guestCovered: boolean;
}

export interface LockdownRequest {
  catchAll: boolean;
  allowMacs: string[];
}

export interface ListedDevice {
  mac: string;
  label: string;
  source: 'device' | 'self' | 'manual';
}

/** A router client as the security section sees it: `deviceName` when it is a known vessel device. */
export interface LockdownClient {
  mac: string;
  ip?: string;
  link: ClientLink;
  deviceName?: string;
  deviceId?: string;
}

export function policyKind(policy: LockdownPolicy): LockdownKind {
  const devices = policy.deviceAcl !== 'off';
  if (devices && policy.egressFilter) return 'both';
  if (devices) return 'devices';
  return policy.egressFilter ? 'traffic' : 'off';
}

export const coversWired = (scope: LockdownScope): boolean => scope === 'wired' || scope === 'both';
export const coversWireless = (scope: LockdownScope): boolean => scope === 'wireless' || scope === 'both';

// ---- Hardware addresses -----------------------------------------------------------------------

const MAC_INPUT = /^[0-9a-f]{2}([:-][0-9a-f]{2}){5}$/i;

/** Six hex pairs separated by ":" or "-" (mixed, any case), lower case with colons; else null. */
export function normalizeMac(text: unknown): string | null {
  const t = String(text ?? '').trim();
  if (!MAC_INPUT.test(t)) return null;
  return t.toLowerCase().replace(/-/g, ':');
}

const firstByte = (mac: string): number => parseInt(mac.slice(0, 2), 16);

export function macProblem(text: unknown): string | null {
  const mac = normalizeMac(text);
  if (mac === null) return 'That is not a valid hardware address (it looks like 00:1a:2b:3c:4d:5e).';
  if ((firstByte(mac) & 1) === 1) return 'That is a broadcast address, not a single device.';
  if (mac === '00:00:00:00:00:00') return 'That address is a placeholder, not a real device.';
  return null;
}

export function privateMacWarning(text: unknown, scope: LockdownScope): string | null {
  const mac = normalizeMac(text);
  if (mac === null || !coversWireless(scope)) return null;
  if ((firstByte(mac) & 2) === 0) return null;
  return (
    'This looks like a private (randomised) Wi-Fi address. Phones change these periodically, and when it ' +
    'changes this device will lose access. Turn off “Private Wi-Fi Address” for this network on the device, ' +
    'or let the app keep its own entry up to date.'
  );
}

function linkFits(link: ClientLink, scope: LockdownScope): boolean {
  if (scope === 'off') return false;
  if (link === 'wired') return coversWired(scope);
  if (link === '2g' || link === '5g' || link === 'guest2g' || link === 'guest5g') return coversWireless(scope);
  return true;
}

/** The approved devices a scope would list: known vessel devices seen by the router, and this computer. */
export function plannedApprovedDevices(
  clients: readonly LockdownClient[],
  selfMac: string | null | undefined,
  scope: LockdownScope,
): ListedDevice[] {
  if (scope === 'off') return [];
  const byMac = new Map<string, ListedDevice>();
  for (const c of clients) {
    const mac = normalizeMac(c.mac);
    if (mac === null || !c.deviceName || !linkFits(c.link, scope)) continue;
    byMac.delete(mac);
    byMac.set(mac, { mac, label: c.deviceName, source: 'device' });
  }
  const self = normalizeMac(selfMac);
  if (self !== null) {
    byMac.delete(self);
    byMac.set(self, { mac: self, label: 'This device', source: 'self' });
  }
  return [...byMac.values()].sort((a, b) => a.label.localeCompare(b.label));
}

const isEnabled = (d: DeviceRecord): boolean => d.enabled !== false;

/** The vessel's enabled devices (not GPS sources or network devices) that no router client matches. */
export function unseenVesselDevices(clients: readonly LockdownClient[], devices: readonly DeviceRecord[]): DeviceRecord[] {
  const seenIds = new Set(clients.map((c) => c.deviceId).filter((id): id is string => typeof id === 'string'));
  const seenIps = new Set(clients.map((c) => (c.ip ?? '').trim()).filter((ip) => ip !== ''));
  const addressOf = (d: DeviceRecord): string => (typeof d.localIp === 'string' ? d.localIp.trim() : '');
  return devices.filter(
    (d) =>
      isEnabled(d) &&
      d.type !== 'gps_source' &&
      d.type !== 'network_device' &&
      !seenIds.has(d.id) &&
      !(addressOf(d) !== '' && seenIps.has(addressOf(d))),
  );
}

export function macForAddress(clients: readonly LockdownClient[], ip: string | null | undefined): string | null {
  const want = String(ip ?? '').trim();
  if (want === '') return null;
  const client = clients.find((c) => (c.ip ?? '').trim() === want);
  return client ? normalizeMac(client.mac) : null;
}

// ---- Network mode -----------------------------------------------------------------------------

export interface RouterModeCheck {
  applies: boolean | 'unknown';
  warning: string | null;
}

const ROUTING_MODES = new Set(['router', 'wisp', 'repeater', 'nat']);
const NOT_ROUTING_MODES = new Set(['ap', 'access point', 'access_point', 'bridge', 'extender', 'switch', 'wds']);

export function routerModeCheck(mode: unknown): RouterModeCheck {
  const word = typeof mode === 'string' ? mode.trim().toLowerCase() : '';
  if (word === '') {
    return {
      applies: 'unknown',
      warning: 'The router has not reported which mode it is in, so we cannot confirm these restrictions are being applied.',
    };
  }
  if (ROUTING_MODES.has(word)) return { applies: true, warning: null };
  if (NOT_ROUTING_MODES.has(word)) {
    return {
      applies: false,
      warning: `This router is in ${word} mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.`,
    };
  }
  return {
    applies: 'unknown',
    warning: `This router reports “${word}” mode, which we don’t recognise — we cannot confirm these restrictions are being applied.`,
  };
}

// ---- Requests, rule listings and their comparison -------------------------------------------

function cleanList(macs: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const m of macs) {
    const mac = normalizeMac(m);
    if (mac !== null && !out.includes(mac)) out.push(mac);
  }
  return out;
}

export function lockdownRequest(
  kind: LockdownKind,
  approved: readonly unknown[],
  exceptions: readonly unknown[],
): LockdownRequest {
  switch (kind) {
    case 'devices':
      return { catchAll: true, allowMacs: cleanList(approved) };
    case 'traffic':
      return { catchAll: true, allowMacs: cleanList(exceptions) };
    case 'both': {
      const allowed = new Set(cleanList(approved));
      return { catchAll: true, allowMacs: cleanList(exceptions).filter((m) => allowed.has(m)) };
    }
    default:
      return { catchAll: false, allowMacs: [] };
  }
}

/**
 * A lockdown that denies and lets nothing through: every device on the router's network,
 * the computer applying it included, loses the internet. The panel asks for that choice in
 * plain words before such a request is sent.
 */
export const cutsEveryoneOff = (request: LockdownRequest): boolean => request.catchAll && request.allowMacs.length === 0;

export const EVERYONE_OFF_WARNING =
  'Nothing is on the list of devices allowed through, so applying this cuts every device on this network off the internet — this computer included.';
export const EVERYONE_OFF_CHOICE = 'Cut every device off the internet, this computer included';

const RULE_LINE = /^firewall\.([^.=]+)\.([a-z_]+)='(.*)'\s*$/;

export function parseLockdownRules(listing: unknown): LockdownState {
  const state: LockdownState = { catchAll: false, allowMacs: [], guestCovered: false };
  const text = typeof listing === 'string' ? listing : '';
  if (text.trim() === '' || text.includes('MGTL_LK_NONE')) return state;
  const sections = new Map<string, Record<string, string>>();
  for (const raw of text.split(/\r?\n/)) {
    const m = RULE_LINE.exec(raw.trim());
    if (!m) continue;
    const options = sections.get(m[1]) ?? {};
    options[m[2]] = m[3];
    sections.set(m[1], options);
  }
  const macs: string[] = [];
  for (const options of sections.values()) {
    const name = options.name ?? '';
    if (!name.startsWith('mgtl_lk_')) continue;
    if (name === 'mgtl_lk_deny') state.catchAll = true;
    else if (name === 'mgtl_lk_deny_guest') state.guestCovered = true;
    else if (name.startsWith('mgtl_lk_allow_') && !name.startsWith('mgtl_lk_allow_g')) {
      const mac = normalizeMac(options.src_mac);
      if (mac !== null && !macs.includes(mac)) macs.push(mac);
    }
  }
  state.allowMacs = macs.sort();
  return state;
}

export function lockdownMatches(state: LockdownState, request: LockdownRequest): boolean {
  if (state.catchAll !== request.catchAll) return false;
  if (!request.catchAll) return state.allowMacs.length === 0;
  const want = [...new Set(cleanList(request.allowMacs))].sort();
  return want.length === state.allowMacs.length && want.every((m, i) => m === state.allowMacs[i]);
}

/**
 * The section's drift flag: the rules read do not match what the policy asks for, and their
 * catch-all is not what the policy implies either.
 */
export function lockdownDrift(state: LockdownState, policy: LockdownPolicy, request: LockdownRequest): boolean {
  return !lockdownMatches(state, request) && state.catchAll !== (policyKind(policy) !== 'off');
}

// ---- What this app last applied ---------------------------------------------------------------

/**
 * The router panel's stored intent: the policy it applied, the lists it was built from (the
 * devices that keep internet under the traffic filter, the approved devices added by address)
 * and the request it sent, this computer's address included. An intent stored before the
 * request was kept has `request` null.
 */
export interface LockdownIntent {
  policy: LockdownPolicy;
  exceptions: ListedDevice[];
  manual: ListedDevice[];
  request: LockdownRequest | null;
}

function listedDevices(v: unknown): ListedDevice[] {
  if (!Array.isArray(v)) return [];
  const out: ListedDevice[] = [];
  for (const item of v) {
    if (!item || typeof item !== 'object') continue;
    const { mac, label, source } = item as Record<string, unknown>;
    const normal = normalizeMac(mac);
    if (normal === null || (source !== 'device' && source !== 'self' && source !== 'manual')) continue;
    out.push({ mac: normal, label: typeof label === 'string' && label !== '' ? label : normal, source });
  }
  return out;
}

/** The stored intent, or null when there is none or it is not one. */
export function parseLockdownIntent(v: unknown): LockdownIntent | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (!LOCKDOWN_SCOPES.includes(o.deviceAcl as LockdownScope) || typeof o.egressFilter !== 'boolean') return null;
  const r = o.request as Record<string, unknown> | null | undefined;
  const request =
    r && typeof r === 'object' && typeof r.catchAll === 'boolean' && Array.isArray(r.allowMacs)
      ? { catchAll: r.catchAll, allowMacs: cleanList(r.allowMacs) }
      : null;
  return {
    policy: { deviceAcl: o.deviceAcl as LockdownScope, egressFilter: o.egressFilter },
    exceptions: listedDevices(o.exceptions),
    manual: listedDevices(o.manual),
    request,
  };
}

/** The stored form of an intent (the policy's two fields stay at the top, as before). */
export function lockdownIntentRecord(intent: LockdownIntent): Record<string, unknown> {
  return { ...intent.policy, exceptions: intent.exceptions, manual: intent.manual, request: intent.request };
}

/**
 * The request the router should hold if nothing changed it since this app applied `intent`:
 * the one it sent. For an intent without one, the request of its policy over the approved
 * devices seen now (without this computer) and no exceptions.
 */
export function intendedRequest(intent: LockdownIntent, clients: readonly LockdownClient[]): LockdownRequest {
  if (intent.request) return intent.request;
  const planned = plannedApprovedDevices(clients, null, intent.policy.deviceAcl).map((d) => d.mac);
  return lockdownRequest(policyKind(intent.policy), planned, []);
}

/**
 * Drift against what this app last applied: with the request it sent, any difference (it is
 * exactly what the router was given); for an older intent, the looser `lockdownDrift`.
 */
export function intentDrift(state: LockdownState, intent: LockdownIntent, clients: readonly LockdownClient[]): boolean {
  const request = intendedRequest(intent, clients);
  if (intent.request) return !lockdownMatches(state, request);
  return lockdownDrift(state, intent.policy, request);
}

// ---- Reading and applying -------------------------------------------------------------------

export interface LockdownRouter {
  id?: string;
  netHost?: unknown;
  netAgentEnrolled?: unknown;
}

async function doorAnswer(call: () => Promise<string | null>): Promise<string | null> {
  try {
    return await call();
  } catch {
    // The agent door gave no usable answer: the SSH path decides.
    return null;
  }
}

const hostOf = (router: LockdownRouter): string => (typeof router.netHost === 'string' ? router.netHost.trim() : '');

export async function readLockdownState(router: LockdownRouter, password: string): Promise<LockdownState> {
  const env = routersEnvironment().common;
  const door = await doorAnswer(() => hubLiteGetLockdown(router, env.hubContext()));
  if (door !== null) return parseLockdownRules(door);
  const listing = await env.invoke<string>('read_lockdown', { host: hostOf(router), password, port: null });
  return parseLockdownRules(listing);
}

export async function applyLockdownState(
  router: LockdownRouter,
  password: string,
  request: LockdownRequest,
): Promise<LockdownState> {
  const env = routersEnvironment().common;
  const door = await doorAnswer(() => hubLiteSetLockdown(router, request, env.hubContext()));
  if (door !== null) return parseLockdownRules(door);
  const output = await env.invoke<string>('apply_lockdown', {
    host: hostOf(router),
    password,
    catchAll: request.catchAll,
    allowMacs: request.allowMacs,
    port: null,
  });
  return parseLockdownRules(output);
}

/** The rules are written over SSH, which only the desktop shell can open. */
export const canEnforceLockdown = (): boolean => routersEnvironment().common.inDesktopShell();

// ---- Texts --------------------------------------------------------------------------------------

export const LOCKDOWN_SUMMARIES: Readonly<Record<LockdownKind, readonly [string, string]>> = {
  both: [
    'Devices and traffic restricted',
    'Only approved devices can use this network, and they can only reach Quaybright. This narrows what the connection carries — it is not an absolute block.',
  ],
  devices: ['Devices restricted', 'Only approved devices can use this network. Those devices still reach the internet normally.'],
  traffic: [
    'Traffic restricted',
    'Any device can join, but the connection only carries Quaybright traffic. This narrows what the connection carries — it is not an absolute block.',
  ],
  off: ['Lockdown off', 'This router works as a normal internet connection for anything on it.'],
};

export function policyWarnings(policy: LockdownPolicy): string[] {
  const out: string[] = [];
  if (policy.egressFilter) {
    out.push(
      'Phones and laptops on this network will have no general internet — no browsing, streaming or email through it. They can still reach Quaybright.',
      'Other connected products (a TV, a games console, a different vendor’s app) will stop working through this router.',
    );
  }
  if (coversWired(policy.deviceAcl)) {
    out.push('A device plugged into a LAN port that is not on the approved list will not be able to use this network.');
  }
  if (coversWireless(policy.deviceAcl)) {
    out.push(
      'A device joining over Wi-Fi that is not on the approved list will be refused, even with the correct Wi-Fi password.',
    );
  }
  if (policy.egressFilter || policy.deviceAcl !== 'off') {
    out.push('This app still works from anywhere over your phone’s own mobile data — it does not need this network.');
  }
  return out;
}

/** The sentence for vessel devices the router cannot see, or null when there are none. */
export function unseenDevicesText(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  const one = names.length === 1;
  return (
    `🛑 The router cannot see ${names.join(', ')} right now, so${one ? ' it has' : ' they have'} no entry and would be refused when` +
    `${one ? ' it wakes' : ' they wake'}. Wake ${one ? 'it' : 'them'} and reload before turning this on.`
  );
}
