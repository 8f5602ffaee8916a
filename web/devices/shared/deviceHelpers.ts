// Small device helpers that the device panels and the router and position screens share:
// where a device answers on the LAN and the voltmeter of a Shelly status. Pure functions.

import { isPlainObject as isRecord } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** Where a device answers on the LAN: its address, else its mDNS name, else "". */
export function deviceLocalHost(record: Partial<DeviceRecord> | null | undefined): string {
  if (!record) return '';
  const ip = text(record.localIp);
  if (ip) return ip;
  const id = text(record.shellyDeviceId);
  // The wizard's placeholder id names no device.
  if (id && id.toLowerCase().includes('shelly') && id !== 'UNKNOWN_SHELLY') return `${id.toLowerCase()}.local`;
  return '';
}

/** The number N of the first key "voltmeter:N" of a status, or null. */
export function voltmeterIdOf(status: unknown): number | null {
  if (!isRecord(status)) return null;
  for (const key of Object.keys(status)) {
    const m = /^voltmeter:(\d+)$/.exec(key);
    if (m) return Number(m[1]);
  }
  return null;
}
