// The vessel's remembered Wi-Fi network: kept in the cloud's credential custody per vessel
// (`/api/wificred`) so every member's device can prefill it, and on this device as
// `sh_wifi_` + vessel id holding only the network's name and when it was saved. The
// password never goes to web storage: it stays in memory for the session and is read from
// the cloud when needed, by members whose role may see the vessel's secrets.

import { cloudWrite, type CloudCallOptions } from '../../core/cloud/cloudClient';
import { isPlainObject as isRecord } from '../../core/base/guards';
import { readJsonKey, removeKey, writeKey } from '../../core/base/webStorage';
import { hasCapability } from '../../core/store/vehicleCapabilities';

export const VESSEL_WIFI_PREFIX = 'sh_wifi_';

export interface VesselWifi {
  ssid: string;
  /** null when this device does not know it (not read from the cloud this session). */
  password: string | null;
  savedAt: number | null;
}

const passwords = new Map<string, string>();

/** Forgets the passwords held for this session (sign-out). */
export function clearVesselWifiPasswords(): void {
  passwords.clear();
}

function localCopy(vid: string): { ssid: string; savedAt: number | null } | null {
  const v = readJsonKey(VESSEL_WIFI_PREFIX + vid);
  if (!isRecord(v) || typeof v.ssid !== 'string' || v.ssid === '') return null;
  return { ssid: v.ssid, savedAt: typeof v.savedAt === 'number' ? v.savedAt : null };
}

function keepLocal(vid: string, ssid: string, password: string, now: number): void {
  writeKey(VESSEL_WIFI_PREFIX + vid, JSON.stringify({ ssid, savedAt: now }));
  passwords.set(vid, password);
}

export interface WifiCredentialDeps {
  cloud?: CloudCallOptions;
  now?: () => number;
}

/** The vessel's network: the local copy with the session's password, else the cloud's for members who may see it. */
export async function loadVesselWifiCredential(vid: string, role: unknown, isOwner: boolean, deps: WifiCredentialDeps = {}): Promise<VesselWifi | null> {
  if (!vid) return null;
  const local = localCopy(vid);
  if (local && passwords.has(vid)) return { ...local, password: passwords.get(vid)! };
  if (hasCapability({ role, isOwner }, 'view_secrets')) {
    try {
      const answer = await cloudWrite<unknown>(`/api/wificred?vid=${encodeURIComponent(vid)}`, undefined, 'GET', deps.cloud);
      if (isRecord(answer) && typeof answer.ssid === 'string' && answer.ssid !== '') {
        const password = typeof answer.password === 'string' ? answer.password : '';
        const savedAt = local?.ssid === answer.ssid ? (local.savedAt ?? (deps.now ?? Date.now)()) : (deps.now ?? Date.now)();
        writeKey(VESSEL_WIFI_PREFIX + vid, JSON.stringify({ ssid: answer.ssid, savedAt }));
        passwords.set(vid, password);
        return { ssid: answer.ssid, password, savedAt };
      }
    } catch {
      // The local copy, if any, still prefills the name.
    }
  }
  return local ? { ...local, password: null } : null;
}

/** Remembers the network for the vessel (an empty name forgets it); true when the cloud took it. */
export async function saveVesselWifiCredential(vid: string, ssid: string, password: string, deps: WifiCredentialDeps = {}): Promise<boolean> {
  const name = ssid.trim();
  if (!name) {
    await forgetVesselWifiCredential(vid, deps);
    return false;
  }
  keepLocal(vid, name, password, (deps.now ?? Date.now)());
  try {
    await cloudWrite(`/api/wificred`, { vid, ssid: name, password }, 'POST', deps.cloud);
    return true;
  } catch {
    return false;
  }
}

export async function forgetVesselWifiCredential(vid: string, deps: WifiCredentialDeps = {}): Promise<void> {
  removeKey(VESSEL_WIFI_PREFIX + vid);
  passwords.delete(vid);
  try {
    await cloudWrite(`/api/wificred?vid=${encodeURIComponent(vid)}`, undefined, 'DELETE', deps.cloud);
  } catch {
    // Forgotten here; the cloud's copy goes the next time this succeeds.
  }
}
