// The vessel's position record (`lt_vehicle_location`), its text forms, one fix from this
// device, and the platform hints shown beside location, network and notification failures.
// Every screen that shows or uses the position reads it through here.

import { getMobileShell, invokeNative, isDesktopShell, type MobileGeolocationPosition } from '../../shell';
import { announceSettingsUpdated } from '../base/windowEvents';
import { getWebStorage, type StorageLike } from '../base/webStorage';
import { validCoordinates } from './gpsLiveFeed';
import { messageOf } from '../base/guards';

export const VEHICLE_LOCATION_KEY = 'lt_vehicle_location';

/** Source kind → the label shown beside a position. */
export const POSITION_SOURCE_LABELS = Object.freeze({
  device: 'GPS',
  manual: 'Manual',
  cradlepoint: 'Cradlepoint',
  peplink: 'Peplink',
  glinet: 'GL.iNet',
  starlink: 'Starlink',
  nmea: 'NMEA',
  phone: 'Phone GPS',
} as const);

export type PositionSourceKind = keyof typeof POSITION_SOURCE_LABELS;

export interface VesselPosition {
  lat: number;
  lon: number;
  /** Metres; absent when unknown. */
  acc?: number;
  /** ms since the epoch: when the fix was taken. */
  ts: number;
  src: PositionSourceKind;
}

/** What a reader answers. */
export interface Fix {
  lat: number;
  lon: number;
  acc?: number;
}

export const isPositionSourceKind = (v: unknown): v is PositionSourceKind =>
  typeof v === 'string' && Object.prototype.hasOwnProperty.call(POSITION_SOURCE_LABELS, v);

/** A fix from loose fields: valid coordinates, and an accuracy only when it is a number ≥ 0. */
export function toFix(lat: unknown, lon: unknown, acc?: unknown): Fix | null {
  const c = validCoordinates(lat, lon);
  if (!c) return null;
  const a = typeof acc === 'number' ? acc : typeof acc === 'string' && acc.trim() !== '' ? Number(acc) : NaN;
  return Number.isFinite(a) && a >= 0 ? { ...c, acc: a } : c;
}

export function parseVehicleLocation(raw: string | null | undefined): VesselPosition | null {
  if (!raw) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.lat !== 'number' || typeof r.lon !== 'number') return null;
  const c = validCoordinates(r.lat, r.lon);
  if (!c) return null;
  const out: VesselPosition = {
    ...c,
    ts: typeof r.ts === 'number' && Number.isFinite(r.ts) ? r.ts : 0,
    src: isPositionSourceKind(r.src) ? r.src : 'device',
  };
  if (typeof r.acc === 'number' && Number.isFinite(r.acc)) out.acc = r.acc;
  return out;
}

export function readVehicleLocation(storage: StorageLike = getWebStorage()): VesselPosition | null {
  try {
    return parseVehicleLocation(storage.getItem(VEHICLE_LOCATION_KEY));
  } catch {
    return null;
  }
}

/** Stores the record and announces it (an edit: the sync pushes it). */
export function writeVehicleLocation(position: VesselPosition, storage: StorageLike = getWebStorage()): void {
  const record: VesselPosition = { lat: position.lat, lon: position.lon, ts: position.ts, src: position.src };
  if (typeof position.acc === 'number' && Number.isFinite(position.acc)) record.acc = position.acc;
  try {
    storage.setItem(VEHICLE_LOCATION_KEY, JSON.stringify(record));
  } catch {
    return;
  }
  announceSettingsUpdated();
}

/**
 * A fix time as this device may store it: a time later than this device's clock counts as
 * now. Writers drop fixes not later than the stored `ts`, so one future-stamped fix would
 * otherwise freeze the position, and a feed measured by its age would look fresh forever.
 */
export const notAfterNow = (ts: number, now: number): number => (ts > now ? now : ts);

// ---- Text forms ---------------------------------------------------------------------------

export function formatLatLon(lat: number, lon: number): string {
  return `${Math.abs(lat).toFixed(4)}° ${lat >= 0 ? 'N' : 'S'}, ${Math.abs(lon).toFixed(4)}° ${lon >= 0 ? 'E' : 'W'}`;
}

export function downsamplePoints<T>(list: readonly T[], n: number): T[] {
  if (n < 2 || list.length <= n) return [...list];
  const out: T[] = [];
  for (let i = 0; i <= n - 2; i++) out.push(list[Math.round((i * (list.length - 1)) / (n - 1))]);
  out.push(list[list.length - 1]);
  return out;
}

// ---- Platform -----------------------------------------------------------------------------

function mobilePlatform(): string | null {
  try {
    const shell = getMobileShell();
    return shell?.isNativePlatform() ? shell.getPlatform() : null;
  } catch {
    return null;
  }
}

export const isMobileAppBuild = (): boolean => mobilePlatform() !== null;
export const isIosApp = (): boolean => mobilePlatform() === 'ios';

function userAgent(): string {
  return typeof navigator !== 'undefined' && typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
}

export const isMacDesktop = (): boolean => isDesktopShell() && /Mac/i.test(userAgent());
const isWindowsDesktop = (): boolean => isDesktopShell() && /Windows/i.test(userAgent());

export const isPermissionDenied = (text: string): boolean => /denied/i.test(text);

export const canOpenLocationSettings = (): boolean => isIosApp() || isMacDesktop() || isWindowsDesktop();

export async function openLocationSettings(): Promise<void> {
  if (isIosApp()) {
    if (typeof window !== 'undefined') window.location.href = 'app-settings:';
    return;
  }
  await invokeNative('open_os_location_settings');
}

// ---- Hint texts (the iOS build shows them; elsewhere the plain message stands) ------------

export const IOS_LOCAL_NETWORK_BLOCKED =
  'On iPhone and iPad this can also be iOS blocking the app rather than a problem with the device: the first time the app contacts something on your network, iOS asks for Local Network access, and tapping “Don\'t Allow” silently blocks every device connection from then on. If that prompt is on screen, tap Allow and check again — otherwise turn it on in Settings → Privacy & Security → Local Network → Quaybright.';
export const IOS_LOCAL_NETWORK_PROMPT =
  'If iOS asks to let the app find devices on your local network, tap Allow — it cannot reach the device without it.';
export const IOS_STATUS_OFFLINE = 'Offline — or iOS Local Network access is off';
export const IOS_STATUS_UNREACHABLE = 'Unreachable — or iOS Local Network access is off';
export const IOS_SETTINGS_BUTTON = '⚙️ Open iOS Settings';
export const IOS_LOCATION_DENIED =
  'On iPhone and iPad this is permanent — the app cannot ask for location again. Open Settings → Quaybright → Location, choose “While Using the App”, then come back and test again.';

const IOS_BLUETOOTH_DENIED =
  'On iPhone and iPad this is permanent — rescanning will not ask again. Open Settings → Quaybright → Bluetooth and turn it on, then come back and rescan.';

export function bluetoothDeniedHint(ios: boolean = isIosApp()): string {
  return ios ? IOS_BLUETOOTH_DENIED : 'Enable Bluetooth & grant permission, then retry.';
}

export function noShellyFoundHint(ios: boolean = isIosApp()): string {
  return ios
    ? `No Shelly devices found. Make sure the device is powered and nearby. ${IOS_BLUETOOTH_DENIED}`
    : 'No Shelly devices found. Make sure the device is powered, nearby, and that you granted the Bluetooth permission.';
}

export function notificationsOffHint(ios: boolean = isIosApp()): string {
  const head =
    "Notifications are turned off for Quaybright on this device, so alerts won't appear here. Any other device you're signed in on is unaffected.";
  const tail = ios
    ? "On iPhone and iPad this is permanent — the app can't ask again. Open Settings → Quaybright → Notifications, switch on Allow Notifications, then come back."
    : "Turn notifications back on for Quaybright in your device's settings.";
  return `${head} ${tail}`;
}

/** A device error with the iOS local-network hint after it (iOS build only). */
export function withLocalNetworkHint(message: string, ios: boolean = isIosApp()): string {
  return ios ? `${message} ${IOS_LOCAL_NETWORK_BLOCKED}` : message;
}

// ---- One fix from this device -------------------------------------------------------------

export const LOCATION_NOT_AVAILABLE = 'Location is not available on this device.';

interface GeoErrorLike {
  code?: unknown;
  message?: unknown;
}

/** A plug-in's or the browser's location error as the sentence the user sees. */
export function rewordLocationError(error: unknown, ios: boolean = isIosApp()): string {
  const e = (error ?? {}) as GeoErrorLike;
  const message = typeof e.message === 'string' ? e.message : typeof error === 'string' ? error : '';
  if (e.code === 1 || /denied/i.test(message)) {
    const base = 'Location permission denied — allow it in system settings.';
    return ios ? `${base} ${IOS_LOCATION_DENIED}` : base;
  }
  if (e.code === 3 || /timeout/i.test(message)) return 'Timed out getting a GPS fix — try again outdoors.';
  // On Linux the web view's location comes from this program's own location service, whose
  // failure is already this sentence; it is worded once.
  const inner = /^Couldn't get a location fix \((.*)\)\.?$/s.exec(message)?.[1];
  return `Couldn't get a location fix (${inner ?? (message || 'unknown error')}).`;
}

const fixOfCoords = (c: { latitude: number; longitude: number; accuracy?: number | null }): Fix | null =>
  toFix(c.latitude, c.longitude, c.accuracy ?? undefined);

function refusedFix(): Error {
  return new Error("Couldn't get a location fix.");
}

function browserGeolocation(): Geolocation | null {
  return typeof navigator !== 'undefined' && navigator.geolocation ? navigator.geolocation : null;
}

export async function getCurrentPosition(): Promise<Fix> {
  const plugin = getMobileShell()?.geolocation;
  if (plugin && isMobileAppBuild()) {
    let position: MobileGeolocationPosition | null = null;
    try {
      position = await plugin.getCurrentPosition({ enableHighAccuracy: true, timeout: 15_000 });
    } catch (e) {
      const message = String((e as GeoErrorLike)?.message ?? e ?? '');
      if (!/not implemented|not available/i.test(message)) throw new Error(rewordLocationError(e));
    }
    if (position) {
      const fix = fixOfCoords(position.coords);
      if (!fix) throw refusedFix();
      return fix;
    }
  }
  if (isMacDesktop()) {
    let answer: { lat?: unknown; lon?: unknown; acc?: unknown } | null;
    try {
      answer = await invokeNative('macos_current_position');
    } catch (e) {
      throw new Error(messageOf(e, "Couldn't get a location fix."));
    }
    const fix = toFix(answer?.lat, answer?.lon, answer?.acc ?? undefined);
    if (!fix) throw refusedFix();
    return fix;
  }
  const geo = browserGeolocation();
  if (!geo) throw new Error(LOCATION_NOT_AVAILABLE);
  return new Promise<Fix>((resolve, reject) => {
    geo.getCurrentPosition(
      (p) => {
        const fix = fixOfCoords(p.coords);
        if (fix) resolve(fix);
        else reject(refusedFix());
      },
      (e) => reject(new Error(rewordLocationError(e))),
      { enableHighAccuracy: true, timeout: 15_000, maximumAge: 60_000 },
    );
  });
}

