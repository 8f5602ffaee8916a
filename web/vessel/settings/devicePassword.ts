// Changing the vessel's shared device password: set on every Shelly device that can be
// reached, one after the other, then stored as the vessel's password whatever happened.

import type { DeviceRecord } from '../../core/store/VehicleManager';

export interface PasswordChangeDeps {
  /** Sets the password on one device (the realm is its Shelly id). */
  setOnDevice(host: string, realm: string, next: string, current: string): Promise<unknown>;
  /** Stores it as the vessel's device password in the cloud; answers whether the cloud took it. */
  storeForVessel(next: string): Promise<boolean>;
}

type Rec = DeviceRecord & Record<string, unknown>;
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function passwordTargets(devices: readonly DeviceRecord[]): { name: string; host: string; realm: string }[] {
  const out: { name: string; host: string; realm: string }[] = [];
  for (const d of devices as Rec[]) {
    if (d.type !== 'shelly_sensor') continue;
    const realm = text(d.shellyDeviceId);
    const host = text(d.localIp) || text(d.mdnsHost);
    if (!realm || !host) continue;
    out.push({ name: text(d.name) || realm || host, host, realm: realm.toLowerCase() });
  }
  return out;
}

export async function changeDevicePassword(
  devices: readonly DeviceRecord[],
  next: string,
  current: string,
  deps: PasswordChangeDeps,
): Promise<string> {
  const targets = passwordTargets(devices);
  const failed: string[] = [];
  for (const t of targets) {
    try {
      await deps.setOnDevice(t.host, t.realm, next, current);
    } catch {
      failed.push(t.name);
    }
  }
  const stored = await deps.storeForVessel(next).catch(() => false);
  const updated = targets.length - failed.length;
  if (!stored) {
    // The devices already have the new password: the user must not read this as done.
    return `The password changed on ${updated} of ${targets.length} device${targets.length === 1 ? '' : 's'}, but the cloud could not store it yet, so your other devices still have the old one — try Save again when online.`;
  }
  if (failed.length === 0) {
    if (targets.length === 0) return '✓ Password saved (no reachable Shelly devices to update).';
    return `✓ Password updated on ${targets.length} ${targets.length === 1 ? 'device' : 'devices'}.`;
  }
  return `Saved, but ${failed.length} device(s) did NOT update: ${failed.join(', ')}. Sleeping sensors update on next wake; otherwise re-secure them from the device panel (a factory reset + re-pair may be needed).`;
}
