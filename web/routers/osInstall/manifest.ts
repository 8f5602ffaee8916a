// The signed Quaybright OS release manifest and the router probe's answer: the boards the
// installation supports, the minisign-form Ed25519 signature check against the release key
// the build pins, the manifest's own checks, and its fetch. Everything that reaches a router
// is checked here and again by the native side.

import { isPlainObject } from '../../core/base/guards';
import { routersEnvironment } from '../routersEnvironment';
import type { Outcome } from '../../core/base/result';

export interface OsBoard {
  board: string;
  profile: string;
  manifest: string;
}

export const ROUTER_OS_BOARDS: readonly OsBoard[] = Object.freeze([
  { board: 'glinet,gl-mt300n-v2', profile: 'hub-lite', manifest: 'glinet_gl-mt300n-v2.json' },
  { board: 'glinet,gl-x750', profile: 'hub-lite', manifest: 'glinet_gl-x750.json' },
]);

/** The release location, the release key and its pinned key number: settings of the build. */
export interface OsReleaseSettings {
  /** An https prefix ending in "/"; empty: no release location, nothing is fetched. */
  base: string;
  /** The public key in minisign's text form. */
  publicKey: string;
  /** The key number as 16 lower-case hex digits, its 8 bytes in order. */
  pinnedKeyId: string;
}

const envText = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export function osReleaseSettings(): OsReleaseSettings {
  const env = import.meta.env ?? {};
  return {
    base: envText(env.VITE_QB_OS_RELEASE_BASE),
    publicKey: envText(env.VITE_QB_OS_RELEASE_KEY),
    pinnedKeyId: envText(env.VITE_QB_OS_RELEASE_KEY_ID).toLowerCase(),
  };
}

export const manifestUrl = (settings: OsReleaseSettings, row: OsBoard): string => `${settings.base}channel-hub-lite/${row.manifest}`;

// ---- The probe --------------------------------------------------------------------------

export interface OsProbe {
  board: string;
  vendorVersion?: string;
  alreadyQbOs: boolean;
  wifiUplink: { ssid: string } | null;
}

export function parseOsProbe(text: string): OsProbe | null {
  const lines = String(text ?? '').split(/\r?\n/).map((l) => l.trim());
  if (!lines.includes('QB_PROBE_OK')) return null;
  const value = (name: string) => lines.find((l) => l.startsWith(`${name}=`))?.slice(name.length + 1).trim() ?? '';
  const board = value('QB_BOARD');
  if (!board) return null;
  const probe: OsProbe = {
    board,
    alreadyQbOs: lines.includes('QB_OS=1'),
    wifiUplink: value('QB_UPLINK') === 'wifi' ? { ssid: value('QB_UPLINK_SSID') } : null,
  };
  const vendorVersion = value('QB_GLVERSION');
  if (vendorVersion) probe.vendorVersion = vendorVersion;
  return probe;
}

// ---- The signature ----------------------------------------------------------------------

/** The Base64 line of minisign's text form (after an optional untrusted comment), decoded. */
function decodeMinisign(text: string): Uint8Array | null {
  const lines = String(text ?? '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
  const line = lines[0]?.startsWith('untrusted comment:') ? lines[1] : lines[0];
  if (!line || !/^[A-Za-z0-9+/]+={0,2}$/.test(line)) return null;
  try {
    const binary = atob(line);
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

const isEd = (b: Uint8Array) => b[0] === 0x45 && b[1] === 0x64;
const hex = (b: Uint8Array) => [...b].map((x) => x.toString(16).padStart(2, '0')).join('');

export const OS_SIGNATURE_TEXTS = Object.freeze({
  notPinned: 'The app’s Quaybright OS release key is not the pinned one.',
  unreadable: 'The manifest’s signature could not be read.',
  otherKey: 'The manifest is signed by a different key than Quaybright OS’s release key.',
  cannotCheck: 'This device cannot check the manifest’s signature, so it will not flash.',
  invalid: 'The manifest’s signature does not verify — it was not published by Quaybright.',
});

/** Null when the manifest bytes carry a genuine signature of the pinned release key, else the sentence. */
export async function verifyManifestSignature(
  manifest: Uint8Array,
  signature: string,
  settings: OsReleaseSettings = osReleaseSettings(),
  subtle: SubtleCrypto | undefined = globalThis.crypto?.subtle,
): Promise<string | null> {
  const key = decodeMinisign(settings.publicKey);
  if (!key || key.length !== 42 || !isEd(key) || hex(key.subarray(2, 10)) !== settings.pinnedKeyId) return OS_SIGNATURE_TEXTS.notPinned;
  const sig = decodeMinisign(signature);
  if (!sig || sig.length !== 74 || !isEd(sig)) return OS_SIGNATURE_TEXTS.unreadable;
  if (hex(sig.subarray(2, 10)) !== hex(key.subarray(2, 10))) return OS_SIGNATURE_TEXTS.otherKey;
  if (!subtle) return OS_SIGNATURE_TEXTS.cannotCheck;
  try {
    const publicKey = await subtle.importKey('raw', key.slice(10), { name: 'Ed25519' }, false, ['verify']);
    const ok = await subtle.verify({ name: 'Ed25519' }, publicKey, sig.slice(10), new Uint8Array(manifest));
    return ok ? null : OS_SIGNATURE_TEXTS.invalid;
  } catch {
    return OS_SIGNATURE_TEXTS.cannotCheck;
  }
}

// ---- The manifest -----------------------------------------------------------------------

export interface OsReleaseManifest {
  profile: string;
  board: string;
  version: string;
  image: string;
  sha256: string;
  size: number;
  hubLite?: string;
}

export const MAX_IMAGE_BYTES = 67_108_864;

export function parseOsManifest(text: string): OsReleaseManifest | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(v)) return null;
  const strings = ['profile', 'board', 'version', 'image', 'sha256'] as const;
  if (strings.some((k) => typeof v[k] !== 'string' || v[k] === '')) return null;
  if (typeof v.size !== 'number' || !Number.isInteger(v.size)) return null;
  const m: OsReleaseManifest = {
    profile: v.profile as string,
    board: v.board as string,
    version: v.version as string,
    image: v.image as string,
    sha256: v.sha256 as string,
    size: v.size,
  };
  if (typeof v.hubLite === 'string' && v.hubLite !== '') m.hubLite = v.hubLite;
  return m;
}

/**
 * Whether the image address names a file below the release location: the text begins with
 * it, and read as a URL it keeps the location's https origin and path, carries no user name,
 * and no segment of it decoded is "." or ".." or holds a slash or backslash. A server that
 * decodes "%2e%2e" or "%2f" would otherwise serve a file from elsewhere.
 */
export function imageUnderRelease(image: string, base: string): boolean {
  if (!base.startsWith('https://') || !base.endsWith('/') || !image.startsWith(base) || image.includes('..')) return false;
  let url: URL;
  let root: URL;
  try {
    url = new URL(image);
    root = new URL(base);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' || url.origin !== root.origin || url.username !== '' || url.password !== '') return false;
  if (!url.pathname.startsWith(root.pathname) || url.pathname.length === root.pathname.length || url.pathname.endsWith('/')) return false;
  return url.pathname.split('/').every((segment) => {
    let plain: string;
    try {
      plain = decodeURIComponent(segment);
    } catch {
      return false;
    }
    return plain !== '.' && plain !== '..' && !/[/\\]/.test(plain);
  });
}

export function manifestProblem(m: OsReleaseManifest, row: OsBoard, routerBoard: string, settings: OsReleaseSettings = osReleaseSettings()): string | null {
  if (m.board !== routerBoard) return `The signed manifest is for “${m.board}”, but this router is “${routerBoard}”.`;
  if (m.board !== row.board || m.profile !== row.profile) return 'The signed manifest is not the build this app expects for this router.';
  // An empty release location would admit every address.
  if (!settings.base || !imageUnderRelease(m.image, settings.base)) {
    return 'The signed manifest points at an image outside Quaybright OS’s releases.';
  }
  if (!/^[0-9a-f]{64}$/.test(m.sha256)) return 'The signed manifest has no valid checksum for its image.';
  if (m.size <= 0 || m.size > MAX_IMAGE_BYTES) return 'The signed manifest gives an implausible image size.';
  return null;
}

export type ManifestResult = Outcome<{ manifest: OsReleaseManifest }>;

const FETCH_LIMIT_MS = 30_000;

export async function fetchOsManifest(row: OsBoard, routerBoard: string, settings: OsReleaseSettings = osReleaseSettings()): Promise<ManifestResult> {
  if (!settings.base) return { ok: false, error: 'Could not fetch Quaybright OS’s release information: no release location is set in this build.' };
  const url = manifestUrl(settings, row);
  const fetch = routersEnvironment().common.lanFetch;
  let manifestText: string;
  let signatureText: string;
  try {
    const [m, s] = await Promise.all([fetch(url, { timeoutMs: FETCH_LIMIT_MS }), fetch(`${url}.sig`, { timeoutMs: FETCH_LIMIT_MS })]);
    const okStatus = (st: number) => st >= 200 && st <= 299;
    if (!okStatus(m.status) || !okStatus(s.status)) {
      return { ok: false, error: `Could not fetch Quaybright OS’s release information (HTTP ${okStatus(m.status) ? s.status : m.status}).` };
    }
    [manifestText, signatureText] = await Promise.all([m.text(), s.text()]);
  } catch (e) {
    return { ok: false, error: `Could not fetch Quaybright OS’s release information: ${e instanceof Error && e.message ? e.message : 'no connection'}` };
  }
  const problem = await verifyManifestSignature(new TextEncoder().encode(manifestText), signatureText, settings);
  if (problem) return { ok: false, error: problem };
  const manifest = parseOsManifest(manifestText);
  if (!manifest) return { ok: false, error: 'Quaybright OS’s release information could not be read.' };
  const wrong = manifestProblem(manifest, row, routerBoard, settings);
  return wrong ? { ok: false, error: wrong } : { ok: true, manifest };
}
