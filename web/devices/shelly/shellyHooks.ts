// Writing a Shelly device's web hooks: which device events get a hook, the URL each hook
// calls (this computer's receiver, the cloud, the vessel hub or a router agent), and the
// merge with what the device already holds. Other integrations' URLs on the device are
// kept; URLs of ours at an address we no longer use are dropped; a device event has at
// most one hook of ours. A failed read or write is skipped rather than thrown: the caller
// learns from the answered list which events are covered.

import { isPlainObject as isRecord } from '../../core/base/guards';
import { quietly, type ShellyRpcFn } from './shellyRpc';

export const SHELLY_HOOK_NAME = 'mgtl-local';
export const MAX_HOOK_EVENTS = 10;
export const MAX_HOOK_URLS = 5;
export const LOCAL_RECEIVER_PORT = 3030;

export type ShellyHookMode = 'local' | 'cloud' | 'hub' | 'relay';

export interface SetShellyHooksOptions {
  mode: ShellyHookMode;
  /** local: the receiver's base; cloud and hub: the API base; relay: the agent's report URL. */
  base: string;
  /** hub mode: the hub's base, where the URLs go. */
  hubBase?: string | null;
  /** Bases the device may still hold URLs for (an earlier receiver address, the cloud). */
  priorBases?: (string | null | undefined)[];
  vid: string;
  deviceId: string;
  secret?: string | null;
}

const FILTER_WORDS = [
  'flood', 'alarm', 'leak', 'smoke', 'over', 'under', 'sensor', 'temperature',
  'humidity', 'motion', 'opened', 'closed', 'btn', 'voltmeter', 'voltage',
];

/** Whether a device event gets a hook. */
export function shellyEventMatches(event: string): boolean {
  const e = event.toLowerCase();
  return e === 'switch.on' || e === 'switch.off' || FILTER_WORDS.some((w) => e.includes(w));
}

const IP_TOKEN = '&ip=${status.wifi.sta_ip}';

/** The query text after `event`, with the device's own `${…}` substitutions, verbatim. */
export function shellyEventExtra(event: string): string {
  const e = event.toLowerCase();
  if (e.startsWith('voltmeter.')) return '&v=${ev.xvoltage}&vraw=${ev.voltage}' + IP_TOKEN;
  if (e.startsWith('pm1.voltage')) return '&v=${ev.voltage}' + IP_TOKEN;
  if (e.startsWith('temperature.')) return '&tC=${ev.tC}' + IP_TOKEN;
  if (e.startsWith('humidity.')) return '&rh=${ev.rh}' + IP_TOKEN;
  if (e.startsWith('devicepower.')) return '&batt=${ev.percent}' + IP_TOKEN;
  if (e === 'switch.on') return '&out=1' + IP_TOKEN;
  if (e === 'switch.off') return '&out=0' + IP_TOKEN;
  return IP_TOKEN;
}

const trimBase = (base: string): string => base.replace(/\/+$/, '');
const enc = encodeURIComponent;

function reportQuery(vid: string | null, deviceId: string, event: string): string {
  const parts: string[] = [];
  if (vid !== null) parts.push(`vid=${enc(vid)}`);
  if (deviceId) parts.push(`device=${enc(deviceId)}`);
  parts.push(`event=${enc(event)}`);
  return `?${parts.join('&')}${shellyEventExtra(event)}`;
}

const withSecret = (url: string, secret: string | null | undefined): string => (secret ? `${url}&k=${enc(secret)}` : url);

/** The URL of one hook, in the form of its target. */
export function shellyHookUrl(
  form: 'local' | 'cloud' | 'hub' | 'relay',
  base: string,
  vid: string,
  deviceId: string,
  event: string,
  secret?: string | null,
): string {
  switch (form) {
    case 'local':
    case 'cloud':
      return withSecret(`${trimBase(base)}/api/shelly${reportQuery(vid, deviceId, event)}`, secret);
    case 'hub':
      return withSecret(`${trimBase(base)}/api/hub/shelly${reportQuery(vid, deviceId, event)}`, secret);
    case 'relay':
      // The agent knows its vessel and the secret itself; neither goes into the URL.
      return `${trimBase(base)}${reportQuery(null, deviceId, event)}`;
  }
}

function hostOf(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).host.toLowerCase() || null;
  } catch {
    return null;
  }
}

function pathOf(url: string): string | null {
  try {
    return new URL(url).pathname;
  } catch {
    return null;
  }
}

/** Decides which URLs on a device are ours, for one write. */
export function ourUrlTest(opts: Pick<SetShellyHooksOptions, 'mode' | 'base' | 'hubBase' | 'priorBases'>): (url: string) => boolean {
  const own = new Set([hostOf(opts.base), hostOf(opts.hubBase)].filter((h): h is string => h !== null));
  const earlier = new Set(
    (opts.priorBases ?? []).map(hostOf).filter((h): h is string => h !== null && !own.has(h)),
  );
  return (url) => {
    const host = hostOf(url);
    if (host !== null && (own.has(host) || earlier.has(host))) return true;
    return opts.mode !== 'local' && pathOf(url) === '/api/hub/shelly';
  };
}

interface DeviceHook {
  id: unknown;
  event: string;
  name: string;
  urls: string[];
}

function supportedEventsOf(answer: unknown): string[] {
  if (!isRecord(answer)) return [];
  if (Array.isArray(answer.hook_types)) return answer.hook_types.filter((e): e is string => typeof e === 'string');
  if (isRecord(answer.types)) return Object.keys(answer.types);
  return [];
}

/** The first id of each component name among the status keys ("flood:0" → flood 0). */
export function componentIdsOf(status: unknown): Map<string, number> {
  const ids = new Map<string, number>();
  if (!isRecord(status)) return ids;
  for (const key of Object.keys(status)) {
    const m = /^([^:]+):(\d+)$/.exec(key);
    if (m && !ids.has(m[1])) ids.set(m[1], Number(m[2]));
  }
  return ids;
}

function hooksOf(answer: unknown): DeviceHook[] {
  if (!isRecord(answer) || !Array.isArray(answer.hooks)) return [];
  return answer.hooks.filter(isRecord).map((h) => ({
    id: h.id,
    event: typeof h.event === 'string' ? h.event : '',
    name: typeof h.name === 'string' ? h.name : '',
    urls: Array.isArray(h.urls) ? h.urls.filter((u): u is string => typeof u === 'string') : [],
  }));
}

const unique = (urls: string[]): string[] => [...new Set(urls)];

/**
 * Points the device's hooks at one target and answers the events that now have a hook
 * (empty: none). `rpc` makes one call on the device (the LAN call or the Bluetooth channel).
 */
export async function setShellyHooks(rpc: ShellyRpcFn, opts: SetShellyHooksOptions): Promise<string[]> {
  const ours = ourUrlTest(opts);
  // The relay form never carries the secret: the agent adds its own when it forwards.
  const secret = opts.mode === 'relay' ? null : opts.secret || null;
  const form: 'local' | 'cloud' | 'hub' | 'relay' =
    opts.mode === 'relay' ? 'relay' : opts.hubBase ? 'hub' : opts.mode === 'hub' ? 'cloud' : opts.mode;
  const target = form === 'hub' ? (opts.hubBase as string) : opts.base;

  const supported = supportedEventsOf(await quietly(() => rpc('Webhook.ListSupported', {})));
  const components = componentIdsOf(await quietly(() => rpc('Shelly.GetStatus', {})));
  const listed = await quietly(() => rpc('Webhook.List', {}));
  // Without the device's list nothing is known about the hooks it holds: creating hooks
  // then would duplicate the ones it has (and keep the URLs at an old address calling),
  // so nothing is written and the caller tries again later.
  if (!isRecord(listed) || !Array.isArray(listed.hooks)) return [];
  const existing = hooksOf(listed);

  if (opts.mode === 'hub' && existing.some((h) => h.urls.some((u) => pathOf(u) === '/cgi-bin/report'))) {
    // This device reports through a router agent; the router panels own that choice.
    return [];
  }

  for (const hook of existing) {
    if (shellyEventMatches(hook.event)) continue;
    const rest = hook.urls.filter((u) => !ours(u));
    if (rest.length === hook.urls.length) continue;
    if (rest.length === 0) await quietly(() => rpc('Webhook.Delete', { id: hook.id }));
    else await quietly(() => rpc('Webhook.Update', { id: hook.id, enable: true, event: hook.event, name: hook.name || SHELLY_HOOK_NAME, urls: rest }));
  }

  const covered: string[] = [];
  for (const event of supported.filter(shellyEventMatches).slice(0, MAX_HOOK_EVENTS)) {
    const url = shellyHookUrl(form, target, opts.vid, opts.deviceId, event, secret);
    const same = existing.filter((h) => h.event === event);
    if (same.length > 0) {
      const [first, ...duplicates] = same;
      // Foreign URLs of the duplicates move into the hook that stays, so deleting the
      // duplicates never loses another integration's URL while there is room for it.
      const foreign = [first, ...duplicates].flatMap((h) => h.urls.filter((u) => !ours(u)));
      const urls = unique([url, ...foreign]).slice(0, MAX_HOOK_URLS);
      const written = await quietly(async () => {
        await rpc('Webhook.Update', { id: first.id, enable: true, event, name: first.name || SHELLY_HOOK_NAME, urls });
        return true;
      });
      if (!written) continue;
      // Only once the kept hook holds the new URL: a failed update leaves the duplicates,
      // which may be the event's only working hooks.
      for (const dup of duplicates) await quietly(() => rpc('Webhook.Delete', { id: dup.id }));
      covered.push(event);
    } else {
      const cid = components.get(event.split('.')[0]) ?? 0;
      const written = await quietly(async () => {
        await rpc('Webhook.Create', { cid, enable: true, event, name: SHELLY_HOOK_NAME, urls: [url] });
        return true;
      });
      if (written) covered.push(event);
    }
  }
  return covered;
}

/** Hooks to this computer's local receiver (`base` "http://" + address + ":3030"). */
export function setShellyHooksLocal(
  rpc: ShellyRpcFn,
  base: string,
  vid: string,
  shellyId: string,
  priorBase?: string | null,
  secret?: string | null,
): Promise<string[]> {
  return setShellyHooks(rpc, { mode: 'local', base, priorBases: [priorBase], vid, deviceId: shellyId, secret });
}

/** Hooks to the cloud's sensor intake. */
export function setShellyHooksCloud(
  rpc: ShellyRpcFn,
  apiBase: string,
  vid: string,
  shellyId: string,
  priorBase?: string | null,
  secret?: string | null,
): Promise<string[]> {
  return setShellyHooks(rpc, { mode: 'cloud', base: apiBase, priorBases: [priorBase], vid, deviceId: shellyId, secret });
}

/** Hooks to the vessel hub, replacing the cloud's. */
export function setShellyHooksHub(
  rpc: ShellyRpcFn,
  { cloudBase, hubBase }: { cloudBase: string; hubBase: string },
  vid: string,
  shellyId: string,
  secret?: string | null,
  priorBase?: string | null,
): Promise<string[]> {
  return setShellyHooks(rpc, { mode: 'hub', base: cloudBase, hubBase, priorBases: [priorBase], vid, deviceId: shellyId, secret });
}

/** Hooks to a router agent's report URL, replacing the cloud's. */
export function setShellyHooksRelay(
  rpc: ShellyRpcFn,
  { relayUrl, cloudBase }: { relayUrl: string; cloudBase: string },
  vid: string,
  shellyId: string,
): Promise<string[]> {
  return setShellyHooks(rpc, { mode: 'relay', base: relayUrl, priorBases: [cloudBase], vid, deviceId: shellyId });
}

/** This computer's receiver base for a LAN address. */
export const localReceiverBase = (address: string): string => `http://${address}:${LOCAL_RECEIVER_PORT}`;
