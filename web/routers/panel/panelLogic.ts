// The router panel's rules apart from its components: the uplink scan's order, the data used
// by each connected device, the APN read-back, the devices a LAN move leaves behind, the USB
// GPS installer's and serial scan's output, the admin password rules, the firmware texts and
// the internet test's ping output.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { ApnSettings, ClientLink, FirmwareCheck, FirmwareProgress, RouterClient, UplinkScanEntry } from '../drivers/types';

// ---- Labels -------------------------------------------------------------------------------------

export interface ApnPreset {
  id: string;
  label: string;
  apn: string;
  auth: NonNullable<ApnSettings['auth']>;
  community: boolean;
}

export const APN_PRESETS: readonly ApnPreset[] = [
  { id: 'att-iot', label: 'AT&T IoT (broadband)', apn: 'broadband', auth: 'NONE', community: false },
  { id: 'tmobile', label: 'T-Mobile (fast.t-mobile.com)', apn: 'fast.t-mobile.com', auth: 'NONE', community: false },
  { id: 'vzw-internet', label: 'Verizon (vzwinternet) — community recipe', apn: 'vzwinternet', auth: 'NONE', community: true },
  { id: 'vzw-5g', label: 'Verizon 5G (V5GA01INTERNET) — community recipe', apn: 'V5GA01INTERNET', auth: 'NONE', community: true },
];

const LINK_LABELS: Readonly<Record<string, string>> = {
  '2g': '2.4 GHz',
  '5g': '5 GHz',
  wired: 'wired',
  guest2g: 'guest 2.4 GHz',
  guest5g: 'guest 5 GHz',
};

export const clientLinkLabel = (link: ClientLink | string | undefined): string => LINK_LABELS[String(link)] ?? 'unknown';

export function bandLabel(band: string | undefined): string {
  if (band === '2g') return '2.4 GHz';
  if (band === '5g') return '5 GHz';
  return 'unknown band';
}

/** The Wi-Fi signal word for a mains-powered device. */
export function wifiSignalWord(dbm: number): 'Good' | 'Marginal' | 'Weak' {
  if (dbm > -67) return 'Good';
  if (dbm >= -75) return 'Marginal';
  return 'Weak';
}

// ---- Internet source ------------------------------------------------------------------------

const BAND_ORDER: Readonly<Record<string, number>> = { '5g': 0, '2g': 1 };
const signalOf = (e: UplinkScanEntry): number => (typeof e.signal === 'number' && Number.isFinite(e.signal) ? e.signal : -999);

/** Nameless entries dropped, the strongest per name and band kept; 5 GHz first, saved first, then signal. */
export function sortScanResults(entries: readonly UplinkScanEntry[]): UplinkScanEntry[] {
  const best = new Map<string, UplinkScanEntry>();
  for (const e of entries) {
    if (!e.ssid) continue;
    const key = `${e.band}\u0000${e.ssid}`;
    const held = best.get(key);
    if (!held || signalOf(e) > signalOf(held)) best.set(key, e);
  }
  return [...best.values()].sort(
    (a, b) =>
      (BAND_ORDER[a.band] ?? 2) - (BAND_ORDER[b.band] ?? 2) ||
      Number(b.saved) - Number(a.saved) ||
      signalOf(b) - signalOf(a),
  );
}

// ---- Sizes --------------------------------------------------------------------------------------

/** Bytes in B, KB, MB, GB or TB by 1024: whole numbers from 10 up (and for bytes), else one decimal. */
export function formatBytes(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = Math.max(0, bytes);
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  const text = i === 0 || v >= 10 ? String(Math.round(v)) : v.toFixed(1);
  return `${text} ${units[i]}`;
}

// ---- Connected devices ------------------------------------------------------------------------

export interface ClientUsage {
  mac: string;
  label: string;
  known: boolean;
  kb: number;
  share: number;
  /** KB a day, when the session has lasted an hour or more. */
  perDayKb: number | null;
}

export interface UsageByDevice {
  rows: ClientUsage[];
  dominant: string | null;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 24 * HOUR_MS;

/** The data each device used since it last connected, largest first (six at most). */
export function dataByDevice(
  clients: readonly (RouterClient & { label?: string; known?: boolean })[],
  now: number,
): UsageByDevice {
  const all: ClientUsage[] = [];
  for (const c of clients) {
    const kb = Math.round(((c.txSession ?? 0) + (c.rxSession ?? 0)) / 1024);
    if (kb <= 0) continue;
    const hasSession = typeof c.txSession === 'number' || typeof c.rxSession === 'number';
    const connectedMs = typeof c.since === 'number' ? now - c.since : 0;
    const perDayKb = hasSession && connectedMs >= HOUR_MS ? kb / (connectedMs / DAY_MS) : null;
    all.push({ mac: c.mac, label: c.label ?? c.name ?? c.ip ?? c.mac, known: c.known === true, kb, share: 0, perDayKb });
  }
  const total = all.reduce((n, r) => n + r.kb, 0);
  for (const r of all) r.share = Math.round((r.kb / total) * 100);
  all.sort((a, b) => b.kb - a.kb);
  const rows = all.slice(0, 6);
  let dominant: string | null = null;
  if (rows.length >= 2 && rows[0].share >= 50) {
    const top = rows[0];
    dominant =
      `${top.label} accounts for ${top.share}% of recent traffic on this network` +
      (top.perDayKb !== null ? ` — about ${formatBytes(top.perDayKb * 1024)} a day at that rate` : '') +
      '.';
  }
  return { rows, dominant };
}

export const usageRowText = (r: ClientUsage): string =>
  `${r.known ? '⭐ ' : ''}${r.label} ${r.share}% ${formatBytes(r.kb * 1024)}` +
  (r.perDayKb !== null ? ` · ${formatBytes(r.perDayKb * 1024)}/day` : '');

// ---- Cellular -----------------------------------------------------------------------------------

export function apnReadBackText(wanted: string, read: string | null | undefined): string {
  if (read === null || read === undefined || read === '') {
    return 'Applied — the modem is reconnecting; reload the APN in a moment to verify.';
  }
  if (read === wanted) return `Applied — the router reports APN “${read}”.`;
  return `The router reports APN “${read}”, not “${wanted}” — it may still be reconnecting; reload in a moment.`;
}

export const megabytesSinceReset = (tx: number | undefined, rx: number | undefined): number =>
  Math.round(((tx ?? 0) + (rx ?? 0)) / 1_048_576);

export interface WanUsage {
  cycle: string;
  cellular: number;
  wifi: number;
  wired: number;
}

const kbOf = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

/** The `/api/wanusage` answer, or null when it is not one. */
export function parseWanUsage(answer: unknown): WanUsage | null {
  const usage = (answer as { usage?: unknown } | null)?.usage;
  if (!usage || typeof usage !== 'object') return null;
  const u = usage as Record<string, unknown>;
  if (typeof u.cycle !== 'string' || u.cycle === '') return null;
  return { cycle: u.cycle, cellular: kbOf(u.cellular), wifi: kbOf(u.wifi), wired: kbOf(u.wired) };
}

/** KB as the usage section writes it. */
export function usageSize(kb: number): string {
  if (kb <= 0) return '0 MB';
  if (kb < 1024) return `${Math.round(kb)} KB`;
  const mb = kb / 1024;
  if (mb < 10) return `${mb.toFixed(1)} MB`;
  if (mb < 1024) return `${Math.round(mb)} MB`;
  const gb = mb / 1024;
  return gb < 10 ? `${gb.toFixed(2)} GB` : `${gb.toFixed(1)} GB`;
}

export function usageSummary(u: WanUsage): string {
  const avoided = u.wifi + u.wired;
  const total = avoided + u.cellular;
  if (total <= 0) return 'No usage recorded yet this billing cycle.';
  const pct = Math.round((avoided / total) * 100);
  if (avoided <= 0) return `All ${usageSize(u.cellular)} went over cellular this cycle — nothing avoided the data plan.`;
  if (u.cellular <= 0) return `All ${usageSize(avoided)} avoided the data plan this cycle.`;
  return `${usageSize(avoided)} of ${usageSize(total)} (${pct}%) avoided the data plan this cycle.`;
}

/** GB a month as the record's MB (rounded), or undefined for none. */
export function dataLimitMb(gbText: string): number | undefined {
  const gb = Number(gbText.trim());
  return gbText.trim() !== '' && Number.isFinite(gb) && gb > 0 ? Math.round(gb * 1024) : undefined;
}

export function dataCycleDay(text: string): number | undefined {
  const n = Number(text.trim());
  return Number.isInteger(n) && n >= 1 && n <= 28 ? n : undefined;
}

// ---- Network ------------------------------------------------------------------------------------

function ipv4(text: unknown): number | null {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  if (parts.some((p) => p > 255)) return null;
  return ((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]) >>> 0;
}

function sameSubnet(a: number, b: number, mask: number): boolean {
  return ((a & mask) >>> 0) === ((b & mask) >>> 0);
}

const firstAddress = (d: DeviceRecord): string | null => {
  for (const field of ['localIp', 'gpsHost', 'netHost']) {
    const v = d[field];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
  }
  return null;
};

/** The saved devices whose address lies in the old subnet and not in the new one. */
export function devicesLeftByLanMove(
  devices: readonly DeviceRecord[],
  routerId: string,
  from: { ip: string; netmask: string },
  to: { ip: string; netmask: string },
): { name: string; ip: string }[] {
  const oldIp = ipv4(from.ip);
  const oldMask = ipv4(from.netmask);
  const newIp = ipv4(to.ip);
  const newMask = ipv4(to.netmask);
  if (oldIp === null || oldMask === null || newIp === null || newMask === null) return [];
  const out: { name: string; ip: string }[] = [];
  for (const d of devices) {
    if (d.id === routerId) continue;
    const text = firstAddress(d);
    const ip = ipv4(text);
    if (ip === null || text === null) continue;
    if (sameSubnet(ip, oldIp, oldMask) && !sameSubnet(ip, newIp, newMask)) out.push({ name: d.name, ip: text });
  }
  return out;
}

// ---- Position: the USB GPS installer and the serial scan -------------------------------------

export interface UsbGpsOutcome {
  ok: boolean;
  driversReady: boolean;
  message: string;
}

export function readUsbGpsOutput(output: string): UsbGpsOutcome {
  const lines = output
    .split(/\r?\n/)
    .map((l) => l.replace(/^\s*\[usb-gps\]\s*/, '').trim())
    .filter((l) => l !== '');
  const driversReady = !lines.some((l) => l.includes('opkg update failed'));
  const working = lines.find((l) => l.includes('receiving NMEA'));
  if (working) {
    return { ok: true, driversReady, message: `Receiver working — ${working.replace(/^OK\s*[—–-]\s*/, '')}` };
  }
  const error = lines.find((l) => l.startsWith('ERROR:'));
  if (error) return { ok: false, driversReady, message: error.slice('ERROR:'.length).trim() };
  const warnAt = lines.findIndex((l) => l.startsWith('WARNING:'));
  if (warnAt >= 0) {
    return {
      ok: true,
      driversReady,
      message: lines
        .slice(warnAt)
        .map((l) => (l.startsWith('WARNING:') ? `⚠️ ${l.slice('WARNING:'.length).trim()}` : l))
        .join(' '),
    };
  }
  return { ok: true, driversReady, message: lines[lines.length - 1] ?? 'Done.' };
}

export interface SerialScan {
  atPort: string;
  ports: string[];
}

export function readSerialPorts(output: string): SerialScan {
  let atPort = '/dev/ttyUSB2';
  const ports: string[] = [];
  for (const raw of output.split(/\r?\n/)) {
    const line = raw.trim();
    const at = /^MGTL_AT_PORT=(.*)$/.exec(line);
    if (at) {
      const path = at[1].replace(/["']/g, '').trim();
      if (path.startsWith('/dev/')) atPort = path;
      continue;
    }
    if (/^\/dev\/tty[A-Za-z0-9]+$/.test(line) && !ports.includes(line)) ports.push(line);
  }
  return { atPort, ports: ports.filter((p) => p !== atPort) };
}

export const serialScanText = (n: number): string =>
  n === 0
    ? 'No serial devices found — plug the receiver in, or install the drivers if it stays invisible.'
    : `Found ${n} serial ${n === 1 ? 'device' : 'devices'}.`;

// ---- Upkeep -------------------------------------------------------------------------------------

/** Factory passwords routers ship with; the upkeep section warns about them and refuses them. */
export const FACTORY_DEFAULT_PASSWORDS: readonly string[] = ['admin', 'password', 'root', '12345678'];

export const isFactoryDefaultPassword = (password: string | undefined): boolean =>
  typeof password === 'string' && FACTORY_DEFAULT_PASSWORDS.includes(password.toLowerCase());

export function adminPasswordProblem(next: string, repeat: string): string | null {
  if (next.length < 8) return 'Use at least 8 characters.';
  if (isFactoryDefaultPassword(next)) {
    return 'That is a factory default password — it is the first thing anyone tries on a shared marina network.';
  }
  if (next.trim() !== next) return 'Leading or trailing spaces are too easy to mistype later.';
  if (next !== repeat) return "The two entries don't match.";
  return null;
}

export const SETTINGS_LOST_WARNING =
  'This update CANNOT keep the router’s settings. Everything on it resets — network name, password, addresses, and the cloud-reporting agent — and all of it has to be set up again afterwards, on site.';
export const INSTALL_CONFIRM =
  '🛑 The router downloads and installs the update, then reboots itself. The whole vessel network is down for several minutes, and it must not lose power during it.';
export const INSTALL_RESETS =
  'This update resets the router to factory settings. Its network name, password, addresses and the cloud-reporting agent all go — you will have to set the router up again afterwards, on site. Do not start this from away.';

export interface FirmwareCardText {
  title: string;
  detail: string[];
}

export function firmwareCardText(check: FirmwareCheck | null): FirmwareCardText {
  if (!check) return { title: 'Firmware', detail: ['Check the router for a newer version.'] };
  if (!check.available) {
    return {
      title: `Firmware ${check.current || 'unknown'}`,
      detail: ['This is the newest version the vendor offers for this model.'],
    };
  }
  const detail = [`Version ${check.available} is available (this router is on ${check.current || 'an unknown version'}).`];
  if (!check.keepsConfig) detail.push(SETTINGS_LOST_WARNING);
  if (check.notes) detail.push(check.notes);
  return { title: 'Firmware update available', detail };
}

export const firmwareInstallQuestion = (check: FirmwareCheck): string[] =>
  check.keepsConfig ? [INSTALL_CONFIRM] : [INSTALL_CONFIRM, INSTALL_RESETS];

export function firmwareProgressText(p: FirmwareProgress): string {
  switch (p.status) {
    case 'downloading':
      return `Downloading${typeof p.percent === 'number' ? ` — ${p.percent}%` : '…'}`;
    case 'download-failed':
      return 'Download failed — the router could not fetch the firmware. Check its internet connection.';
    case 'downloaded':
      return 'Downloaded, verifying…';
    case 'verified':
      return 'Verified — installing. Do not power the router off.';
    case 'verify-failed':
      return 'The downloaded firmware failed verification and was not installed.';
    case 'upgrading':
      return 'Installing — the router will reboot on its own. Do not power it off.';
    case 'upgrade-failed':
      return 'The update failed. The router should still be running its previous firmware.';
    case 'untrusted':
      return 'STOPPED: the firmware failed GL.iNet’s signature check — it was not published by them. Nothing was installed. Do not retry until you know where that file came from.';
    default:
      return p.message ?? p.status;
  }
}

export interface PingResult {
  reachable: boolean;
  lossPct: number | null;
  avgMs: number | null;
}

export function parsePing(output: string): PingResult {
  const counts = /(\d+)\s+packets transmitted,\s*(\d+)\s+(?:packets\s+)?received/.exec(output);
  const sent = counts ? Number(counts[1]) : null;
  const received = counts ? Number(counts[2]) : null;
  const lossMatch = /([\d.]+)%\s+packet loss/.exec(output);
  let lossPct = lossMatch ? Number(lossMatch[1]) : null;
  if (lossPct === null && sent !== null && received !== null && sent > 0) {
    lossPct = Math.round(((sent - received) / sent) * 100);
  }
  const rtt = /=\s*([\d.]+)\/([\d.]+)\/([\d.]+)/.exec(output);
  const avgMs = rtt ? Number(rtt[2]) : null;
  const reachable = received !== null ? received > 0 : output.includes('bytes from');
  return { reachable, lossPct, avgMs };
}

export function pingText(target: string, r: PingResult): { ok: boolean; text: string } {
  if (!r.reachable) {
    return {
      ok: false,
      text: `⚠️ The router could not reach ${target}. Its own internet connection is down — this is not a problem with your phone or the app.`,
    };
  }
  const start = `The router reached ${target}${r.avgMs !== null ? ` in ${Math.round(r.avgMs)} ms` : ''}`;
  if (r.lossPct !== null && r.lossPct > 0) {
    return {
      ok: false,
      text: `⚠️ ${start}, but lost ${r.lossPct}% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.`,
    };
  }
  return { ok: true, text: `✅ ${start} — the router's internet connection is working.` };
}

/** The public resolver the internet test pings: the build setting `VITE_QB_INTERNET_TEST_TARGET`. */
export const DEFAULT_INTERNET_TEST_TARGET = '1.1.1.1';

export function internetTestTarget(): string {
  const env = (import.meta.env ?? {}) as Record<string, unknown>;
  const v = typeof env.VITE_QB_INTERNET_TEST_TARGET === 'string' ? env.VITE_QB_INTERNET_TEST_TARGET.trim() : '';
  // Only an address or a host name goes to the router's ping.
  return /^[A-Za-z0-9.:-]{1,253}$/.test(v) ? v : DEFAULT_INTERNET_TEST_TARGET;
}
