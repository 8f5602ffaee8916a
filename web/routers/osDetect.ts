// Telling whether a GL.iNet router has been turned into a Quaybright OS router (or back):
// its agent's `/api/hub/os` answers with the OS record on Quaybright OS, and 501 on the
// vendor firmware, where the agent runs beside the router's own software.

import type { DeviceRecord } from '../core/store/VehicleManager';
import { hubLiteDoorCall, isHubHttpError } from '../hub/index';
import { routersEnvironment } from './routersEnvironment';
import { parseQbOs, type QbOsRecord } from './drivers/quaybright';

export type RouterOsVerdict = { verdict: 'quaybright'; os: QbOsRecord } | { verdict: 'vendor' } | { verdict: 'unknown' };

const PROBE_LIMIT_MS = 5000;

export async function probeRouterOs(record: { id?: unknown; netHost?: unknown }): Promise<RouterOsVerdict> {
  const host = typeof record.netHost === 'string' ? record.netHost.trim() : '';
  if (!host) return { verdict: 'unknown' };
  const target = { deviceId: typeof record.id === 'string' ? record.id : '', host };
  try {
    const os = parseQbOs(await hubLiteDoorCall(target, '/api/hub/os', { lanOnly: true, timeoutMs: PROBE_LIMIT_MS }, routersEnvironment().common.hubContext()));
    return os ? { verdict: 'quaybright', os } : { verdict: 'unknown' };
  } catch (e) {
    if (isHubHttpError(e) && e.status === 501) return { verdict: 'vendor' };
    return { verdict: 'unknown' };
  }
}

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** Enabled app-managed GL.iNet or Quaybright OS routers whose agent is enrolled. */
export function enrolledAgentRouters(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) =>
      d.type === 'network_device' &&
      d.enabled !== false &&
      d.netManagedBy !== 'hub' &&
      (d.netVendor === 'glinet' || d.netVendor === 'quaybright') &&
      d.netAgentEnrolled === true &&
      str(d.id) !== '' &&
      str(d.netHost) !== '',
  );
}

/** The record's correction for a verdict, or null when it is right as it is. */
export function routerVendorPatch(record: { netVendor?: unknown; [field: string]: unknown }, result: RouterOsVerdict): Partial<DeviceRecord> | null {
  if (result.verdict === 'quaybright' && record.netVendor === 'glinet') {
    return { netVendor: 'quaybright', ...(result.os.version ? { netFirmware: `Quaybright OS ${result.os.version}` } : {}) };
  }
  if (result.verdict === 'vendor' && record.netVendor === 'quaybright') return { netVendor: 'glinet' };
  return null;
}
