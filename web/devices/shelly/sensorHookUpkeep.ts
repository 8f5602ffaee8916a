// Keeping a sensor's report hooks pointed at the right place while its card is shown:
// after a LAN read the device's hooks are written for the vessel's report target (the hub
// on the boat's network, or the cloud), but only when that target differs from the one
// last written to this device in this page, so a steady target costs nothing per read; a
// write that covered no event forgets the target so the next read tries again. A battery
// sensor just read on the LAN also gets its local hooks re-armed at this computer's
// current address. Failures are silent: the card's reading is what the user sees.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { localReceiverBase, setShellyHooksCloud, setShellyHooksHub, setShellyHooksLocal } from './shellyHooks';
import type { ShellyRpcFn } from './shellyRpc';

export interface ReportTarget {
  kind: 'hub' | 'cloud';
  base: string;
}

export interface HookUpkeepDeps {
  rpcAt(host: string): ShellyRpcFn;
  /** The default cloud API base. */
  apiBase(): string;
  /** The vessel's web-hook secret (cached, else fetched), "" when none. */
  webhookSecret(vid: string): Promise<string>;
  /** The secret as cached, without asking the cloud. */
  cachedSecret(vid: string): string;
  resolveTarget(apiBase: string, secret: string): Promise<ReportTarget>;
  /** This computer's LAN address (`get_local_ip`), null when none or outside the desktop shell. */
  localIp(): Promise<string | null>;
  updateDevice(id: string, fields: Partial<DeviceRecord>): void;
  writeHub?: typeof setShellyHooksHub;
  writeCloud?: typeof setShellyHooksCloud;
  writeLocal?: typeof setShellyHooksLocal;
}

/** "hub|" or "cloud|" + the target's base. */
export const reportTargetKey = (target: ReportTarget): string => `${target.kind}|${target.base}`;

// The page's memory of what each device's hooks were last written for (Shelly id → key).
const writtenTargets = new Map<string, string>();

export function writtenReportTarget(shellyId: string): string | undefined {
  return writtenTargets.get(shellyId);
}

export function forgetWrittenReportTargets(): void {
  writtenTargets.clear();
}

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** Writes the device's hooks for the vessel's report target when it changed. Never throws. */
export async function ensureReportTarget(record: DeviceRecord, vid: string, host: string, deps: HookUpkeepDeps): Promise<void> {
  const shellyId = text(record.shellyDeviceId);
  if (!vid || !shellyId) return;
  let key: string | null = null;
  try {
    const base = deps.apiBase();
    const secret = await deps.webhookSecret(vid);
    const target = await deps.resolveTarget(base, secret);
    key = reportTargetKey(target);
    if (writtenTargets.get(shellyId) === key) {
      key = null;
      return;
    }
    // Recorded before writing: a read that lands while this write runs leaves it alone.
    writtenTargets.set(shellyId, key);
    const prior = text(record.webhookCloudBase);
    const earlier = prior && prior !== base ? prior : null;
    const rpc = deps.rpcAt(host);
    const covered =
      target.kind === 'hub'
        ? await (deps.writeHub ?? setShellyHooksHub)(rpc, { hubBase: target.base, cloudBase: base }, vid, shellyId, secret, earlier)
        : await (deps.writeCloud ?? setShellyHooksCloud)(rpc, base, vid, shellyId, earlier, secret);
    if (covered.length === 0) throw new Error('no hook written');
    if (prior !== base) deps.updateDevice(record.id, { webhookCloudBase: base });
    key = null;
  } catch {
    // The next read writes again.
  } finally {
    if (key !== null && writtenTargets.get(shellyId) === key) writtenTargets.delete(shellyId);
  }
}

/** Points a battery sensor's local hooks at this computer's current address. Never throws. */
export async function rearmLocalHooks(record: DeviceRecord, vid: string, host: string, deps: HookUpkeepDeps): Promise<void> {
  const shellyId = text(record.shellyDeviceId);
  if (!vid || !shellyId) return;
  try {
    const address = await deps.localIp();
    if (!address) return;
    const prior = text(record.webhookAppIp);
    const covered = await (deps.writeLocal ?? setShellyHooksLocal)(
      deps.rpcAt(host),
      localReceiverBase(address),
      vid,
      shellyId,
      prior ? localReceiverBase(prior) : null,
      deps.cachedSecret(vid),
    );
    if (covered.length > 0 && address !== prior) deps.updateDevice(record.id, { webhookAppIp: address });
  } catch {
    // Silent: the next read tries again.
  }
}
