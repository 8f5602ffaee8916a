// A small working stand-in for a GL.iNet 4.x router's JSON-RPC endpoint (POST /rpc): the
// challenge with alg 1, 5 or 6 and an optional hash method, a sign-in checked against the
// crypt string `openssl passwd` makes of the admin password (an implementation of its
// own, so the page's crypt is checked against something it did not write), sessions that
// can be expired, the modules the page calls, first-time set-up, scripted answers to the
// modem's AT commands, and a 3.x router that has no /rpc at all (404).

import { createHash, randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';

import { jsonReply, type FakeHttpHandler, type FakeHttpReply, type FakeHttpRequest } from '../routerHttp';

export interface FakeGlinetOptions {
  /** The admin (root) password; default "router-pw". */
  password?: string;
  alg?: 1 | 5 | 6;
  /** Default: a fixed salt per alg. */
  salt?: string;
  /** Sent as `hash-method`; absent means MD5. */
  hashMethod?: string;
  /** False: a new router that still needs its first-time set-up (and has no password). */
  initialized?: boolean;
  model?: string;
  hostname?: string;
  firmware?: string;
  mac?: string;
  /** A 3.x router: every /rpc request answers 404. */
  legacy3x?: boolean;
  /** The modem's status entry (`modem get_status`); null: no modem at all. */
  modem?: Record<string, unknown> | null;
  /** AT command → the modem's answer text. */
  at?: Record<string, string>;
  wifi?: Record<string, unknown>[];
  /** The router's extra state for the settings panel: LAN, clients, uplink, firmware, ping. */
  panel?: Partial<FakeGlinetPanelState>;
}

/** What the settings panel reads and changes, in the router's own forms. */
export interface FakeGlinetPanelState {
  lan: Record<string, unknown>[];
  netmode: string;
  staticBinds: Record<string, unknown>[];
  portForwards: Record<string, unknown>[];
  clients: Record<string, unknown>[];
  uplinkStatus: Record<string, unknown>;
  scan: Record<string, unknown>[];
  savedAps: { ssid: string }[];
  uplinkConfig: Record<string, unknown>;
  firmware: Record<string, unknown>;
  upgradeStatus: Record<string, unknown>;
  /** Address → the ping output the router prints. */
  ping: Record<string, string>;
  reboots: number;
  modemReboots: number;
}

function defaultPanel(): FakeGlinetPanelState {
  return {
    lan: [{ name: 'lan', ip: '192.168.8.1', netmask: '255.255.255.0', start: '100', end: '249' }],
    netmode: 'router',
    staticBinds: [],
    portForwards: [],
    clients: [],
    uplinkStatus: { state: 0 },
    scan: [],
    savedAps: [],
    uplinkConfig: { lock_band: '', auto: true },
    firmware: { current_version: '4.5.16' },
    upgradeStatus: { status: 0 },
    ping: {},
    reboots: 0,
    modemReboots: 0,
  };
}

export interface RecordedCall {
  sid: string;
  module: string;
  method: string;
  args: Record<string, unknown>;
}

export interface FakeGlinet {
  handle: FakeHttpHandler;
  readonly state: {
    password: string;
    initialized: boolean;
    sessions: Set<string>;
    challenges: number;
    logins: number;
    failedLogins: number;
    calls: RecordedCall[];
    initArgs: Record<string, unknown> | null;
    wifi: Record<string, unknown>[];
    at: Record<string, string>;
    modem: Record<string, unknown> | null;
    panel: FakeGlinetPanelState;
  };
  /** Ends every session: the next call in one is answered with the access-denied code. */
  expireSessions(): void;
  /** Calls of module/method, in order. */
  callsTo(module: string, method: string): RecordedCall[];
}

const DEFAULT_SALTS = { 1: 'Xc9pQ2aB', 5: 'fakesaltfivexy', 6: 'fakesaltsixabcde' } as const;

/** The crypt string `openssl passwd` gives for the scheme and salt. */
export function opensslCrypt(alg: 1 | 5 | 6, salt: string, password: string): string {
  return execFileSync('openssl', ['passwd', `-${alg}`, '-salt', salt, password], { encoding: 'utf8' }).trim();
}

export const DEFAULT_MODEM_STATUS = {
  bus: '1-1.2',
  simcard: { status: 0, carrier: 'Harbour Mobile', signal: { mode: 4, rssi: -65, rsrp: -95, rsrq: -11, sinr: 12 } },
  network: { status: 0, ipv4: { ip: '10.64.1.2' }, tx: 1_048_576, rx: 3_145_728 },
};

export const DEFAULT_AT: Record<string, string> = {
  'AT+QGPS?': '+QGPS: 1\r\n\r\nOK',
  'AT+QGPSLOC=2': '+QGPSLOC: 123519.0,47.60620,-122.33210,1.2,12.0,3,0.0,0.0,0.0,161226,09\r\n\r\nOK',
  'AT+QGPSGNMEA="GSV"': '+QGPSGNMEA: $GPGSV,2,1,07,01,40,083,46*7B\r\n+QGPSGNMEA: $GPGSV,2,2,07,02,17,308,41*78\r\n\r\nOK',
  'AT+QGPSCFG="autogps",1': 'OK',
  'AT+QGPS=1': 'OK',
};

const rpcError = (code: number, message: string) => jsonReply(200, { jsonrpc: '2.0', id: 0, error: { code, message } });
const rpcResult = (result: unknown) => jsonReply(200, { jsonrpc: '2.0', id: 0, result });

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export function createFakeGlinet(opts: FakeGlinetOptions = {}): FakeGlinet {
  const alg = opts.alg ?? 1;
  const salt = opts.salt ?? DEFAULT_SALTS[alg];
  const state: FakeGlinet['state'] = {
    password: opts.initialized === false ? '' : (opts.password ?? 'router-pw'),
    initialized: opts.initialized !== false,
    sessions: new Set(),
    challenges: 0,
    logins: 0,
    failedLogins: 0,
    calls: [],
    initArgs: null,
    wifi: structuredClone(opts.wifi) ?? [
      {
        device: 'radio0',
        band: '2g',
        channel: 6,
        ifaces: [
          { name: 'wlan0', ssid: 'GL-X3000-abc', key: 'goodlife', enabled: true, guest: false },
          { name: 'wlan0-guest', ssid: 'GL-Guest', enabled: true, guest: true },
        ],
      },
    ],
    at: { ...DEFAULT_AT, ...(opts.at ?? {}) },
    modem: opts.modem === null ? null : structuredClone({ ...DEFAULT_MODEM_STATUS, ...(opts.modem ?? {}) }),
    panel: { ...defaultPanel(), ...structuredClone(opts.panel ?? {}) },
  };
  let crypt = state.password ? opensslCrypt(alg, salt, state.password) : '';
  const nonces = new Set<string>();

  function expectedHash(nonce: string): string {
    const method = (opts.hashMethod ?? '').toLowerCase();
    const algo = method === 'sha256' ? 'sha256' : method === 'sha512' ? 'sha512' : 'md5';
    return createHash(algo).update(`root:${crypt}:${nonce}`).digest('hex');
  }

  function call(module: string, method: string, args: Record<string, unknown>): FakeHttpReply {
    const modem = state.modem;
    const panel = state.panel;
    switch (`${module}.${method}`) {
      case 'system.get_info':
        return rpcResult({
          model: opts.model ?? 'x3000',
          board_info: { hostname: opts.hostname ?? 'GL-X3000' },
          firmware_version: opts.firmware ?? '4.5.16',
          mac: opts.mac ?? '94:83:C4:12:34:56',
        });
      case 'modem.get_info':
        return rpcResult({ modems: modem ? [{ bus: modem.bus, type: 0, at_port: '/dev/ttyUSB2' }] : [] });
      case 'modem.get_status':
        return rpcResult({ modems: modem ? [modem] : [] });
      case 'modem.send_at_command': {
        const command = String(args.command ?? '');
        const response = state.at[command];
        return response === undefined ? rpcResult({ response: 'ERROR' }) : rpcResult({ response });
      }
      case 'modem.get_config':
        return rpcResult({ apn: 'harbour.net', protocol: 'ipv4v6', auth: 'none' });
      case 'modem.set_connect':
        return rpcResult({});
      case 'cable.get_status':
        return rpcResult({ mode: 0, status: 0 });
      case 'wifi.get_config':
        return rpcResult({ res: state.wifi });
      case 'wifi.set_config': {
        for (const radio of state.wifi) {
          for (const iface of (radio.ifaces as Record<string, unknown>[]) ?? []) {
            if (iface.name !== args.iface_name) continue;
            if (typeof args.ssid === 'string') iface.ssid = args.ssid;
            if (typeof args.key === 'string') iface.key = args.key;
          }
        }
        return rpcResult({});
      }
      case 'system.reboot':
        panel.reboots++;
        return rpcResult({});
      case 'modem.reboot_modem':
        panel.modemReboots++;
        return rpcResult({});
      case 'modem.set_auto_connect':
        return rpcResult({});
      case 'lan.get_config_list':
        return rpcResult({ interfaces: panel.lan });
      case 'lan.set_config': {
        const lan = panel.lan.find((l) => l.name === args.interface);
        if (!lan) return rpcError(-1, 'No such interface');
        for (const [from, to] of [['ip', 'ip'], ['netmask', 'netmask'], ['start', 'start'], ['end', 'end']] as const) {
          if (args[from] !== undefined) lan[to] = args[from];
        }
        return rpcResult({});
      }
      case 'netmode.get_mode':
        return rpcResult({ mode: panel.netmode });
      case 'lan.get_static_bind_list':
        return rpcResult({ static_bind_list: panel.staticBinds });
      case 'lan.add_static_bind':
        panel.staticBinds.push({ mac: args.mac, ip: args.ip, ...(args.name ? { name: args.name } : {}) });
        return rpcResult({});
      case 'lan.remove_static_bind':
        panel.staticBinds = panel.staticBinds.filter((b) => b.mac !== args.mac);
        return rpcResult({});
      case 'firewall.get_port_forward_list':
        return rpcResult({ res: panel.portForwards });
      case 'firewall.add_port_forward':
        panel.portForwards.push({ ...args, id: `pf${panel.portForwards.length + 1}` });
        return rpcResult({});
      case 'firewall.remove_port_forward':
        panel.portForwards = panel.portForwards.filter((f) => f.id !== args.id);
        return rpcResult({});
      case 'clients.get_list':
        return rpcResult({ clients: panel.clients });
      case 'clients.block_client': {
        const client = panel.clients.find((c) => String(c.mac).toLowerCase() === args.mac);
        if (client) client.blocked = args.block === true;
        return rpcResult({});
      }
      case 'repeater.get_status':
        return rpcResult(panel.uplinkStatus);
      case 'repeater.scan':
        return rpcResult({ res: panel.scan });
      case 'repeater.connect': {
        const entry = panel.scan.find((e) => e.ssid === args.ssid);
        const secured = entry ? (entry.encryption as Record<string, unknown> | undefined)?.enabled === true : false;
        const saved = panel.savedAps.some((a) => a.ssid === args.ssid);
        const joined = !!entry && (!secured || saved || (typeof args.key === 'string' && args.key.length >= 8));
        panel.uplinkStatus = joined
          ? { state: 2, ssid: args.ssid, band: entry.band, signal: entry.signal, ipv4: { ip: '10.20.0.15', gateway: '10.20.0.1' } }
          : { state: 3, ssid: args.ssid };
        if (joined && args.remember !== false && !saved) panel.savedAps.push({ ssid: String(args.ssid) });
        return rpcResult({});
      }
      case 'repeater.disconnect':
        panel.uplinkStatus = { state: 0 };
        return rpcResult({});
      case 'repeater.get_saved_ap_list':
        return rpcResult({ res: panel.savedAps });
      case 'repeater.remove_saved_ap':
        panel.savedAps = panel.savedAps.filter((a) => a.ssid !== args.ssid);
        return rpcResult({});
      case 'repeater.get_config':
        return rpcResult(panel.uplinkConfig);
      case 'repeater.set_config':
        panel.uplinkConfig = { ...panel.uplinkConfig, ...args };
        return rpcResult({});
      case 'system.set_password': {
        if (args.old_password !== state.password) return rpcError(-1, 'The old password is wrong.');
        state.password = String(args.new_password ?? '');
        crypt = opensslCrypt(alg, salt, state.password);
        state.sessions.clear();
        return rpcResult({});
      }
      case 'upgrade.check_firmware_online':
        return rpcResult(panel.firmware);
      case 'upgrade.upgrade_online':
        panel.upgradeStatus = { status: 1, percent: 0 };
        return rpcResult({});
      case 'upgrade.get_online_upgrade_status':
        return rpcResult(panel.upgradeStatus);
      case 'diag.ping': {
        const output = panel.ping[String(args.addr)];
        return output === undefined ? rpcError(-1, 'ping: bad address') : rpcResult({ ping_result: output });
      }
      default:
        return rpcError(-32601, 'Method not found');
    }
  }

  async function handle(req: FakeHttpRequest): Promise<FakeHttpReply> {
    if (opts.legacy3x || req.path.split('?')[0] !== '/rpc') return { status: 404, body: 'Not Found' };
    if (req.method !== 'POST') return { status: 405, body: '' };
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(req.body) as Record<string, unknown>;
    } catch {
      return rpcError(-32700, 'Parse error');
    }
    const params = msg.params;
    if (msg.method === 'challenge') {
      if (!state.initialized) return rpcError(-32000, 'Access denied');
      state.challenges++;
      const nonce = randomBytes(16).toString('hex');
      nonces.add(nonce);
      const result: Record<string, unknown> = { alg, salt, nonce };
      if (opts.hashMethod) result['hash-method'] = opts.hashMethod;
      return rpcResult(result);
    }
    if (msg.method === 'login') {
      state.logins++;
      const p = isRecord(params) ? params : {};
      const good = [...nonces].some((n) => p.hash === expectedHash(n));
      if (p.username !== 'root' || !good) {
        state.failedLogins++;
        return rpcError(-32000, 'Access denied');
      }
      nonces.clear();
      const sid = randomBytes(12).toString('hex');
      state.sessions.add(sid);
      return rpcResult({ username: 'root', sid });
    }
    if (msg.method !== 'call' || !Array.isArray(params) || params.length < 3) return rpcError(-32600, 'Invalid request');
    const [sid, module, method, args] = params as [string, string, string, unknown];
    const a = isRecord(args) ? args : {};
    state.calls.push({ sid, module, method, args: a });
    if (module === 'ui' && method === 'check_initialized') {
      return rpcResult({ initialized: state.initialized, model: opts.model ?? 'x3000', firmware_version: opts.firmware ?? '4.5.16' });
    }
    if (module === 'ui' && method === 'init') {
      if (state.initialized) return rpcError(-1, 'Already initialized');
      if (typeof a.password !== 'string' || a.password.length < 5) return rpcError(-1, 'The password is too short.');
      state.initArgs = { ...a };
      state.password = a.password;
      crypt = opensslCrypt(alg, salt, state.password);
      state.initialized = true;
      if (typeof a.ssid === 'string') {
        for (const radio of state.wifi) {
          for (const iface of (radio.ifaces as Record<string, unknown>[]) ?? []) {
            if (iface.guest === true) continue;
            iface.ssid = a.ssid;
            if (typeof a.password_wifi === 'string') iface.key = a.password_wifi;
          }
        }
      }
      return rpcResult({});
    }
    if (!state.sessions.has(sid)) return rpcError(-32000, 'Access denied');
    return call(module, method, a);
  }

  return {
    handle,
    state,
    expireSessions: () => state.sessions.clear(),
    callsTo: (module, method) => state.calls.filter((c) => c.module === module && c.method === method),
  };
}
