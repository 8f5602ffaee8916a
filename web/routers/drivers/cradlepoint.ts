// Cradlepoint (NCOS) routers over their local status API with Basic authentication. No
// session is kept on the router: every request carries the sign-in, and `login` proves it
// with one read. A Cradlepoint GPS source is read the same way, one request per poll.

import type { Fix } from '../../core/store/vehicleLocation';
import { gpsSourceBase, gpsSourceBasicAuth, gpsSourceJson, type GpsSourceFields } from './gpsSource';
import { cradlepointFixOf } from './routerGps';
import { baseUrl, isRecord, jsonOf, lanRequest, numberOf, present, recordOf, requireLan, textOf } from './lan';
import { RouterError, type ModemStatus, type RouterCredential, type RouterOperations, type SimState, type WanKind, type WanStatus } from './types';

export interface CradlepointSession {
  base: string;
  auth: string;
}

export function cradlepointBaseUrl(host: unknown, port?: unknown): string {
  return baseUrl(host, port, 80, (p) => (p === 443 ? 'https' : 'http'));
}

function base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

async function read(s: CradlepointSession, path: string): Promise<unknown> {
  const answer = await lanRequest(`${s.base}${path}`, { headers: { Authorization: s.auth } });
  if (answer.status === 401) throw new RouterError('The router rejected the sign-in — check the admin password.');
  const body = await jsonOf(answer);
  if (!isRecord(body)) throw new RouterError('The router did not answer with JSON.');
  if (body.success === false) {
    const why = textOf(body.reason) ?? textOf(body.data) ?? 'The router refused the request.';
    throw new RouterError(why);
  }
  if (body.success !== true && !('data' in body)) throw new RouterError('Unexpected response from the router.');
  return 'data' in body ? body.data : body;
}

interface Device {
  name: string;
  entry: Record<string, unknown>;
  connected: boolean;
}

function devices(answer: unknown): Device[] {
  return Object.entries(recordOf(answer))
    .filter(([, v]) => isRecord(v))
    .map(([name, v]) => {
      const entry = v as Record<string, unknown>;
      const state = recordOf(entry.status).connection_state;
      return { name, entry, connected: typeof state === 'string' && state.toLowerCase() === 'connected' };
    });
}

const ipOf = (d: Device) => textOf(recordOf(recordOf(d.entry.status).ipinfo).ip_address);

const SIM_WORDS: Record<string, SimState> = {
  ready: 'ok',
  ok: 'ok',
  'sim absent': 'missing',
  absent: 'missing',
  missing: 'missing',
  nosim: 'missing',
  locked: 'locked',
  'pin locked': 'locked',
  'sim locked': 'locked',
};

const MODEM_KEYS = ['CARRID', 'RSRP', 'HOMECARRID', 'MDN'];

export const cradlepointOperations: RouterOperations<CradlepointSession> = {
  async login(record, credential) {
    requireLan();
    const base = cradlepointBaseUrl(record.netHost, record.netPort);
    const session = { base, auth: `Basic ${base64(`${credential.username || 'admin'}:${credential.password ?? ''}`)}` };
    await read(session, '/api/status/product_info');
    return session;
  },
  async probe(s) {
    const product = await read(s, '/api/status/product_info');
    let firmware: string | undefined;
    try {
      const fw = await read(s, '/api/status/fw_info');
      if (typeof fw === 'string') firmware = fw;
      else {
        const f = recordOf(fw);
        const parts = [f.major_version, f.minor_version, f.patch_version].map((p) => numberOf(p));
        if (parts.every((p) => p !== undefined)) firmware = parts.join('.');
      }
    } catch {
      // The firmware is only a detail of the probe.
    }
    const p = recordOf(product);
    return present({
      model: typeof product === 'string' ? product : textOf(p.product_name),
      firmware,
      mac: textOf(p.mac0),
    });
  },
  async readWan(s): Promise<WanStatus> {
    const all = devices(await read(s, '/api/status/wan/devices'));
    if (all.length === 0) throw new RouterError('Router reachable, but no WAN status was returned.');
    const up = all.find((d) => d.connected);
    if (!up) return { wan: 'none', up: false };
    const wan: WanKind = up.name.startsWith('mdm') ? 'lte' : up.name.startsWith('wwan') ? 'repeater' : 'wired';
    return present({ wan, up: true, ip: ipOf(up) }) as WanStatus;
  },
  async readModem(s): Promise<ModemStatus> {
    const modems = devices(await read(s, '/api/status/wan/devices')).filter((d) => {
      const diag = d.entry.diagnostics;
      return isRecord(diag) && MODEM_KEYS.some((k) => k in diag);
    });
    const m = modems.find((d) => d.connected) ?? modems[0];
    if (!m) throw new RouterError('This Cradlepoint reports no cellular modem.');
    const d = m.entry.diagnostics as Record<string, unknown>;
    const simWord = String(d.PIN_STATUS ?? d.SIM ?? d.SIM_STATUS ?? '').toLowerCase();
    const stats = recordOf(m.entry.stats);
    return present({
      sim: SIM_WORDS[simWord] ?? 'unknown',
      carrier: textOf(d.CARRID) ?? textOf(d.HOMECARRID),
      mode: textOf(d.SERDIS) ?? textOf(d.MODEMSYSMODE) ?? textOf(d.SRVC_TYPE),
      rssi: numberOf(d.DBM) ?? numberOf(d.RSSI),
      rsrp: numberOf(d.RSRP),
      rsrq: numberOf(d.RSRQ),
      sinr: numberOf(d.SINR),
      connected: m.connected ? true : undefined,
      ip: ipOf(m),
      txBytes: numberOf(stats.out),
      rxBytes: numberOf(stats.in),
    }) as ModemStatus;
  },
  async readGps(s) {
    const fix = cradlepointFixOf(await read(s, '/api/status/gps'));
    if (!fix) {
      throw new RouterError(
        'Router reachable, but no GPS fix reported — check the antenna and that GPS is enabled in NCOS (System → Administration → GPS).',
      );
    }
    return fix;
  },
};

/** One fix from a Cradlepoint GPS source at `/api/status/gps`. */
export async function readCradlepointSourceGps(source: GpsSourceFields, credential: RouterCredential): Promise<Fix> {
  const base = gpsSourceBase(source.gpsHost, source.gpsPort, 80);
  const fix = cradlepointFixOf(await gpsSourceJson(`${base}/api/status/gps`, { headers: gpsSourceBasicAuth(credential) }));
  if (!fix) throw new Error('Router reachable, but no GPS fix reported — check the antenna and that GPS is enabled in NCOS.');
  return fix;
}
