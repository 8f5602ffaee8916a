// A device's report to the cloud, made on its behalf by this page (a GPS fix, a router's
// modem readings): GET <API>/api/shelly with the vessel, the device id, the event name and
// the vessel's web-hook secret as `k`, then the report's own fields. Reports never throw:
// the answer is whether the cloud took it, and the next report tries again.

import { resolveWorkerBase } from '../../core/cloud/cloudClient';

export interface DeviceReport {
  vid: string;
  device: string;
  event: string;
  /** The vessel's web-hook secret (possibly empty). */
  k: string;
  /** Further query fields, in order; undefined ones are left out. */
  fields?: ReadonlyArray<readonly [string, string | number | undefined]>;
}

export interface DeviceReportOptions {
  fetchFn?: (url: string, init?: RequestInit) => Promise<{ status: number }>;
  base?: string;
}

/** The report's address (base, path and query). */
export function deviceReportUrl(report: DeviceReport, base: string = resolveWorkerBase()): string {
  const q = new URLSearchParams({ vid: report.vid, device: report.device, event: report.event, k: report.k });
  for (const [name, value] of report.fields ?? []) if (value !== undefined) q.set(name, String(value));
  return `${base}/api/shelly?${q}`;
}

export async function sendDeviceReport(report: DeviceReport, opts: DeviceReportOptions = {}): Promise<boolean> {
  if (!report.vid) return false;
  try {
    const res = await (opts.fetchFn ?? ((u, i) => globalThis.fetch(u, i)))(deviceReportUrl(report, opts.base ?? resolveWorkerBase()), { method: 'GET' });
    return res.status >= 200 && res.status <= 299;
  } catch {
    return false;
  }
}
