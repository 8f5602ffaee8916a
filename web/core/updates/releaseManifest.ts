// The release manifest on the maker's download host: the latest version, the oldest one
// still allowed and a note for those below it. Fetched only by the native build; every
// failure answers null, so a user offline is never locked out.

import { isNativeTarget } from '../../shell';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';

/**
 * The update endpoint: the download host followed by /stable/latest.json. The native build
 * sets it from the same setting as the shell's updater feed; a bundle built without it (the
 * unit tests' own) checks nothing.
 */
export const UPDATE_MANIFEST_URL: string =
  typeof import.meta.env.VITE_QB_UPDATE_MANIFEST_URL === 'string' ? import.meta.env.VITE_QB_UPDATE_MANIFEST_URL : '';

/** The maker's download page, where the latest build of every platform is offered. */
export const DOWNLOAD_PAGE_URL: string =
  (typeof import.meta.env.VITE_QB_DOWNLOAD_PAGE_URL === 'string' && import.meta.env.VITE_QB_DOWNLOAD_PAGE_URL) ||
  'https://quorbit.com/download';

export interface ReleaseManifest {
  version: string | null;
  minSupportedVersion: string | null;
  criticalNote: string | null;
}

const stripV = (s: string) => s.replace(/^[vV]/, '');

/** Three numbers, or null unless the text is exactly three dot-separated runs of digits (after one optional "v"). */
export function parseVersion(text: unknown): [number, number, number] | null {
  if (typeof text !== 'string') return null;
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(stripV(text.trim()));
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

/** True when both parse and `a` is older than `b`. */
export function isOlderVersion(a: unknown, b: unknown): boolean {
  const va = parseVersion(a);
  const vb = parseVersion(b);
  if (!va || !vb) return false;
  for (let i = 0; i < 3; i++) if (va[i] !== vb[i]) return va[i] < vb[i];
  return false;
}

export function parseReleaseManifest(value: unknown): ReleaseManifest | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const o = value as Record<string, unknown>;
  const version = typeof o.version === 'string' ? stripV(o.version.trim()) || null : null;
  const min = typeof o.minSupportedVersion === 'string' ? o.minSupportedVersion.trim() : '';
  const note = typeof o.criticalNote === 'string' ? o.criticalNote.trim() : '';
  return {
    version,
    minSupportedVersion: parseVersion(min) ? stripV(min) : null,
    criticalNote: note || null,
  };
}

export interface ManifestDeps {
  fetch?: typeof fetch;
  isNative?: () => boolean;
}

/** The parsed manifest (also raised as `mgtl_update_manifest`), or null. */
export async function fetchReleaseManifest(url: string = UPDATE_MANIFEST_URL, deps: ManifestDeps = {}): Promise<ReleaseManifest | null> {
  if (!url || !(deps.isNative ?? isNativeTarget)()) return null;
  try {
    const res = await (deps.fetch ?? fetch)(url, { cache: 'no-store' });
    if (!res.ok) return null;
    const manifest = parseReleaseManifest(await res.json());
    if (!manifest) return null;
    raiseWindowEvent(WINDOW_EVENTS.updateManifest, manifest);
    return manifest;
  } catch {
    return null;
  }
}

export async function fetchLatestVersion(url: string = UPDATE_MANIFEST_URL, deps: ManifestDeps = {}): Promise<string | null> {
  return (await fetchReleaseManifest(url, deps))?.version ?? null;
}
