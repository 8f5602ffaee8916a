// The hub-managed router panel's reading of the hub's list entry and its status lines, GPS
// line and texts; the component (HubRouterPanel) draws them and sends the router actions.

import { writeKey } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { formatTimeAgo } from '../../core/store/vesselTime';
import { HUB_ROUTER_CAPABILITIES, gpsUnavailableReason, routerGpsSupport, signalBars, vendorNeedsCredentials, type RouterGpsSupport } from '../../devices/index';

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

export interface HubRouterEntry {
  id: string;
  pollSecs?: number;
  agentEnrolled: boolean;
  gpsEnabled: boolean;
  gpsSupported: RouterGpsSupport;
  username: string;
  hasPassword: boolean;
  capabilities: string[];
  state: Record<string, unknown>;
}

export function readHubRouterEntry(raw: unknown, vendor: unknown): HubRouterEntry | null {
  const r = rec(raw);
  if (typeof r.id !== 'string' || r.id === '') return null;
  const caps = Array.isArray(r.capabilities)
    ? r.capabilities.filter((c): c is string => typeof c === 'string')
    : [...(HUB_ROUTER_CAPABILITIES[String(vendor)] ?? [])];
  return {
    id: r.id,
    pollSecs: num(r.pollSecs),
    agentEnrolled: r.agentEnrolled === true,
    gpsEnabled: r.gpsEnabled === true,
    gpsSupported: routerGpsSupport(r),
    username: text(r.username),
    hasPassword: r.hasPassword === true,
    capabilities: caps,
    state: rec(r.state),
  };
}

export const deviceWord = (entry: HubRouterEntry | null, vendor: unknown): 'dish' | 'router' => {
  const caps = entry?.capabilities ?? HUB_ROUTER_CAPABILITIES[String(vendor)] ?? [];
  return caps.includes('dish') ? 'dish' : 'router';
};

export function hubPanelHeader(entry: HubRouterEntry | null, vendor: unknown): string {
  const word = deviceWord(entry, vendor);
  const every = entry?.pollSecs !== undefined ? ` every ${Math.round(entry.pollSecs / 60)} min` : '';
  return `Managed by the vessel's hub — it ${vendorNeedsCredentials(vendor) ? 'signs in, ' : ''}reads this ${word}${every} and reports for it.`;
}

/** The status lines under the header. */
export function hubStatusLines(
  entry: HubRouterEntry | null,
  record: Record<string, unknown>,
  vendor: unknown,
  now: number,
): string[] {
  const lines: string[] = [];
  const state = entry?.state ?? {};
  const probe = rec(state.probe);
  const model = text(probe.model) || text(record.netModel) || 'Router';
  const firmware = text(probe.firmware) || text(record.netFirmware);
  lines.push(firmware ? `${model} · firmware ${firmware}` : model);
  const error = text(state.error);
  if (error) {
    const ok = num(state.okAtMs);
    lines.push(`⚠️ The hub could not read it: ${error}${ok !== undefined ? ` (last good read ${formatTimeAgo(ok, now)})` : ''}`);
  }
  const wan = state.wan === undefined ? null : rec(state.wan);
  const read = state.dish !== undefined || state.modem !== undefined || state.wan !== undefined;
  if (read && deviceWord(entry, vendor) === 'dish') {
    const dish = rec(state.dish);
    const outage = text(dish.outage);
    let head = outage ? `⚠️ Outage — ${outage}` : wan?.up === false ? '⚠️ Not connected' : wan?.up === true ? '✅ Online' : '—';
    if (num(dish.signalPct) !== undefined) head += ` · signal ${num(dish.signalPct)}%`;
    if (num(dish.latencyMs) !== undefined) head += ` · latency ${Math.round(num(dish.latencyMs)!)} ms`;
    if (num(dish.lossPct) !== undefined) head += ` · loss ${num(dish.lossPct)}%`;
    lines.push(head);
    const obstruction = num(dish.obstructionPct);
    let sky = `Obstruction: ${obstruction !== undefined ? `${obstruction}% of the sky` : 'unknown'}`;
    if (dish.obstructed === true) sky += ' · obstructed right now';
    if (num(dish.downMbps) !== undefined || num(dish.upMbps) !== undefined) {
      sky += ` · ${num(dish.downMbps) ?? '?'} Mbps down / ${num(dish.upMbps) ?? '?'} Mbps up`;
    }
    if (num(dish.uptimeS) !== undefined) sky += ` · up ${Math.floor(num(dish.uptimeS)! / 3600)} h`;
    lines.push(sky);
    const alerts = Array.isArray(dish.alerts) ? dish.alerts.filter((a) => typeof a === 'string') : [];
    if (alerts.length > 0) lines.push(`Dish alerts: ${alerts.join(', ')}`);
  } else if (read) {
    const modem = rec(state.modem);
    const bars = signalBars(modem.rsrp);
    let head = `${bars === 0 ? '—' : '▂▄▆█'.slice(0, bars)} ${text(modem.carrier) || 'No carrier'}`;
    if (text(modem.mode)) head += ` · ${text(modem.mode)}`;
    if (num(modem.rsrp) !== undefined) head += ` · RSRP ${num(modem.rsrp)} dBm`;
    if (num(modem.sinr) !== undefined) head += ` · SINR ${num(modem.sinr)} dB`;
    if (text(modem.sim) && text(modem.sim) !== 'ok') head += ` · SIM ${text(modem.sim)}`;
    lines.push(head);
    let wanLine = wan ? `WAN: ${text(wan.wan)}${wan.up === true ? ' · up' : ' · down'}${text(wan.ip) ? ` · ${text(wan.ip)}` : ''}` : 'WAN: unknown';
    if (num(modem.txBytes) !== undefined || num(modem.rxBytes) !== undefined) {
      wanLine += ` · ${Math.round(((num(modem.txBytes) ?? 0) + (num(modem.rxBytes) ?? 0)) / 1_048_576)} MB since the modem last reset`;
    }
    lines.push(wanLine);
  } else if (!error) {
    lines.push('No read yet — the hub reads it on its next pass.');
  }
  return lines;
}

export function hubGpsLine(
  entry: HubRouterEntry | null,
  record: Record<string, unknown>,
  vendor: unknown,
  now: number,
): string {
  const word = deviceWord(entry, vendor);
  const state = entry?.state ?? {};
  const on = entry ? entry.gpsEnabled || record.netProvidesGps === true : record.netProvidesGps === true;
  const fix = rec(state.fix);
  let line: string;
  if (!on) line = 'off';
  else if (entry?.gpsSupported === 'no') line = `requested, but this ${word} reports that it has no GPS — the hub is not polling it`;
  else if (num(fix.lat) !== undefined && num(fix.lon) !== undefined) line = `fix ${num(fix.lat)!.toFixed(5)}, ${num(fix.lon)!.toFixed(5)}`;
  else if (entry && !entry.gpsEnabled) line = `requested, but ${gpsUnavailableReason(vendor) || 'the router reports it off'}`;
  else line = 'on, no fix yet';
  const sats = num(rec(state.dish).gpsSats);
  if (state.dish !== undefined && sats !== undefined) line += ` · ${sats} satellites`;
  const ok = num(state.okAtMs);
  if (on && ok !== undefined) line += ` · read ${formatTimeAgo(ok, now)}`;
  return `GPS: ${line}`;
}

export function hubGpsExplanation(entry: HubRouterEntry | null, vendor: unknown): string {
  const caps = entry?.capabilities ?? [];
  if (caps.includes('gpsSwitch')) {
    return "The hub switches the router's own GPS on or off to match, and reports its fixes under the router's GPS device in the GPS section. Turning it off removes that device.";
  }
  if (deviceWord(entry, vendor) === 'dish') {
    return "The hub reports the dish's position under its GPS device in the GPS section — when Starlink allows it: local GPS access was switched off in May 2026 for standard plans (Priority plans have it back). Turning this off removes that device.";
  }
  return "The hub reports the router's fixes under its GPS device in the GPS section when the model has GPS. Turning it off removes that device.";
}

export const rebootWarning = (word: 'dish' | 'router'): string =>
  `Reboot now? The vessel goes offline for ${word === 'dish' ? 'a few minutes while the dish finds satellites again' : 'a minute or two'}.`;

export type ApnMode = 'auto' | 'manual';

/** The APN answer as the form holds it; `unknownMode` names a mode the panel cannot show. */
export function readHubApn(answer: unknown): { mode: ApnMode | null; apn: string; unknownMode: string | null } {
  const a = rec(answer);
  const mode = text(a.mode);
  if (mode === 'auto' || mode === 'manual') return { mode, apn: text(a.apn), unknownMode: null };
  return { mode: null, apn: text(a.apn), unknownMode: mode || 'unknown' };
}

export const unknownApnText = (mode: string): string =>
  `The router's APN is set to “${mode}”, which this panel cannot show. Change it on the router itself.`;

/** Stores each key and value in web storage and announces one settings change. */
export function writeLocalSettings(map: Readonly<Record<string, string>>): void {
  for (const [key, value] of Object.entries(map)) writeKey(key, value);
  announceSettingsUpdated();
}
