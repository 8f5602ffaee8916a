// The health check of one device: what is wrong with a Shelly sensor, a LinkTap valve or a
// router, each finding with a severity and, where the app can mend it, a one-tap fix; and
// the fixes themselves. Every device call and outside service comes in as a parameter, so
// the rules are tested without a network.

import { isPlainObject as isRecord, messageOf } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { extractJsonFromMaybeHtml } from '../../shell/index';
import { voltmeterIdOf } from '../shared/deviceHelpers';
import { setShellyHooksCloud, setShellyHooksHub } from '../shelly/shellyHooks';
import type { ShellyRpcFn } from '../shelly/shellyRpc';
import { shellyWifiSignal } from '../shelly/shellyReadings';
import { ensureShellyVoltmeter } from '../shelly/shellySetup';

export type HealthSeverity = 'error' | 'warn' | 'info' | 'ok';
export type HealthFixAction = 'set_password' | 'enable_voltmeter' | 'reregister_webhooks' | 'enable_gps';

export interface HealthFinding {
  severity: HealthSeverity;
  title: string;
  detail: string;
  fix?: { action: HealthFixAction; label: string };
  /** The address the device reports now, when it differs from the stored one. */
  newAddress?: string;
}

/** A router's health probe and GPS switch-on, made with its driver. */
export interface RouterTools {
  routerHealth(record: DeviceRecord): Promise<HealthFinding[]>;
  enableRouterGps(record: DeviceRecord): Promise<void>;
}

export const HEALTH_ICONS: Readonly<Record<HealthSeverity, string>> = Object.freeze({ error: '⛔', warn: '⚠️', info: 'ℹ️', ok: '✅' });

export const IOS_LOCAL_NETWORK_HINT =
  'On iPhone and iPad this can also be iOS blocking the app rather than a problem with the device: the first time the app contacts something on your network, iOS asks for Local Network access, and tapping “Don\'t Allow” silently blocks every device connection from then on. If that prompt is on screen, tap Allow and check again — otherwise turn it on in Settings → Privacy & Security → Local Network → Quaybright.';

export interface HealthScanContext {
  /** The cloud API base the hooks should reach. */
  webhookBase: string;
  /** The vessel's web-hook secret, "" when none. */
  webhookSecret: string;
  signedIn: boolean;
  /** Whether this build can dial devices on the LAN. */
  localDeviceHttp: boolean;
  ios?: boolean;
}

export interface ScanDeviceHealthOptions {
  /** The device's calls at `host` with the vessel's device password. */
  rpc?: ShellyRpcFn;
  ctx: HealthScanContext;
  /** The vessel's LinkTap gateway. */
  linktap?: { gatewayId: string; gatewayIp: string };
  /** A router's findings, made with its driver; absent until the router work provides one. */
  netProbe?: ((record: DeviceRecord) => Promise<HealthFinding[]>) | null;
  /** One command to the gateway at `address`: the answer text, or a rejection when nothing answered. */
  linktapProbe?: (address: string, payload: string) => Promise<string>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

function finding(severity: HealthSeverity, title: string, detail: string, fix?: HealthFinding['fix']): HealthFinding {
  return fix ? { severity, title, detail, fix } : { severity, title, detail };
}

export const ON_DEVICE_SKIPPED = finding(
  'info',
  'On-device checks skipped',
  "The web app can't reach devices on your local network, so password, sensor, signal, and webhook checks need the desktop or mobile app. Cloud alerts and readings are unaffected.",
);

/** A sensor that sleeps on a battery between reports. */
export function isBatterySensor(record: Pick<DeviceRecord, 'role'> & { batteryPowered?: unknown }): boolean {
  if (record.batteryPowered === true) return true;
  return record.batteryPowered !== false && record.role === 'Flood Sensor';
}

const withIos = (detail: string, ios: boolean | undefined): string => (ios ? `${detail} ${IOS_LOCAL_NETWORK_HINT}` : detail);

function firmwareFinding(record: DeviceRecord): HealthFinding | null {
  const v = text(record.fwUpdateVersion);
  return v ? finding('info', 'Firmware update available', `v${v} is available — use the Firmware section below.`) : null;
}

export async function scanDeviceHealth(record: DeviceRecord, host: string, opts: ScanDeviceHealthOptions): Promise<HealthFinding[]> {
  if (record.type === 'network_device') return scanRouter(record, opts);
  if (record.type === 'linktap_valve') return scanValve(record, opts);
  return scanShelly(record, host.trim(), opts);
}

async function scanRouter(record: DeviceRecord, opts: ScanDeviceHealthOptions): Promise<HealthFinding[]> {
  if (!opts.ctx.localDeviceHttp) return [ON_DEVICE_SKIPPED];
  if (!opts.netProbe) return [finding('info', 'Scan unavailable', 'No network-device probe was provided.')];
  return opts.netProbe(record);
}

export const GATEWAY_LIMIT_MS = 4000;

async function scanValve(record: DeviceRecord, opts: ScanDeviceHealthOptions): Promise<HealthFinding[]> {
  const out: HealthFinding[] = [];
  const { ctx } = opts;
  const address = text(opts.linktap?.gatewayIp);
  const gatewayId = text(opts.linktap?.gatewayId);
  if (!text(record.linktapGatewayId) || !text(record.linktapDeviceId)) {
    out.push(finding('error', 'Valve not fully mapped', "Missing gateway or TapLinker ID — events can't be routed to this vessel. Re-add the valve."));
  }
  if (!ctx.localDeviceHttp) {
    out.push(
      finding(
        'info',
        'Read-only in the web app',
        'The browser has no route to your gateway, so this valve can be watched here but not opened or closed. Use the desktop or mobile app on the boat\'s network, or a hub aboard.',
      ),
    );
  } else if (!address) {
    out.push(
      finding(
        'warn',
        'Local gateway address not set',
        'The gateway address is the control path — without it, this valve can only be driven by a hub aboard. Live data also falls back to the cloud cache, which updates on valve events, so on the boat it can look delayed or stale. Set or scan the gateway address in the Local Gateway IP field below.',
      ),
    );
  } else if (!gatewayId) {
    out.push(
      finding(
        'warn',
        'No local gateway ID',
        'A gateway IP is set but its ID is missing, so the on-LAN fallback may not resolve. Re-scan the gateway with the Scan button below.',
      ),
    );
  }
  if (!ctx.signedIn) {
    out.push(finding('info', 'Signed out', 'Remote (off-LAN) valve state and control relay through the cloud and require sign-in.'));
  }
  if (ctx.localDeviceHttp && address && opts.linktapProbe) {
    const payload = JSON.stringify({ cmd: 3, gw_id: gatewayId, dev_id: text(record.linktapDeviceId) });
    let answer: string | null = null;
    try {
      answer = await withLimit(opts.linktapProbe(address, payload), GATEWAY_LIMIT_MS);
    } catch {
      answer = null;
    }
    if (answer === null) {
      out.push(
        finding(
          'warn',
          'Local gateway not reachable',
          withIos(`Couldn't reach the gateway at ${address}. Cloud control still works; check you're on the boat's network for the faster local path.`, ctx.ios),
        ),
      );
    } else {
      out.push(finding('ok', 'Local gateway reachable', `Reached the LinkTap gateway at ${address} — the on-LAN fast path is available.`));
      const ret = retOf(answer);
      if (ret !== null && ret !== 0) {
        // Reachable, but a stop sent there would be refused just the same.
        out.push(
          finding(
            'warn',
            'Gateway refused this valve',
            `The gateway at ${address} answered, but refused this valve's gateway or TapLinker ID (code ${ret}), so a stop sent there would not be carried out. Re-scan the gateway with the Scan button below, or re-add the valve.`,
          ),
        );
      }
    }
  }
  return out;
}

/** The `ret` of a gateway answer, when it is a JSON object that has one. */
function retOf(answer: string): number | null {
  try {
    const parsed: unknown = JSON.parse(extractJsonFromMaybeHtml(answer.trim()));
    if (!isRecord(parsed)) return null;
    const n = Number(parsed.ret);
    return parsed.ret !== undefined && parsed.ret !== null && Number.isFinite(n) ? n : null;
  } catch {
    return null;
  }
}

function withLimit<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out')), ms);
    p.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

function hostOf(url: string): string {
  try {
    return new URL(url).host.toLowerCase();
  } catch {
    return '';
  }
}

function pathOf(url: string): string {
  try {
    return new URL(url).pathname;
  } catch {
    return '';
  }
}

interface ListedHook {
  event: string;
  urls: string[];
}

function hooksOf(answer: unknown): ListedHook[] | null {
  if (!isRecord(answer) || !Array.isArray(answer.hooks)) return null;
  return answer.hooks.filter(isRecord).map((h) => ({
    event: typeof h.event === 'string' ? h.event : '',
    urls: Array.isArray(h.urls) ? h.urls.filter((u): u is string => typeof u === 'string') : [],
  }));
}

async function orNull(p: () => Promise<unknown>): Promise<unknown> {
  try {
    return await p();
  } catch {
    return null;
  }
}

async function scanShelly(record: DeviceRecord, host: string, opts: ScanDeviceHealthOptions): Promise<HealthFinding[]> {
  const { ctx } = opts;
  const fw = firmwareFinding(record);
  if (!ctx.localDeviceHttp) return fw ? [ON_DEVICE_SKIPPED, fw] : [ON_DEVICE_SKIPPED];
  if (!host || !opts.rpc) {
    return [
      finding(
        'error',
        'No local address known',
        'The app has no IP or mDNS name for this device. Re-provision it, or wait for cloud telemetry to report its address.',
      ),
    ];
  }
  const rpc = opts.rpc;
  const battery = isBatterySensor(record);
  const info = await orNull(() => rpc('Shelly.GetDeviceInfo', {}));
  if (!isRecord(info)) {
    return battery
      ? [finding('info', 'Device is asleep', `No response at ${host} — battery sensors deep-sleep between reports. Wake it (press its button) and scan again.`)]
      : [finding('error', 'Device unreachable', withIos(`No response at ${host}. Check power and that you're on the same network.`, ctx.ios))];
  }
  const statusAnswer = await orNull(() => rpc('Shelly.GetStatus', {}));
  const status = isRecord(statusAnswer) ? statusAnswer : null;
  const hooks = hooksOf(await orNull(() => rpc('Webhook.List', {})));
  const out: HealthFinding[] = [];

  if (info.auth_en === true) out.push(finding('ok', 'Local password set', 'Device requires authentication on its local API.'));
  else if (info.auth_en === false) {
    out.push(
      finding('warn', 'No local password set', 'Anyone on this network can control the device.', { action: 'set_password', label: 'Set vessel password' }),
    );
  }

  if (record.role === 'Low Power Sensor' && status) {
    out.push(
      voltmeterIdOf(status) !== null
        ? finding('ok', 'Voltmeter enabled', 'Voltage measurement is active.')
        : finding('error', 'Voltmeter not enabled', 'The 0-30 V voltmeter peripheral is not active, so no voltage is measured.', {
            action: 'enable_voltmeter',
            label: 'Enable voltmeter (reboots device)',
          }),
    );
  }

  const signal = status ? shellyWifiSignal(status, battery) : null;
  if (signal) {
    const severity: HealthSeverity = signal.grade === 'poor' ? 'warn' : signal.grade === 'marginal' ? 'info' : 'ok';
    out.push(finding(severity, `${signal.label} (${signal.valueText})`, signal.advice));
  }

  const stored = text(record.localIp);
  const current = status && isRecord(status.wifi) ? text(status.wifi.sta_ip) : '';
  if (stored && current && current !== stored) {
    out.push({
      ...finding(
        'warn',
        'Stored IP is stale',
        `The app has ${stored} but the device is now at ${current}. It self-heals from cloud telemetry; scanning fixed it for this session.`,
      ),
      newAddress: current,
    });
  }

  if (fw) out.push(fw);

  if (!ctx.signedIn) {
    out.push(finding('info', 'Cloud alert checks skipped', 'Sign in to verify this device pushes alerts/telemetry to the cloud.'));
  } else if (hooks) {
    out.push(...hookFindings(record, hooks, ctx));
  }
  return out;
}

const REREGISTER = { action: 'reregister_webhooks', label: 'Re-register webhooks' } as const;

function hookFindings(record: DeviceRecord, hooks: ListedHook[], ctx: HealthScanContext): HealthFinding[] {
  const cloudHost = hostOf(ctx.webhookBase);
  const isCloud = (u: string) => cloudHost !== '' && hostOf(u) === cloudHost;
  const isHub = (u: string) => pathOf(u) === '/api/hub/shelly';
  const ours = (u: string) => isCloud(u) || isHub(u);
  const urls = hooks.flatMap((h) => h.urls).filter(ours);
  if (urls.length === 0) {
    return [
      finding('error', 'Cloud alerts not registered', `No webhook points at ${cloudHost}, so floods/telemetry never reach the cloud.`, {
        action: 'reregister_webhooks',
        label: 'Register cloud alerts',
      }),
    ];
  }
  const out: HealthFinding[] = [];
  let hookError = false;
  if (ctx.webhookSecret && !urls.some((u) => u.includes('&k='))) {
    hookError = true;
    out.push(
      finding(
        'error',
        'Webhooks missing the auth secret',
        'The hosted worker rejects webhooks without the per-vessel &k= secret (SEC-4) — events are being dropped.',
        REREGISTER,
      ),
    );
  }
  if (!urls.some((u) => u.includes('&ip='))) {
    out.push(
      finding('info', 'Webhooks predate the LAN-IP tracker', "Hooks lack &ip=, so the cloud can't follow this device through DHCP changes yet.", {
        action: 'reregister_webhooks',
        label: 'Upgrade webhooks',
      }),
    );
  }
  if (/flood/i.test(record.role) && !hooks.some((h) => h.event.endsWith('alarm_off') && h.urls.some(ours))) {
    out.push(finding('warn', 'No flood.alarm_off webhook', 'Flood alerts would never clear back to dry in the cloud.', REREGISTER));
  }
  if (!hookError) {
    const hubUrl = urls.find(isHub);
    const hubHost = hubUrl ? hostOf(hubUrl) : '';
    const toCloud = urls.some(isCloud);
    if (hubUrl && toCloud) {
      out.push(
        finding(
          'ok',
          'Alerts registered at the hub and the cloud',
          `Webhooks point at ${hubHost}, which closes the valve on a flood even with the internet down, AND at ${cloudHost}, so an alert still goes out if the hub is the thing that is down.`,
        ),
      );
    } else if (hubUrl) {
      out.push(
        finding(
          'ok',
          'Alerts registered via the hub',
          `Webhooks point at ${hubHost} only. It closes the valve on a flood, but nothing alerts if the hub itself is down — the next scan aboard restores the cloud hook alongside it.`,
        ),
      );
    } else {
      out.push(finding('ok', 'Cloud alerts registered', `Webhooks point at ${cloudHost}.`));
    }
  }
  return out;
}

/** "No issues found." or n + " issue(s) found." over the findings that are not ok. */
export function healthSummary(findings: readonly HealthFinding[]): string {
  const n = findings.filter((f) => f.severity !== 'ok').length;
  return n === 0 ? 'No issues found.' : `${n} issue${n === 1 ? '' : 's'} found.`;
}

// ---- Fixes -------------------------------------------------------------------------------------

export const FIX_TEXTS = Object.freeze({
  noPassword: 'This vessel has no Shelly local password yet — set one in Settings → General first.',
  settingPassword: 'Setting the vessel password on the device…',
  enablingVoltmeter: 'Enabling the voltmeter — the device reboots to activate it…',
  noVessel: 'No active vessel.',
  enablingGps: "Enabling GPS on the router's modem (persists across reboots)…",
  applied: 'Applied — rescanning…',
  appliedReboot: 'Applied — waiting for the device to reboot, then rescanning…',
  gpsUnavailable: 'This router’s GPS cannot be switched on from here.',
  noVoltmeter: 'The device did not add a voltmeter.',
  noHookWritten: 'The device did not accept any webhook.',
});

export const FIX_WAIT_MS = Object.freeze({ normal: 1500, gps: 3000, reboot: 15000 });

export interface HealthFixDeps {
  rpc: ShellyRpcFn;
  /** The vessel's device password ("" when none). */
  vesselPassword(): string;
  /** `Shelly.SetAuth` at the host for the new password, in the device's realm. */
  setPassword(realm: string, password: string): Promise<void>;
  vid(): string;
  apiBase: string;
  webhookSecret(vid: string): Promise<string>;
  resolveTarget(apiBase: string, secret: string): Promise<{ kind: 'hub' | 'cloud'; base: string; reason: string }>;
  updateDevice(id: string, fields: Partial<DeviceRecord>): void;
  /** The router driver's GPS switch-on, when the router work provides it. */
  enableRouterGps?: ((record: DeviceRecord) => Promise<void>) | null;
  progress(text: string): void;
  writeHub?: typeof setShellyHooksHub;
  writeCloud?: typeof setShellyHooksCloud;
}

/** Runs one fix; answers how long to wait before the rescan. Rejects with the reason it failed. */
export async function runHealthFix(action: HealthFixAction, record: DeviceRecord, deps: HealthFixDeps): Promise<number> {
  switch (action) {
    case 'set_password': {
      const password = deps.vesselPassword();
      if (!password) throw new Error(FIX_TEXTS.noPassword);
      deps.progress(FIX_TEXTS.settingPassword);
      const info = await orNull(() => deps.rpc('Shelly.GetDeviceInfo', {}));
      // The device's realm is its own id.
      const realm = (isRecord(info) ? text(info.id) : '') || text(record.shellyDeviceId);
      await deps.setPassword(realm, password);
      deps.progress(FIX_TEXTS.applied);
      return FIX_WAIT_MS.normal;
    }
    case 'enable_voltmeter': {
      deps.progress(FIX_TEXTS.enablingVoltmeter);
      const r = await ensureShellyVoltmeter(deps.rpc, { reboot: true });
      if (r.id === null) throw new Error(FIX_TEXTS.noVoltmeter);
      deps.progress(r.rebooted ? FIX_TEXTS.appliedReboot : FIX_TEXTS.applied);
      return r.rebooted ? FIX_WAIT_MS.reboot : FIX_WAIT_MS.normal;
    }
    case 'reregister_webhooks': {
      const vid = deps.vid();
      if (!vid) throw new Error(FIX_TEXTS.noVessel);
      const shellyId = text(record.shellyDeviceId);
      const base = deps.apiBase;
      const secret = await deps.webhookSecret(vid);
      const target = await deps.resolveTarget(base, secret);
      deps.progress(target.reason);
      const prior = text(record.webhookCloudBase);
      const earlier = prior && prior !== base ? prior : null;
      const covered =
        target.kind === 'hub'
          ? await (deps.writeHub ?? setShellyHooksHub)(deps.rpc, { hubBase: target.base, cloudBase: base }, vid, shellyId, secret, earlier)
          : await (deps.writeCloud ?? setShellyHooksCloud)(deps.rpc, base, vid, shellyId, earlier, secret);
      if (covered.length === 0) throw new Error(FIX_TEXTS.noHookWritten);
      if (prior !== base) deps.updateDevice(record.id, { webhookCloudBase: base });
      deps.progress(FIX_TEXTS.applied);
      return FIX_WAIT_MS.normal;
    }
    case 'enable_gps': {
      if (!deps.enableRouterGps) throw new Error(FIX_TEXTS.gpsUnavailable);
      deps.progress(FIX_TEXTS.enablingGps);
      await deps.enableRouterGps(record);
      deps.progress(FIX_TEXTS.applied);
      return FIX_WAIT_MS.gps;
    }
  }
}

export const fixFailedText = (e: unknown): string => `Fix failed: ${messageOf(e) || 'unknown error'}`;
