// The plain-text diagnostics bundle a user copies into a ticket, and the device record as
// support may see it. Only whitelisted device fields are copied (never a password, key,
// token or position), and every event-log message passes through the capture's redaction,
// since the screen promises the bundle holds no passwords or location.

import { redactText } from '../../core/diagnostics';
import { isPlainObject } from '../../core/base/guards';
import { desktopArch, getBuildTarget } from '../../shell/index';
import { getWebStorage } from '../../core/base/webStorage';
import { BUILT_APP_VERSION } from '../../core/configSync/configSyncSeams';
import { getBuildSha } from '../../core/updates';
import { getActiveVehicleId, getDeletedVehicleIds, getDevices, getPendingCreateIds, getVehiclesMap } from '../../core/store/VehicleManager';
import { readConfigBase } from '../../core/configSync/configSyncBase';
import { cloudStartupState } from '../../core/configSync/configSyncStartup';
import { feedDiagnostics } from '../../core/feed';
import { getInstallId } from '../../core/alerts';
import { readEventLog } from '../../devices';

const ALWAYS = ['id', 'type', 'role', 'name'] as const;
const WHEN_SET = [
  'netVendor',
  'netHost',
  'netModel',
  'netFirmware',
  'gpsSource',
  'gpsMode',
  'netManagedBy',
  'gpsRouterId',
  'linktapGatewayId',
  'shellyDeviceId',
  'localIp',
  'mdnsHost',
  'webhookCloudBase',
  'fwVersion',
] as const;
const WHEN_TRUE = ['netProvidesGps', 'hubRole', 'gpsViaHub', 'gpsPrimary', 'batteryPowered'] as const;

/** A device record reduced to the fields support may see. */
export function diagnosticDevice(record: unknown): Record<string, unknown> {
  const r = isPlainObject(record) ? record : {};
  const out: Record<string, unknown> = {};
  for (const k of ALWAYS) out[k] = r[k] ?? null;
  for (const k of WHEN_SET) if (r[k] !== undefined && r[k] !== null && r[k] !== '') out[k] = r[k];
  for (const k of WHEN_TRUE) if (r[k] === true) out[k] = true;
  if (r.netGpsKind !== undefined && r.netGpsKind !== null && r.netGpsKind !== '') out.gpsKind = r.netGpsKind;
  if (r.enabled === false) out.enabled = false;
  return out;
}

/** The processor architecture inside the desktop shell, else null. */
export function getDesktopArch(): string | null {
  return desktopArch();
}

export interface BundleEvent {
  ts: number;
  type: string;
  message: string;
}

export interface BundleDevice {
  record: Record<string, unknown>;
  events: readonly BundleEvent[];
}

export interface BundleSync {
  localVessels: number;
  pendingCreates: number;
  /** Null when this page does not know. */
  tombstones: number | null;
  activeTombstoned: boolean;
  cloudList: { state: string; count?: number | null; partial?: boolean; error?: string | null };
  feed: string | null;
  userTopic: { status: string | null; error?: string | null; gaps?: readonly string[] };
  activeDocSeen: boolean;
  activeConfigBase: boolean;
}

export interface BundleInput {
  now: number | null;
  appVersion: string;
  buildSha: string | null;
  buildTarget: string;
  arch: string | null;
  userAgent: string | null;
  timeZone: string | null;
  online: boolean;
  uid: string | null;
  installId: string | null;
  vessel: { id: string | null; type: string | null };
  sync: BundleSync;
  devices: readonly BundleDevice[];
}

const yesNo = (b: boolean) => (b ? 'yes' : 'no');

function isoOr(ts: number | null, fallback: string): string {
  if (ts === null || !Number.isFinite(ts)) return fallback;
  try {
    return new Date(ts).toISOString();
  } catch {
    return fallback;
  }
}

function syncLines(s: BundleSync): string[] {
  let list = `cloud vessel list: ${s.cloudList.state}`;
  if (typeof s.cloudList.count === 'number') list += ` (${s.cloudList.count})`;
  if (s.cloudList.partial) list += ' partial';
  // A sync error may quote a server's answer, addresses and all.
  if (s.cloudList.error) list += ` error=${redactText(s.cloudList.error)}`;
  let topic = `user topic: ${s.userTopic.status ?? '(no feed)'}`;
  if (s.userTopic.error) topic += ` error=${redactText(s.userTopic.error)}`;
  if (s.userTopic.gaps && s.userTopic.gaps.length > 0) topic += ` gaps=${s.userTopic.gaps.join(',')}`;
  return [
    `local vessels: ${s.localVessels}`,
    `pending creates: ${s.pendingCreates}`,
    `tombstones: ${s.tombstones ?? 'unknown'}`,
    `active vessel tombstoned: ${yesNo(s.activeTombstoned)}`,
    list,
    `feed: ${s.feed ?? '(no feed)'}`,
    topic,
    `active vessel cloud doc seen: ${yesNo(s.activeDocSeen)}`,
    `active vessel config base: ${yesNo(s.activeConfigBase)}`,
  ];
}

/** The bundle text, line by line in the fixed order. */
export function formatDiagnosticBundle(i: BundleInput): string {
  const lines: string[] = [
    'Quaybright — diagnostic bundle',
    `generated: ${isoOr(i.now, 'unknown')}`,
    '',
    '— Build —',
    `app version: ${i.appVersion}`,
    `build: ${i.buildSha ?? '(local dev build)'}`,
    `build target: ${i.buildTarget}`,
    `architecture: ${i.arch ?? '(not reported by this build)'}`,
    `user agent: ${i.userAgent ?? 'unknown'}`,
    `time zone: ${i.timeZone ?? 'unknown'}`,
    `network: ${i.online ? 'online' : 'offline'}`,
    '',
    '— Account —',
    `signed in: ${yesNo(i.uid !== null)}`,
    `uid: ${i.uid ?? '(signed out)'}`,
    `install: ${i.installId ?? 'unknown'}`,
    '',
    '— Vessel —',
    `id: ${i.vessel.id ?? '(none)'}`,
    `type: ${i.vessel.type ?? '(unset)'}`,
    '',
    '— Cloud sync —',
    ...syncLines(i.sync),
    '',
    `— Devices (${i.devices.length}) —`,
  ];
  if (i.devices.length === 0) lines.push('(none configured)');
  for (const d of i.devices) {
    const r = diagnosticDevice(d.record);
    const name = typeof r.name === 'string' && r.name !== '' ? r.name : '(unnamed)';
    const role = typeof r.role === 'string' && r.role !== '' ? r.role : '(no role)';
    lines.push(`• ${name} — ${String(r.type)} / ${role} [${String(r.id)}]`);
    const rest = Object.entries(r).filter(([k]) => !(ALWAYS as readonly string[]).includes(k));
    if (rest.length > 0) lines.push('  ' + rest.map(([k, v]) => `${k}=${String(v)}`).join(' '));
  }
  lines.push('', '— Event log (last 10 per device) —');
  for (const d of i.devices) {
    const r = diagnosticDevice(d.record);
    lines.push(`${typeof r.name === 'string' && r.name !== '' ? r.name : String(r.id)}:`);
    const events = d.events.slice(0, 10);
    if (events.length === 0) lines.push('(no entries)');
    for (const e of events) lines.push(`  ${isoOr(e.ts, 'unknown')}  ${e.type}  ${redactText(e.message)}`);
  }
  return lines.join('\n');
}

export type ShareOutcome = 'shared' | 'copied' | 'failed';

export interface ShareNavigator {
  share?: (data: { text: string; title?: string }) => Promise<void>;
  clipboard?: { writeText(text: string): Promise<void> };
}

/**
 * Offers the text to the platform's share sheet (a dismissed sheet still counts as
 * shared), else copies it to the clipboard. A web view without a share sheet copies.
 */
export async function shareOrCopy(text: string, nav: ShareNavigator | undefined = globalThis.navigator as ShareNavigator | undefined): Promise<ShareOutcome> {
  if (typeof nav?.share === 'function') {
    try {
      await nav.share({ title: 'Quaybright diagnostics', text });
      return 'shared';
    } catch (e) {
      if ((e as { name?: unknown } | null)?.name === 'AbortError') return 'shared';
      // Refused outright (no user gesture, not allowed): fall through to the clipboard.
    }
  }
  if (typeof nav?.clipboard?.writeText === 'function') {
    try {
      await nav.clipboard.writeText(text);
      return 'copied';
    } catch {
      return 'failed';
    }
  }
  return 'failed';
}

/** The sync lines beyond the vessel store's two counts. */
export type BundleSyncReport = Omit<BundleSync, 'localVessels' | 'pendingCreates'>;

/**
 * What sync looks like now, from its owners: the vessel store's tombstones, the cloud vessel
 * list as the sync engine last received it, the realtime feed's connection and user topic,
 * and the active vessel's cloud document and config base. Signed out, the list is not being
 * watched, so its state is unknown rather than the engine's idle "loading".
 */
export function pageSyncReport(uid: string | null, vid: string | null): BundleSyncReport {
  const deleted = getDeletedVehicleIds();
  const startup = cloudStartupState();
  const feed = feedDiagnostics();
  return {
    tombstones: deleted.length,
    activeTombstoned: vid !== null && deleted.includes(vid),
    cloudList: uid
      ? { state: startup.list, count: startup.listCount, partial: startup.listPartial, error: startup.listError }
      : { state: 'unknown' },
    feed: feed?.status ?? null,
    userTopic: feed ? { status: feed.user.status, error: feed.user.errorCode, gaps: feed.user.gaps } : { status: null },
    activeDocSeen: vid !== null && startup.activeDocSeenFor === vid,
    activeConfigBase: vid !== null && readConfigBase(vid) !== null,
  };
}

/** The bundle of this page: the build, the account, the active vessel, its devices and logs. */
export function buildDiagnosticBundle(opts: { uid: string | null; arch: string | null; now: number }): string {
  const storage = getWebStorage();
  const vid = getActiveVehicleId() || null;
  const devices = getDevices().map((record) => ({
    record: record as unknown as Record<string, unknown>,
    events: readEventLog(record.id, storage),
  }));
  const nav = globalThis.navigator as { userAgent?: string; onLine?: boolean } | undefined;
  let zone: string | null = null;
  try {
    zone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? null;
  } catch {
    zone = null;
  }
  return formatDiagnosticBundle({
    now: opts.now,
    appVersion: BUILT_APP_VERSION,
    buildSha: getBuildSha(),
    buildTarget: getBuildTarget(),
    arch: opts.arch,
    userAgent: nav?.userAgent ?? null,
    timeZone: zone,
    online: nav?.onLine !== false,
    uid: opts.uid,
    installId: getInstallId(storage),
    vessel: { id: vid, type: storage.getItem('lt_vehicle_type') },
    sync: {
      localVessels: Object.keys(getVehiclesMap()).length,
      pendingCreates: getPendingCreateIds().length,
      ...pageSyncReport(opts.uid, vid),
    },
    devices,
  });
}
