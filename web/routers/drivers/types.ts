// The common shape of a router driver and of what its operations answer. One plain object
// per router kind; each operation takes the session its `login` made, so no driver keeps
// screen state and the caller decides how long a session lives.

export type RouterVendor = 'glinet' | 'peplink' | 'cradlepoint' | 'starlink' | 'quaybright';

export const CAPABILITY_NAMES = [
  'gps',
  'modemStatus',
  'wanStatus',
  'dataUsage',
  'apnRead',
  'apnWrite',
  'lanConfigRead',
  'lanConfigWrite',
  'wifiRead',
  'wifiWrite',
  'dhcpReservations',
  'portForwarding',
  'uplinkWifi',
  'clientList',
  'adminPassword',
  'firmwareUpdate',
  'ping',
  'lockdown',
  'reboot',
  'qbOsFlash',
] as const;

export type RouterCapability = (typeof CAPABILITY_NAMES)[number];
export type RouterCapabilities = Readonly<Record<RouterCapability, boolean>>;

export interface RouterMeta {
  vendor: RouterVendor;
  label: string;
  icon: string;
  blurb: string;
  defaultPort: number;
  /** False: the driver signs in without a password. */
  needsCreds: boolean;
  transport: 'lan' | 'hub';
}

/** The fields of a router's device record a driver reads. */
export interface RouterRecordFields {
  id?: string;
  netVendor?: string;
  netHost?: string;
  netPort?: number | string;
}

export interface RouterCredential {
  username?: string;
  password?: string;
}

export interface RouterProbe {
  model?: string;
  firmware?: string;
  mac?: string;
  serial?: string;
}

export type SimState = 'ok' | 'missing' | 'locked' | 'unregistered' | 'unknown';

export interface ModemStatus {
  sim: SimState;
  carrier?: string;
  mode?: string;
  rssi?: number;
  rsrp?: number;
  rsrq?: number;
  sinr?: number;
  connected?: boolean;
  ip?: string;
  txBytes?: number;
  rxBytes?: number;
}

export type WanKind = 'wired' | 'repeater' | 'lte' | 'starlink' | 'none';

export interface WanStatus {
  wan: WanKind;
  up: boolean;
  ip?: string;
}

export interface GpsFix {
  lat: number;
  lon: number;
  acc?: number;
}

export type GpsHealthState = 'fix' | 'acquiring' | 'off' | 'no-signal';

export interface GpsHealth {
  state: GpsHealthState;
  sats?: number;
  fix?: GpsFix;
}

export interface ApnSettings {
  apn?: string;
  protocol?: string;
  auth?: 'NONE' | 'PAP' | 'CHAP' | 'PAP/CHAP';
  username?: string;
  password?: string;
  service?: string;
  dialNumber?: string;
  ttl?: string | number;
  pinCode?: string;
}

export interface LanSettings {
  ip: string;
  netmask: string;
  dhcpStart?: string | number;
  dhcpEnd?: string | number;
  iface?: string;
}

export interface WifiNetwork {
  iface: string;
  ssid?: string;
  key?: string;
  encryption?: string;
  enabled: boolean;
  guest: boolean;
  hidden: boolean;
}

export interface WifiRadio {
  device: string;
  band?: string;
  channel?: string | number;
  channels?: number[];
  txpower?: string | number;
  encryptions?: string[];
  networks: WifiNetwork[];
}

/** One change to write: a network's fields when `iface` is given, a radio's when `device` is. */
export interface WifiChange {
  iface?: string;
  ssid?: string;
  key?: string;
  encryption?: string;
  enabled?: boolean;
  hidden?: boolean;
  device?: string;
  channel?: string | number;
  txpower?: string | number;
}

export interface UplinkScanEntry {
  ssid: string;
  bssid?: string;
  band: '2g' | '5g' | '';
  signal?: number;
  channel?: number;
  secured: boolean;
  encryption?: string;
  saved: boolean;
}

export interface UplinkState {
  state: 'idle' | 'connecting' | 'connected' | 'failed';
  ssid?: string;
  band?: string;
  signal?: number;
  channel?: number;
  ip?: string;
  gateway?: string;
}

export interface UplinkPolicy {
  lockBand: '2g' | '5g' | '';
  auto: boolean;
}

export type ClientLink = '2g' | '5g' | 'wired' | 'guest2g' | 'guest5g' | 'unknown';

export interface RouterClient {
  mac: string;
  ip?: string;
  name?: string;
  online: boolean;
  link: ClientLink;
  blocked: boolean;
  txTotal?: number;
  rxTotal?: number;
  txSession?: number;
  rxSession?: number;
  /** Epoch ms at which the client came online. */
  since?: number;
}

export interface Reservation {
  mac: string;
  ip: string;
  name?: string;
}

export interface PortForward {
  id?: string;
  name?: string;
  proto?: string;
  srcPort?: string;
  destIp: string;
  destPort?: string;
  enabled: boolean;
}

export interface FirmwareCheck {
  current?: string;
  available?: string;
  notes?: string;
  keepsConfig: boolean;
}

export interface FirmwareProgress {
  status: string;
  message?: string;
  percent?: number;
}

/** A driver's operations; a driver lacks the ones its router cannot do. */
export interface RouterOperations<S> {
  login(record: RouterRecordFields, credential: RouterCredential): Promise<S>;
  probe?(s: S): Promise<RouterProbe>;
  readGps?(s: S): Promise<GpsFix>;
  readGpsHealth?(s: S): Promise<GpsHealth>;
  readModem?(s: S): Promise<ModemStatus>;
  readWan?(s: S): Promise<WanStatus>;
  readApn?(s: S): Promise<ApnSettings>;
  writeApn?(s: S, apn: ApnSettings): Promise<void>;
  readLan?(s: S): Promise<LanSettings>;
  writeLan?(s: S, lan: LanSettings): Promise<void>;
  readLanList?(s: S): Promise<LanSettings[]>;
  readWifi?(s: S): Promise<WifiRadio[]>;
  writeWifi?(s: S, change: WifiChange): Promise<void>;
  autoConnectModem?(s: S): Promise<void>;
  readNetMode?(s: S): Promise<string>;
  readReservations?(s: S): Promise<Reservation[]>;
  addReservation?(s: S, reservation: Reservation): Promise<void>;
  removeReservation?(s: S, mac: string): Promise<void>;
  scanUplinks?(s: S): Promise<UplinkScanEntry[]>;
  readUplink?(s: S): Promise<UplinkState>;
  joinUplink?(s: S, join: { ssid: string; key?: string; bssid?: string; remember?: boolean }): Promise<void>;
  disconnectUplink?(s: S): Promise<void>;
  readSavedUplinks?(s: S): Promise<{ ssid: string }[]>;
  forgetUplink?(s: S, ssid: string): Promise<void>;
  readUplinkPolicy?(s: S): Promise<UplinkPolicy>;
  writeUplinkPolicy?(s: S, policy: { lockBand?: string; auto: boolean }): Promise<void>;
  readClients?(s: S): Promise<RouterClient[]>;
  blockClient?(s: S, mac: string, blocked: boolean): Promise<void>;
  setAdminPassword?(s: S, current: string, next: string): Promise<void>;
  checkFirmware?(s: S): Promise<FirmwareCheck>;
  upgradeFirmware?(s: S, keepSettings: boolean): Promise<void>;
  firmwareProgress?(s: S): Promise<FirmwareProgress>;
  ping?(s: S, address: string): Promise<string>;
  readPortForwards?(s: S): Promise<PortForward[]>;
  addPortForward?(s: S, rule: PortForward): Promise<void>;
  removePortForward?(s: S, id: string): Promise<void>;
  reboot?(s: S): Promise<void>;
  rebootModem?(s: S): Promise<void>;
}

/** Opaque to callers: whatever `login` answered goes back into the operations. */
export type RouterSession = unknown;

export interface RouterDriver extends RouterOperations<RouterSession> {
  meta: RouterMeta;
  capabilities: RouterCapabilities;
}

/** A driver failure: one sentence for the user, with the markers callers choose by. */
export class RouterError extends Error {
  override readonly name = 'RouterError';
  /** The router has no 4.x JSON-RPC endpoint: the caller may take the 3.x path. */
  readonly glinet4xUnavailable: boolean;
  /** The modem's GPS receiver is off: the caller may offer "Enable GPS". */
  readonly gnssOff: boolean;

  constructor(message: string, flags: { glinet4xUnavailable?: boolean; gnssOff?: boolean; cause?: unknown } = {}) {
    super(message, flags.cause !== undefined ? { cause: flags.cause } : undefined);
    this.glinet4xUnavailable = flags.glinet4xUnavailable === true;
    this.gnssOff = flags.gnssOff === true;
  }
}

export const isGlinet4xUnavailable = (e: unknown): boolean => e instanceof RouterError && e.glinet4xUnavailable;
export const isGnssOff = (e: unknown): boolean => e instanceof RouterError && e.gnssOff;
