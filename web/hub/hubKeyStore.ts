// Where the hub link keeps what it learns on this device: the per-account hub key of each
// vessel (in the storage hubKeys.ts chooses: session storage in a hub-served page, so it
// ends with the tab), the hub's LAN address and port, and each router agent's management key.
// None of it is vessel configuration: nothing here is synchronised to the cloud.

import { getWebStorage, type StorageLike } from '../core/base/webStorage';
import { DEFAULT_HUB_PORT } from './hubConstants';
import { hubServedOrigin, isHubServed } from '../core/cloud/cloudEnvironment';
import { isHubHostText } from './hubHosts';
import { HUB_KEY_PREFIX, hubKeyName, hubKeyStorage } from './hubKeys';

export const HUB_HOST_KEY = 'lt_hub_host';
export const HUB_PORT_KEY = 'lt_hub_port';
export const HUB_LITE_KEY_PREFIX = 'lt_hublite_key_';

const LOOPBACK_HOST = '127.0.0.1';

function read(storage: StorageLike, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function write(storage: StorageLike, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // A refused write only costs a key fetch next time.
  }
}

function remove(storage: StorageLike, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // Nothing to do: the key stays until storage works again.
  }
}

export function readHubKey(vid: string): string | null {
  if (!vid) return null;
  const key = read(hubKeyStorage(), hubKeyName(vid));
  return key ? key : null;
}

export function storeHubKey(vid: string, key: string): void {
  write(hubKeyStorage(), hubKeyName(vid), key);
}

export function forgetHubKey(vid: string): void {
  if (vid) remove(hubKeyStorage(), hubKeyName(vid));
}

function storedHubKeyNames(storage: StorageLike): string[] {
  const names: string[] = [];
  try {
    for (let i = 0; i < storage.length; i++) {
      const name = storage.key(i);
      if (name && name.startsWith(HUB_KEY_PREFIX)) names.push(name);
    }
  } catch {
    // An unreadable storage holds no keys we can use either.
  }
  return names;
}

/**
 * The stored {vid, key} pairs whose vessel is not among `vids` (keys of vessels this
 * account no longer has). An empty `vids` gives none: an empty vessel list usually means
 * the list is not known yet, not that every vessel went.
 */
export function staleHubVessels(vids: readonly string[]): { vid: string; key: string }[] {
  if (vids.length === 0) return [];
  const storage = hubKeyStorage();
  const known = new Set(vids);
  const out: { vid: string; key: string }[] = [];
  for (const name of storedHubKeyNames(storage)) {
    const vid = name.slice(HUB_KEY_PREFIX.length);
    const key = read(storage, name) ?? '';
    if (vid === '' || key === '' || known.has(vid)) continue;
    out.push({ vid, key });
  }
  return out;
}

// ---- Router agent management keys -----------------------------------------------------------

const liteKeyName = (vid: string, deviceId: string) => `${HUB_LITE_KEY_PREFIX}${vid}_${deviceId}`;

export function readHubLiteKey(vid: string, deviceId: string): string | null {
  const key = read(getWebStorage(), liteKeyName(vid, deviceId));
  return key ? key : null;
}

export function storeHubLiteKey(vid: string, deviceId: string, key: string): void {
  write(getWebStorage(), liteKeyName(vid, deviceId), key);
}

export function forgetHubLiteKey(vid: string, deviceId: string): void {
  remove(getWebStorage(), liteKeyName(vid, deviceId));
}

// ---- The hub's LAN door ---------------------------------------------------------------------

/** The hub's LAN address, trimmed; "127.0.0.1" when none (or no usable one) is stored. */
export function hubHost(): string {
  const stored = (read(getWebStorage(), HUB_HOST_KEY) ?? '').trim();
  return isHubHostText(stored) ? stored : LOOPBACK_HOST;
}

/** Stores the hub's address (trimmed); an empty one removes it. */
export function setHubHost(host: string): void {
  const trimmed = String(host ?? '').trim();
  if (trimmed) write(getWebStorage(), HUB_HOST_KEY, trimmed);
  else remove(getWebStorage(), HUB_HOST_KEY);
}

// The floor comes first, so a fraction below 1 is refused rather than giving port 0.
function usablePort(n: number): number | null {
  const port = Math.floor(n);
  return Number.isFinite(port) && port > 0 && port < 65536 ? port : null;
}

/** The hub's LAN port: the stored number when it is a usable port (its floor), else 8722. */
export function hubPort(): number {
  const raw = read(getWebStorage(), HUB_PORT_KEY);
  if (raw === null || raw.trim() === '') return DEFAULT_HUB_PORT;
  return usablePort(Number(raw)) ?? DEFAULT_HUB_PORT;
}

export function setHubPort(port: number): void {
  const usable = usablePort(Number(port));
  if (usable === null) remove(getWebStorage(), HUB_PORT_KEY);
  else write(getWebStorage(), HUB_PORT_KEY, String(usable));
}

export function hubIsLocal(): boolean {
  const host = hubHost();
  return host === LOOPBACK_HOST || host === 'localhost';
}

/** The page's own origin in a hub-served page (the hub that served it), else the stored door. */
export function hubBaseUrl(): string {
  if (isHubServed()) {
    const origin = hubServedOrigin();
    if (origin) return origin;
  }
  return `http://${hubHost()}:${hubPort()}`;
}
