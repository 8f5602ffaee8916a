// GL.iNet 4.x routers over their JSON-RPC 2.0 endpoint (`/rpc`): the challenge sign-in
// (Unix crypt of the admin password, then a digest with the router's nonce), a session
// cache per router for the page's life, the modem's GNSS read through Quectel AT commands,
// and the driver's operations. Helpers outside the driver serve the router wizard (the
// set-up check and first-time set-up) and the GPS source reads (4.x, else the 3.x API).

import { routerLoginHash, unixCrypt } from './hashing';
import { routersEnvironment } from '../routersEnvironment';
import { gpsSourceBase, gpsSourceJson, type GpsSourceFields } from './gpsSource';
import { glinetLegacyFixOf } from './routerGps';
import {
  DRIVER_LIMIT_MS,
  baseUrl,
  isRecord,
  jsonOf,
  lanRequest,
  listOf,
  numberOf,
  present,
  recordOf,
  textOf,
} from './lan';
import {
  RouterError,
  isGlinet4xUnavailable,
  type ApnSettings,
  type ClientLink,
  type FirmwareProgress,
  type GpsFix,
  type GpsHealth,
  type LanSettings,
  type ModemStatus,
  type PortForward,
  type RouterClient,
  type RouterCredential,
  type RouterOperations,
  type RouterRecordFields,
  type UplinkScanEntry,
  type WanStatus,
  type WifiNetwork,
  type WifiRadio,
} from './types';

export interface GlinetSession {
  base: string;
  password: string;
}

interface CachedSession {
  sid: string;
  saltSpec: string;
  cipher: string;
  password: string;
  bus?: string;
  atPort?: string;
}

/** Base URL → the session last made there (lives as long as the page). */
export const glinetSessions = new Map<string, CachedSession>();

const ACCESS_DENIED = -32000;
const AT_LIMIT_MS = 15_000;
const WRITE_LIMIT_MS = 20_000;

export function glinetBaseUrl(host: unknown, port?: unknown): string {
  return baseUrl(host, port, 80, (p) => (p === 443 ? 'https' : 'http'));
}

interface RpcError {
  code: number;
  message: string;
  accessDenied: boolean;
}

/** The error an answer carries: a JSON-RPC `error`, else a non-zero `result.err_code`. */
export function rpcErrorOf(answer: unknown): RpcError | null {
  const a = recordOf(answer);
  if (isRecord(a.error)) {
    const code = numberOf(a.error.code) ?? 0;
    const message = typeof a.error.message === 'string' && a.error.message !== '' ? a.error.message : 'RPC error';
    return { code, message, accessDenied: code === ACCESS_DENIED };
  }
  const result = recordOf(a.result);
  const errCode = numberOf(result.err_code);
  if (errCode !== undefined && errCode !== 0) {
    const message = typeof result.err_msg === 'string' && result.err_msg !== '' ? result.err_msg : `err_code ${errCode}`;
    return { code: errCode, message, accessDenied: false };
  }
  return null;
}

/** One JSON-RPC request; answers the parsed answer object. */
async function rpc(base: string, method: string, params: unknown, timeoutMs = DRIVER_LIMIT_MS): Promise<Record<string, unknown>> {
  const answer = await lanRequest(`${base}/rpc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 0, method, params }),
    timeoutMs,
  });
  if (answer.status === 404) throw new RouterError('No 4.x RPC endpoint (HTTP 404).', { glinet4xUnavailable: true });
  const parsed = await jsonOf(answer);
  if (!isRecord(parsed)) throw new RouterError('The router did not answer with JSON-RPC.', { glinet4xUnavailable: true });
  return parsed;
}

export interface GlinetChallenge {
  alg: 1 | 5 | 6;
  salt: string;
  nonce: string;
  hashMethod?: string;
}

/** A 4.x challenge result, or null when `result` is not one. */
export function parseGlinetChallenge(result: unknown): GlinetChallenge | null {
  const r = recordOf(result);
  const alg = numberOf(r.alg);
  if ((alg !== 1 && alg !== 5 && alg !== 6) || typeof r.salt !== 'string' || r.nonce === undefined || r.nonce === null) {
    return null;
  }
  const method = typeof r['hash-method'] === 'string' ? r['hash-method'] : typeof r.hash_method === 'string' ? r.hash_method : undefined;
  return present({ alg: alg as 1 | 5 | 6, salt: r.salt, nonce: String(r.nonce), hashMethod: method });
}

const SIGN_IN_FAILED =
  'Router sign-in failed — check the admin password (4.x signs in as root with the web-UI password).';

export async function glinetRpcLogin(base: string, password: string): Promise<CachedSession> {
  const challengeAnswer = await rpc(base, 'challenge', { username: 'root' });
  const challengeError = rpcErrorOf(challengeAnswer);
  if (challengeError) throw new RouterError(`Router refused the sign-in challenge: ${challengeError.message}`);
  const challenge = parseGlinetChallenge(challengeAnswer.result);
  if (!challenge) throw new RouterError('No 4.x challenge in the response.', { glinet4xUnavailable: true });

  const saltSpec = `$${challenge.alg}$${challenge.salt}`;
  const cached = glinetSessions.get(base);
  const cipher = cached && cached.saltSpec === saltSpec && cached.password === password ? cached.cipher : unixCrypt(password, saltSpec);
  const hash = routerLoginHash(cipher, challenge.nonce, challenge.hashMethod);

  const loginAnswer = await rpc(base, 'login', { username: 'root', hash });
  const sid = recordOf(loginAnswer.result).sid;
  if (rpcErrorOf(loginAnswer) || typeof sid !== 'string' || sid === '') throw new RouterError(SIGN_IN_FAILED);

  // Two sign-ins at once each run their own challenge; the later one's session stays.
  const previous = glinetSessions.get(base);
  const session: CachedSession = { sid, saltSpec, cipher, password, bus: previous?.bus, atPort: previous?.atPort };
  glinetSessions.set(base, session);
  return session;
}

async function sessionFor(base: string, password: string): Promise<CachedSession> {
  const cached = glinetSessions.get(base);
  if (cached && cached.password === password) return cached;
  return glinetRpcLogin(base, password);
}

/** One `call` in the router's session; an access-denied answer signs in again and repeats it once. */
export async function glinetRpcCall(
  base: string,
  password: string,
  module: string,
  method: string,
  args: Record<string, unknown> = {},
  timeoutMs = DRIVER_LIMIT_MS,
): Promise<unknown> {
  let session = await sessionFor(base, password);
  let answer = await rpc(base, 'call', [session.sid, module, method, args], timeoutMs);
  let error = rpcErrorOf(answer);
  if (error?.accessDenied) {
    session = await glinetRpcLogin(base, password);
    answer = await rpc(base, 'call', [session.sid, module, method, args], timeoutMs);
    error = rpcErrorOf(answer);
  }
  if (error) throw new RouterError(error.message);
  return answer.result;
}

const dropSession = (base: string) => glinetSessions.delete(base);

// ---- Set-up state and first-time set-up (no session) -------------------------------------

export interface GlinetSetupState {
  initialized: boolean;
  model?: string;
  firmware?: string;
}

export async function glinetCheckInitialized(base: string): Promise<GlinetSetupState> {
  const answer = await rpc(base, 'call', ['', 'ui', 'check_initialized', {}]);
  const error = rpcErrorOf(answer);
  if (error) throw new RouterError(error.message);
  const r = recordOf(answer.result);
  return present({ initialized: r.initialized !== false, model: textOf(r.model), firmware: textOf(r.firmware_version) });
}

export async function glinetFirstTimeSetup(base: string, password: string, ssid?: string | null, wifiKey?: string | null): Promise<void> {
  const args: Record<string, unknown> = { lang: 'auto', username: 'root', password };
  if (ssid) {
    args.ssid = ssid;
    if (wifiKey) args.password_wifi = wifiKey;
  }
  const answer = await rpc(base, 'call', ['', 'ui', 'init', args], WRITE_LIMIT_MS);
  const error = rpcErrorOf(answer);
  if (error) throw new RouterError(error.message || 'The router refused first-time setup.');
}

// ---- The modem and its GNSS ---------------------------------------------------------------

interface ModemPorts {
  bus: string;
  atPort?: string;
}

async function modemPorts(s: GlinetSession): Promise<ModemPorts> {
  const cached = glinetSessions.get(s.base);
  if (cached?.bus && cached.password === s.password) return { bus: cached.bus, atPort: cached.atPort };
  const info = recordOf(await glinetRpcCall(s.base, s.password, 'modem', 'get_info'));
  const modems = listOf(info.modems).filter(isRecord);
  const modem = modems.find((m) => numberOf(m.type) === 0) ?? modems[0];
  const bus = modem ? textOf(modem.bus) : undefined;
  if (!modem || !bus) throw new RouterError('Router reachable, but no cellular modem was found on it.');
  const atPort = textOf(modem.at_port);
  const session = glinetSessions.get(s.base);
  if (session) {
    session.bus = bus;
    session.atPort = atPort;
  }
  return { bus, atPort };
}

const NO_AT_PORT = "The router's modem exposes no AT command port — GPS can't be read on this model.";

async function sendAt(s: GlinetSession, command: string): Promise<string> {
  const { bus, atPort } = await modemPorts(s);
  if (!atPort) throw new RouterError(NO_AT_PORT);
  const result = recordOf(await glinetRpcCall(s.base, s.password, 'modem', 'send_at_command', { bus, port: atPort, command }, AT_LIMIT_MS));
  return result.response === undefined || result.response === null ? '' : String(result.response);
}

type AtFix = { kind: 'fix'; fix: GpsFix } | { kind: 'acquiring' } | { kind: 'off' } | { kind: 'none' };

const cmeError = (text: string): number | null => {
  const m = /\+CME ERROR:\s*(\d+)/i.exec(text);
  return m ? Number(m[1]) : null;
};

/** What an `AT+QGPSLOC=2` answer says. */
export function parseQgpsloc(response: string): AtFix {
  const cme = cmeError(response);
  if (cme === 516) return { kind: 'acquiring' };
  if (cme === 505) return { kind: 'off' };
  const line = response.split(/\r?\n/).find((l) => l.includes('QGPSLOC:'));
  if (!line) return { kind: 'none' };
  const fields = line.slice(line.indexOf('QGPSLOC:') + 'QGPSLOC:'.length).split(',').map((f) => f.trim());
  const lat = numberOf(fields[1]);
  const lon = numberOf(fields[2]);
  const hdop = numberOf(fields[3]);
  if (lat === undefined || lon === undefined || Math.abs(lat) > 90 || Math.abs(lon) > 180 || (lat === 0 && lon === 0)) {
    return { kind: 'none' };
  }
  const fix: GpsFix = { lat, lon };
  if (hdop !== undefined && hdop > 0) fix.acc = Math.round(hdop * 5 * 1e6) / 1e6;
  return { kind: 'fix', fix };
}

/** Satellites in view: per talker, the largest in-view count of its GSV sentences, summed. */
export function countGsvSatellites(response: string): number {
  const best = new Map<string, number>();
  for (const m of response.matchAll(/\$([A-Z]{2})GSV,([^*\r\n]*)/g)) {
    const fields = m[2].split(',');
    const inView = numberOf(fields[2]);
    if (inView === undefined) continue;
    best.set(m[1], Math.max(best.get(m[1]) ?? 0, inView));
  }
  let sum = 0;
  for (const n of best.values()) sum += n;
  return sum;
}

const GPS_ACQUIRING =
  "Router reachable — the modem's GPS is on but still acquiring a fix. If this persists, check the GPS antenna.";
const GPS_OFF = "The router's modem has GPS switched off — use “Enable GPS” to turn it on (it stays on across reboots).";
const GPS_UNREADABLE = 'Router reachable, but the GPS response could not be read.';

async function readGps(s: GlinetSession): Promise<GpsFix> {
  const at = parseQgpsloc(await sendAt(s, 'AT+QGPSLOC=2'));
  if (at.kind === 'fix') return at.fix;
  if (at.kind === 'acquiring') throw new RouterError(GPS_ACQUIRING);
  if (at.kind === 'off') throw new RouterError(GPS_OFF, { gnssOff: true });
  throw new RouterError(GPS_UNREADABLE);
}

async function readGpsHealth(s: GlinetSession): Promise<GpsHealth> {
  const power = /QGPS:\s*(\d+)/.exec(await sendAt(s, 'AT+QGPS?'));
  if (power && Number(power[1]) === 0) return { state: 'off' };
  const at = parseQgpsloc(await sendAt(s, 'AT+QGPSLOC=2'));
  if (at.kind === 'fix') return { state: 'fix', fix: at.fix };
  if (at.kind === 'off') return { state: 'off' };
  const sats = countGsvSatellites(await sendAt(s, 'AT+QGPSGNMEA="GSV"'));
  return sats > 0 ? { state: 'acquiring', sats } : { state: 'no-signal', sats: 0 };
}

async function enableGps(s: GlinetSession): Promise<void> {
  for (const command of ['AT+QGPSCFG="autogps",1', 'AT+QGPS=1']) {
    const cme = cmeError(await sendAt(s, command));
    if (cme !== null && cme !== 504) throw new RouterError(`The router's modem refused the GPS enable command (CME error ${cme}).`);
  }
}

// ---- Answers ------------------------------------------------------------------------------

const MODE_NAMES: Record<number, string> = { 2: '2G', 3: '3G', 4: 'LTE', 41: 'LTE+', 5: 'NR5G' };
const SIM_STATES = ['ok', 'unregistered', 'locked'] as const;

function modemFrom(result: unknown, bus: string | undefined): ModemStatus {
  const modems = listOf(recordOf(result).modems).filter(isRecord);
  const m = modems.find((x) => bus !== undefined && x.bus === bus) ?? modems[0];
  if (!m) throw new RouterError('Router reachable, but no modem status was returned.');
  const sim = isRecord(m.simcard) ? m.simcard : null;
  const simStatus = sim ? numberOf(sim.status) : undefined;
  const signal = recordOf(sim?.signal);
  const modeNumber = numberOf(signal.mode);
  const network = recordOf(m.network);
  const status = numberOf(network.status);
  return present({
    sim: !sim ? 'missing' : simStatus !== undefined && simStatus >= 0 && simStatus <= 2 ? SIM_STATES[simStatus] : 'unknown',
    carrier: textOf(sim?.carrier),
    mode: modeNumber === undefined ? undefined : (MODE_NAMES[modeNumber] ?? String(modeNumber)),
    rssi: numberOf(signal.rssi),
    rsrp: numberOf(signal.rsrp),
    rsrq: numberOf(signal.rsrq),
    sinr: numberOf(signal.sinr),
    connected: status === undefined ? undefined : status === 0,
    ip: textOf(recordOf(network.ipv4).ip),
    txBytes: numberOf(network.tx),
    rxBytes: numberOf(network.rx),
  }) as ModemStatus;
}

const AUTHS = ['NONE', 'PAP', 'CHAP', 'PAP/CHAP'] as const;

function apnFrom(result: unknown): ApnSettings {
  const r = recordOf(result);
  const auth = typeof r.auth === 'string' ? r.auth.toUpperCase() : '';
  return present({
    apn: textOf(r.apn),
    protocol: textOf(r.protocol),
    auth: (AUTHS as readonly string[]).includes(auth) ? (auth as ApnSettings['auth']) : undefined,
    username: textOf(r.username),
    password: textOf(r.password),
    service: textOf(r.service),
    dialNumber: textOf(r.dial_number),
    ttl: typeof r.ttl === 'number' || typeof r.ttl === 'string' ? r.ttl : undefined,
    pinCode: textOf(r.pin_code),
  }) as ApnSettings;
}

const APN_FIELDS: [keyof ApnSettings, string][] = [
  ['apn', 'apn'],
  ['protocol', 'protocol'],
  ['auth', 'auth'],
  ['username', 'username'],
  ['password', 'password'],
  ['service', 'service'],
  ['dialNumber', 'dial_number'],
  ['ttl', 'ttl'],
  ['pinCode', 'pin_code'],
];

function lanEntries(result: unknown): (LanSettings & { name?: string })[] {
  return listOf(recordOf(result).interfaces)
    .filter(isRecord)
    .filter((i) => typeof i.ip === 'string')
    .map((i) =>
      present({
        iface: textOf(i.name),
        ip: i.ip as string,
        netmask: typeof i.netmask === 'string' ? i.netmask : '',
        dhcpStart: typeof i.start === 'number' || typeof i.start === 'string' ? i.start : undefined,
        dhcpEnd: typeof i.end === 'number' || typeof i.end === 'string' ? i.end : undefined,
      }),
    );
}

function wifiFrom(result: unknown): WifiRadio[] {
  return listOf(recordOf(result).res)
    .filter(isRecord)
    .filter((r) => typeof r.device === 'string')
    .map((r) =>
      present({
        device: r.device as string,
        band: textOf(r.band),
        channel: typeof r.channel === 'number' || typeof r.channel === 'string' ? r.channel : undefined,
        channels: Array.isArray(r.channels) ? r.channels.map(numberOf).filter((n): n is number => n !== undefined) : undefined,
        txpower: typeof r.txpower === 'number' || typeof r.txpower === 'string' ? r.txpower : undefined,
        encryptions: Array.isArray(r.encryptions) ? r.encryptions.filter((e): e is string => typeof e === 'string') : undefined,
        networks: listOf(r.ifaces)
          .filter(isRecord)
          .filter((n) => typeof n.name === 'string')
          .map(
            (n) =>
              present({
                iface: n.name as string,
                ssid: textOf(n.ssid),
                key: textOf(n.key),
                encryption: textOf(n.encryption),
                enabled: n.enabled !== false,
                guest: n.guest === true,
                hidden: n.hidden === true,
              }) as WifiNetwork,
          ),
      }) as WifiRadio,
    );
}

const LINKS: ClientLink[] = ['2g', '5g', 'wired', 'guest2g', 'guest5g'];

function clientsFrom(result: unknown): RouterClient[] {
  return listOf(recordOf(result).clients)
    .filter(isRecord)
    .filter((c) => typeof c.mac === 'string' && c.mac !== '')
    .map((c) => {
      const type = numberOf(c.type);
      const txTotal = numberOf(c.total_tx);
      const rxTotal = numberOf(c.total_rx);
      const txInit = numberOf(c.total_tx_init);
      const rxInit = numberOf(c.total_rx_init);
      const session = (total?: number, init?: number) =>
        total !== undefined && init !== undefined && total - init >= 0 ? total - init : undefined;
      const onlineAt = numberOf(c.online_time);
      return present({
        mac: (c.mac as string).toLowerCase(),
        ip: textOf(c.ip),
        name: textOf(c.name),
        online: c.online !== false,
        link: type !== undefined && LINKS[type] ? LINKS[type] : 'unknown',
        blocked: c.blocked === true,
        txTotal,
        rxTotal,
        txSession: session(txTotal, txInit),
        rxSession: session(rxTotal, rxInit),
        since: onlineAt !== undefined && onlineAt > 0 ? onlineAt * 1000 : undefined,
      }) as RouterClient;
    });
}

/** Versions split at ".", "-" and "_", compared part by part as integers (missing parts 0). */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.split(/[.\-_]/).map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

const PROGRESS: Record<number, string> = {
  1: 'downloading',
  2: 'download-failed',
  3: 'downloaded',
  4: 'verified',
  5: 'verify-failed',
  6: 'upgrading',
  7: 'upgrade-failed',
  9: 'untrusted',
};

const UPLINK_STATES = ['idle', 'connecting', 'connected', 'failed'] as const;

/** A port-forward rule as the router takes it. */
export function portForwardBody(rule: PortForward): Record<string, unknown> {
  const body: Record<string, unknown> = {
    src: 'wan',
    dest: 'lan',
    dest_ip: rule.destIp,
    dest_port: rule.destPort || rule.srcPort || '',
    src_dport: rule.srcPort || rule.destPort || '',
    enabled: rule.enabled !== false,
  };
  if (rule.name) body.name = rule.name;
  if (rule.proto) body.proto = rule.proto;
  return body;
}

const portText = (v: unknown): string | undefined => (typeof v === 'number' ? String(v) : textOf(v));

// ---- The driver ---------------------------------------------------------------------------

const call = (s: GlinetSession, module: string, method: string, args: Record<string, unknown> = {}, timeoutMs?: number) =>
  glinetRpcCall(s.base, s.password, module, method, args, timeoutMs);

export const glinetOperations: RouterOperations<GlinetSession> = {
  async login(record: RouterRecordFields, credential: RouterCredential) {
    const base = glinetBaseUrl(record.netHost, record.netPort);
    const password = credential.password ?? '';
    await sessionFor(base, password);
    return { base, password };
  },
  async probe(s) {
    const r = recordOf(await call(s, 'system', 'get_info'));
    const board = recordOf(r.board_info);
    const model = textOf(board.hostname) ?? (typeof r.model === 'string' && r.model !== '' ? r.model.toUpperCase() : undefined);
    const firmware = textOf(r.firmware_version);
    const mac = textOf(r.mac);
    if (!model && !firmware && !mac) throw new RouterError('Router responded, but its model/firmware could not be read.');
    return present({ model, firmware, mac });
  },
  readGps,
  readGpsHealth,
  async readModem(s) {
    const result = await call(s, 'modem', 'get_status');
    return modemFrom(result, glinetSessions.get(s.base)?.bus);
  },
  async readWan(s): Promise<WanStatus> {
    const [cable, modem, repeater] = await Promise.all(
      ['cable', 'modem', 'repeater'].map((m) => call(s, m, 'get_status').then(recordOf, () => null)),
    );
    if (cable && numberOf(cable.mode) === 0 && numberOf(cable.status) === 1) {
      return present({ wan: 'wired', up: true, ip: textOf(recordOf(cable.ipv4).ip) }) as WanStatus;
    }
    if (repeater && numberOf(repeater.state) === 2) {
      return present({ wan: 'repeater', up: true, ip: textOf(recordOf(repeater.ipv4).ip) }) as WanStatus;
    }
    if (modem) {
      const connected = listOf(modem.modems)
        .filter(isRecord)
        .find((m) => numberOf(recordOf(m.network).status) === 0);
      if (connected) return present({ wan: 'lte', up: true, ip: textOf(recordOf(recordOf(connected.network).ipv4).ip) }) as WanStatus;
    }
    return { wan: 'none', up: false };
  },
  async readApn(s) {
    const { bus } = await modemPorts(s);
    try {
      return apnFrom(await call(s, 'modem', 'get_config', { bus }));
    } catch (e) {
      throw new RouterError('Router reachable, but its APN configuration could not be read.', { cause: e });
    }
  },
  async writeApn(s, apn) {
    const { bus } = await modemPorts(s);
    const config: Record<string, unknown> = {};
    for (const [from, to] of APN_FIELDS) if (apn[from] !== undefined) config[to] = apn[from];
    await call(s, 'modem', 'set_connect', { bus, config }, WRITE_LIMIT_MS);
  },
  async autoConnectModem(s) {
    const { bus } = await modemPorts(s);
    await call(s, 'modem', 'set_auto_connect', { bus }, WRITE_LIMIT_MS);
  },
  async rebootModem(s) {
    const { bus } = await modemPorts(s);
    await call(s, 'modem', 'reboot_modem', { bus }, WRITE_LIMIT_MS);
  },
  async readLan(s) {
    const lan = lanEntries(await call(s, 'lan', 'get_config_list')).find((i) => i.iface === 'lan' && i.netmask !== '');
    if (!lan) throw new RouterError('Router reachable, but its LAN configuration could not be read.');
    const { iface: _iface, ...settings } = lan;
    return settings;
  },
  async readLanList(s) {
    return lanEntries(await call(s, 'lan', 'get_config_list'));
  },
  async writeLan(s, lan) {
    const args: Record<string, unknown> = { interface: 'lan', ip: lan.ip, netmask: lan.netmask };
    if (lan.dhcpStart !== undefined) args.start = lan.dhcpStart;
    if (lan.dhcpEnd !== undefined) args.end = lan.dhcpEnd;
    try {
      await call(s, 'lan', 'set_config', args, WRITE_LIMIT_MS);
    } finally {
      dropSession(s.base);
    }
  },
  async readWifi(s) {
    return wifiFrom(await call(s, 'wifi', 'get_config'));
  },
  async writeWifi(s, change) {
    const args: Record<string, unknown> = {};
    if (change.iface) {
      args.iface_name = change.iface;
      for (const k of ['ssid', 'key', 'encryption', 'enabled', 'hidden'] as const) if (change[k] !== undefined) args[k] = change[k];
    }
    if (change.device) {
      args.device = change.device;
      for (const k of ['channel', 'txpower'] as const) if (change[k] !== undefined) args[k] = change[k];
    }
    if (Object.keys(args).length === 0) return;
    await call(s, 'wifi', 'set_config', args, WRITE_LIMIT_MS);
  },
  async readNetMode(s) {
    return textOf(recordOf(await call(s, 'netmode', 'get_mode')).mode) ?? 'unknown';
  },
  async readReservations(s) {
    return listOf(recordOf(await call(s, 'lan', 'get_static_bind_list')).static_bind_list)
      .filter(isRecord)
      .filter((b) => typeof b.mac === 'string' && typeof b.ip === 'string')
      .map((b) => present({ mac: b.mac as string, ip: b.ip as string, name: textOf(b.name) }));
  },
  async addReservation(s, r) {
    const args: Record<string, unknown> = { mac: r.mac.toLowerCase(), ip: r.ip };
    if (r.name) args.name = r.name;
    await call(s, 'lan', 'add_static_bind', args);
  },
  async removeReservation(s, mac) {
    await call(s, 'lan', 'remove_static_bind', { mac: mac.toLowerCase() });
  },
  async scanUplinks(s) {
    const scan = async () =>
      listOf(recordOf(await call(s, 'repeater', 'scan', { all_band: true }, 25_000)).res)
        .filter(isRecord)
        .filter((e) => typeof e.ssid === 'string' && e.ssid !== '')
        .map((e) => {
          const enc = recordOf(e.encryption);
          const band = e.band === '2g' || e.band === '5g' ? e.band : '';
          return present({
            ssid: e.ssid as string,
            bssid: textOf(e.bssid),
            band,
            signal: numberOf(e.signal),
            channel: numberOf(e.channel),
            secured: enc.enabled === true,
            encryption: textOf(enc.description),
            saved: e.saved === true,
          }) as UplinkScanEntry;
        });
    const first = await scan();
    if (first.length > 0) return first;
    // A radio that has just woken often answers its first scan empty.
    await new Promise<void>((resolve) => routersEnvironment().common.clock.setTimeout(resolve, 2500));
    return scan();
  },
  async readUplink(s) {
    const r = recordOf(await call(s, 'repeater', 'get_status'));
    const state = numberOf(r.state);
    return present({
      state: state !== undefined && UPLINK_STATES[state] ? UPLINK_STATES[state] : 'idle',
      ssid: textOf(r.ssid),
      band: textOf(r.band),
      signal: numberOf(r.signal),
      channel: numberOf(r.channel),
      ip: textOf(recordOf(r.ipv4).ip),
      gateway: textOf(recordOf(r.ipv4).gateway),
    });
  },
  async joinUplink(s, join) {
    const args: Record<string, unknown> = { ssid: join.ssid, remember: join.remember !== false };
    if (join.key) args.key = join.key;
    if (join.bssid) args.bssid = join.bssid;
    await call(s, 'repeater', 'connect', args, 30_000);
  },
  async disconnectUplink(s) {
    await call(s, 'repeater', 'disconnect', {}, WRITE_LIMIT_MS);
  },
  async readSavedUplinks(s) {
    const r = recordOf(await call(s, 'repeater', 'get_saved_ap_list'));
    const list = listOf(r.res ?? r.list ?? r.aps);
    const ssids = new Set(list.filter(isRecord).map((e) => e.ssid).filter((x): x is string => typeof x === 'string' && x !== ''));
    return [...ssids].map((ssid) => ({ ssid }));
  },
  async forgetUplink(s, ssid) {
    await call(s, 'repeater', 'remove_saved_ap', { ssid });
  },
  async readUplinkPolicy(s) {
    const r = recordOf(await call(s, 'repeater', 'get_config'));
    return { lockBand: r.lock_band === '2g' || r.lock_band === '5g' ? r.lock_band : '', auto: r.auto !== false };
  },
  async writeUplinkPolicy(s, policy) {
    const args: Record<string, unknown> = { auto: policy.auto };
    if (policy.lockBand !== undefined) args.lock_band = policy.lockBand;
    await call(s, 'repeater', 'set_config', args, WRITE_LIMIT_MS);
  },
  async readClients(s) {
    return clientsFrom(await call(s, 'clients', 'get_list'));
  },
  async blockClient(s, mac, blocked) {
    await call(s, 'clients', 'block_client', { mac: mac.toLowerCase(), block: blocked });
  },
  async setAdminPassword(s, current, next) {
    try {
      await call(s, 'system', 'set_password', { username: 'root', old_password: current, new_password: next }, WRITE_LIMIT_MS);
    } finally {
      dropSession(s.base);
    }
  },
  async checkFirmware(s) {
    const r = recordOf(await call(s, 'upgrade', 'check_firmware_online', {}, 30_000));
    const current = textOf(r.current_version);
    const notKeep = textOf(recordOf(recordOf(r.upgrade_control).not_keep_config).version);
    return present({
      current,
      available: textOf(r.version_new),
      notes: textOf(r.release_note),
      keepsConfig: !(notKeep !== undefined && current !== undefined && compareVersions(current, notKeep) < 0),
    });
  },
  async upgradeFirmware(s, keepSettings) {
    await call(s, 'upgrade', 'upgrade_online', { keep_config: keepSettings, keep_package: keepSettings }, 30_000);
  },
  async firmwareProgress(s): Promise<FirmwareProgress> {
    const r = recordOf(await call(s, 'upgrade', 'get_online_upgrade_status'));
    const status = numberOf(r.status);
    return present({
      status: status !== undefined && PROGRESS[status] ? PROGRESS[status] : 'unknown',
      message: textOf(r.status_msg),
      percent: numberOf(r.percent),
    });
  },
  async ping(s, address) {
    const r = recordOf(await call(s, 'diag', 'ping', { addr: address }, 30_000));
    return r.ping_result === undefined || r.ping_result === null ? '' : String(r.ping_result);
  },
  async readPortForwards(s) {
    return listOf(recordOf(await call(s, 'firewall', 'get_port_forward_list')).res)
      .filter(isRecord)
      .filter((r) => typeof r.dest_ip === 'string')
      .map(
        (r) =>
          present({
            id: portText(r.id),
            name: textOf(r.name),
            proto: textOf(r.proto),
            srcPort: portText(r.src_dport),
            destIp: r.dest_ip as string,
            destPort: portText(r.dest_port),
            enabled: r.enabled !== false,
          }) as PortForward,
      );
  },
  async addPortForward(s, rule) {
    await call(s, 'firewall', 'add_port_forward', portForwardBody(rule));
  },
  async removePortForward(s, id) {
    await call(s, 'firewall', 'remove_port_forward', { id });
  },
  async reboot(s) {
    try {
      await call(s, 'system', 'reboot');
    } finally {
      dropSession(s.base);
    }
  },
};

// ---- GPS source helpers -----------------------------------------------------------------

async function sourceSession(source: GpsSourceFields, credential: RouterCredential): Promise<GlinetSession> {
  return glinetOperations.login({ netHost: source.gpsHost as string, netPort: source.gpsPort as number }, credential);
}

/** One fix from a GL.iNet GPS source (`gnssOff` / `glinet4xUnavailable` mark the failures callers act on). */
export async function readGlinetGps(source: GpsSourceFields, credential: RouterCredential): Promise<GpsFix> {
  return readGps(await sourceSession(source, credential));
}

/** Switches the modem's GNSS on, now and at every boot (504: already running). */
export async function enableModemGps(source: GpsSourceFields, credential: RouterCredential): Promise<void> {
  return enableGps(await sourceSession(source, credential));
}

/**
 * One fix from a GL.iNet GPS source of either firmware: the 4.x modem read, and on a router
 * without the 4.x endpoint the 3.x read (a form login for a token, then the GPS read with it).
 */
export async function readGlinetSourceGps(source: GpsSourceFields, credential: RouterCredential): Promise<GpsFix> {
  try {
    return await readGlinetGps(source, credential);
  } catch (e) {
    if (!isGlinet4xUnavailable(e)) throw e;
  }
  const base = gpsSourceBase(source.gpsHost, source.gpsPort, 80);
  let token = '';
  try {
    const login = await gpsSourceJson(`${base}/api/router/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `pwd=${encodeURIComponent(credential.password ?? '')}`,
    });
    const t = (login as { token?: unknown } | null)?.token;
    if (typeof t === 'string') token = t;
  } catch {
    // Without a token the read is still tried: some firmware answers it unauthenticated.
  }
  const body = await gpsSourceJson(`${base}/api/router/gps/get${token ? `?token=${encodeURIComponent(token)}` : ''}`);
  const fix = glinetLegacyFixOf(body);
  if (!fix) throw new Error('Router reachable, but no GPS fix reported — check that this model has GPS and that its antenna is connected.');
  return fix;
}
