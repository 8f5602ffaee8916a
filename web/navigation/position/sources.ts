// GPS sources: the kinds, the records in `lt_devices`, their credentials (secrets kept on
// this device only), this installation's id, the phone-as-GPS holders and the lists of
// sources the page runs itself or selects among.

import { randomId } from '../../core/base/secureRandom';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { getWebStorage, readKey, removeKey, writeKey } from '../../core/base/webStorage';
import { isPlainObject } from '../../core/base/guards';
import { getActiveVehicleId, isDeviceEnabled, type DeviceRecord } from '../../core/store/VehicleManager';
import { isMobileAppBuild } from '../../core/store/vehicleLocation';

export type GpsSourceKind = 'peplink' | 'cradlepoint' | 'starlink' | 'nmea' | 'glinet' | 'phone';

export interface GpsSourceRecord extends DeviceRecord {
  gpsSource?: GpsSourceKind | string;
  gpsHost?: string;
  gpsPort?: number;
  gpsProtocol?: 'tcp' | 'udp';
  gpsPollSec?: number;
  gpsMode?: 'poll' | 'listen';
  gpsViaHub?: boolean;
  gpsRouterId?: string;
  gpsPrimary?: boolean;
  gpsInstallId?: string;
}

export interface RouterGpsKindInfo {
  kind: string;
  label: string;
  icon: string;
  transport: 'lan' | 'socket';
  needsHost: boolean;
  needsCredentials: boolean;
  defaultPort: number;
  blurb: string;
}

export const ROUTER_GPS_KINDS: readonly RouterGpsKindInfo[] = Object.freeze([
  { kind: 'peplink', label: 'Peplink router GPS', icon: '🛰️', transport: 'lan', needsHost: true, needsCredentials: true, defaultPort: 443, blurb: 'Peplink / Pepwave MAX routers, read from the local router API.' },
  { kind: 'cradlepoint', label: 'Cradlepoint router GPS', icon: '📡', transport: 'lan', needsHost: true, needsCredentials: true, defaultPort: 443, blurb: 'Cradlepoint (Ericsson) NCOS routers, read from the local status API.' },
  { kind: 'starlink', label: 'Starlink GPS', icon: '🛰️', transport: 'lan', needsHost: true, needsCredentials: false, defaultPort: 9200, blurb: 'A Starlink dish, read by the vessel’s hub.' },
  { kind: 'nmea', label: 'NMEA 0183 over TCP/UDP', icon: '⚓', transport: 'socket', needsHost: true, needsCredentials: false, defaultPort: 10110, blurb: 'Any chartplotter, AIS, gpsd or router that forwards NMEA sentences on the network.' },
] as const);

const GLINET_KIND: RouterGpsKindInfo = Object.freeze({
  kind: 'glinet',
  label: 'GL.iNet router GPS',
  icon: '📶',
  transport: 'lan',
  needsHost: true,
  needsCredentials: true,
  defaultPort: 80,
  blurb: 'GL.iNet cellular router GPS, polled on your LAN.',
});

/** The entry of a kind; a kind not listed gets the GL.iNet row. */
export function routerGpsKindInfo(kind: string | undefined): RouterGpsKindInfo {
  return ROUTER_GPS_KINDS.find((k) => k.kind === kind) ?? GLINET_KIND;
}

/** Router vendors whose GPS this device may poll itself. */
export const POLLABLE_ROUTER_VENDORS: readonly string[] = Object.freeze(['glinet', 'peplink', 'cradlepoint']);

export const isHubReadableGpsKind = (kind: string | undefined): boolean => kind === 'cradlepoint' || kind === 'nmea';

/** Kinds this device can stream live: the phone always, NMEA only inside the desktop shell. */
export function canReadGpsKindHere(kind: string | undefined, inDesktopShell: boolean): boolean {
  return kind === 'phone' || (kind === 'nmea' && inDesktopShell);
}

export const newGpsSourceId = (): string => `mgt_gps_${randomId(9)}`;

/** The poll or heartbeat interval of a source, in seconds: at least 30, 120 when unset. */
export function gpsSourceIntervalSec(source: Pick<GpsSourceRecord, 'gpsPollSec'>): number {
  const n = typeof source.gpsPollSec === 'number' && source.gpsPollSec > 0 ? source.gpsPollSec : 120;
  return Math.max(30, n);
}

// ---- Credentials ----------------------------------------------------------------------------

export interface RouterCredential {
  username?: string;
  password?: string;
}

export const GPS_CRED_PREFIX = 'gps_cred_';
export const NET_CRED_PREFIX = 'net_cred_';

function readCred(key: string): RouterCredential {
  try {
    const v = JSON.parse(readKey(key) ?? '') as unknown;
    if (!isPlainObject(v)) return {};
    const out: RouterCredential = {};
    if (typeof v.username === 'string' && v.username !== '') out.username = v.username;
    if (typeof v.password === 'string' && v.password !== '') out.password = v.password;
    return out;
  } catch {
    return {};
  }
}

const hasAny = (c: RouterCredential): boolean => !!(c.username || c.password);

/** The source's own credential, else its router's, else {}. */
export function readRouterCredential(id: string): RouterCredential {
  const own = readCred(GPS_CRED_PREFIX + id);
  if (hasAny(own)) return own;
  return readCred(NET_CRED_PREFIX + id);
}

export function writeRouterCredential(id: string, cred: RouterCredential): void {
  const clean: RouterCredential = {};
  if (cred.username) clean.username = cred.username;
  if (cred.password) clean.password = cred.password;
  if (hasAny(clean)) writeKey(GPS_CRED_PREFIX + id, JSON.stringify(clean));
  else removeKey(GPS_CRED_PREFIX + id);
}

export function forgetRouterCredential(id: string): void {
  removeKey(GPS_CRED_PREFIX + id);
}

// ---- This installation ----------------------------------------------------------------------

export const INSTALL_ID_KEY = 'mgt_install_id';

export function getInstallId(): string {
  const held = readKey(INSTALL_ID_KEY);
  if (held && /^inst_[a-z0-9]{12}$/.test(held)) return held;
  const id = `inst_${randomId(12)}`;
  writeKey(INSTALL_ID_KEY, id);
  return id;
}

// ---- This device as the vessel's GPS --------------------------------------------------------

export const PHONE_GPS_KEY = 'lt_phone_gps';

interface PhoneGpsHolders {
  vid: string;
  holders: string[];
}

function readHolders(): PhoneGpsHolders {
  try {
    const v = JSON.parse(readKey(PHONE_GPS_KEY) ?? '') as unknown;
    if (isPlainObject(v) && typeof v.vid === 'string' && Array.isArray(v.holders)) {
      return { vid: v.vid, holders: v.holders.filter((h): h is string => typeof h === 'string') };
    }
  } catch {
    // Unreadable: nobody holds it.
  }
  return { vid: '', holders: [] };
}

function writeHolders(h: PhoneGpsHolders): void {
  writeKey(PHONE_GPS_KEY, JSON.stringify(h));
  announceSettingsUpdated();
}

export function addPhoneGpsHolder(holder: string, vid: string = getActiveVehicleId()): void {
  const h = readHolders();
  if (h.vid !== vid) {
    writeHolders({ vid, holders: [holder] });
    return;
  }
  if (h.holders.includes(holder)) return;
  writeHolders({ vid, holders: [...h.holders, holder] });
}

export function removePhoneGpsHolder(holder: string): void {
  const h = readHolders();
  if (!h.holders.includes(holder)) return;
  writeHolders({ vid: h.vid, holders: h.holders.filter((x) => x !== holder) });
}

export function isPhoneGpsHeldBy(holder: string, vid: string = getActiveVehicleId()): boolean {
  const h = readHolders();
  return h.vid === vid && h.holders.includes(holder);
}

export function isPhoneGpsOn(vid: string = getActiveVehicleId()): boolean {
  const h = readHolders();
  return vid !== '' && h.vid === vid && h.holders.length > 0;
}

export function phoneGpsSource(vid: string = getActiveVehicleId()): GpsSourceRecord | null {
  if (!isPhoneGpsOn(vid)) return null;
  const installId = getInstallId();
  return {
    id: `phone_${installId}`,
    type: 'gps_source',
    role: 'GPS',
    name: 'This phone',
    enabled: true,
    gpsSource: 'phone',
    gpsMode: 'listen',
    gpsInstallId: installId,
  };
}

export function vesselHasPositionSource(devices: readonly DeviceRecord[], vid: string = getActiveVehicleId()): boolean {
  return listGpsSources(devices).length > 0 || isPhoneGpsOn(vid);
}

export function phoneGpsWording(): string {
  return isMobileAppBuild() ? "this phone's GPS" : "this device's location";
}

// ---- The lists ------------------------------------------------------------------------------

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** The sources this vessel's page may run or select among, the first primary one in front. */
export function listGpsSources(devices: readonly DeviceRecord[]): GpsSourceRecord[] {
  const own = devices.filter(
    (d) => d.type === 'gps_source' && isDeviceEnabled(d) && (d as GpsSourceRecord).gpsSource !== 'phone',
  ) as GpsSourceRecord[];
  const routers: GpsSourceRecord[] = devices
    .filter(
      (d) =>
        d.type === 'network_device' &&
        isDeviceEnabled(d) &&
        d.netProvidesGps === true &&
        typeof d.netVendor === 'string' &&
        d.netVendor !== '' &&
        d.netManagedBy !== 'hub' &&
        POLLABLE_ROUTER_VENDORS.includes(d.netVendor),
    )
    .map((d) => ({
      ...d,
      gpsSource: d.netVendor as string,
      gpsHost: text(d.netHost),
      gpsPort: typeof d.netPort === 'number' ? d.netPort : undefined,
      gpsPollSec: typeof d.netGpsPollSec === 'number' ? d.netGpsPollSec : undefined,
      gpsMode: 'poll' as const,
    }));
  const list = [...own, ...routers];
  const primary = list.findIndex((s, i) => i > 0 && s.gpsPrimary === true);
  if (primary > 0 && list[0].gpsPrimary !== true) list.unshift(...list.splice(primary, 1));
  return list;
}

export interface HubReadSource {
  id: string;
  src: string;
  primary: boolean;
}

/** The sources whose fixes reach the cloud without this device: the hub's, and routers' agents. */
export function hubReadGpsSources(devices: readonly DeviceRecord[]): HubReadSource[] {
  return listGpsSources(devices)
    .filter((s) => s.gpsViaHub === true || (s.type === 'network_device' && s.netAgentEnrolled === true))
    .map((s) => ({ id: s.id, src: String(s.gpsSource), primary: s.gpsPrimary === true }));
}

/** Forgets every holder (tests). */
export function clearPhoneGpsHolders(): void {
  try {
    getWebStorage().removeItem(PHONE_GPS_KEY);
  } catch {
    // Nothing held.
  }
}

