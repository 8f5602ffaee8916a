// Peplink Balance and Pepwave MAX routers over their local JSON API: a cookie session from
// `/api/login`, then reads of the status paths. Answers carry `stat` "ok" or "fail"; the
// payload is under `response`. A Peplink GPS source is read without a session: one request
// with Basic authentication per poll.

import type { Fix } from '../../core/store/vehicleLocation';
import { gpsSourceBase, gpsSourceBasicAuth, gpsSourceJson, type GpsSourceFields } from './gpsSource';
import { peplinkFixOf, peplinkRefused } from './routerGps';
import { baseUrl, isRecord, jsonOf, lanRequest, numberOf, present, recordOf, requireLan, textOf } from './lan';
import { RouterError, type ModemStatus, type RouterCredential, type RouterOperations, type SimState, type WanKind, type WanStatus } from './types';

export interface PeplinkSession {
  base: string;
  cookie: string;
}

export function peplinkBaseUrl(host: unknown, port?: unknown): string {
  return baseUrl(host, port, 443, (p) => (p === 80 ? 'http' : 'https'));
}

/** The check every answer passes: its text when it fails, else null. */
function answerProblem(answer: unknown): string | null {
  if (!isRecord(answer)) return 'The router did not answer with JSON.';
  if (answer.stat === 'fail') return typeof answer.message === 'string' && answer.message !== '' ? answer.message : 'The router refused the request.';
  if (answer.stat === 'ok') return null;
  return 'Unexpected response from the router.';
}

async function read(s: PeplinkSession, path: string): Promise<unknown> {
  const headers: Record<string, string> = {};
  if (s.cookie) headers.Cookie = s.cookie;
  const answer = await jsonOf(await lanRequest(`${s.base}${path}`, { headers }));
  const problem = answerProblem(answer);
  if (problem) throw new RouterError(problem);
  const a = answer as Record<string, unknown>;
  return a.response !== undefined ? a.response : a;
}

interface Connection {
  entry: Record<string, unknown>;
  connected: boolean;
}

function connections(status: unknown): Connection[] {
  return Object.entries(recordOf(status))
    .filter(([k, v]) => k !== 'order' && isRecord(v))
    .map(([, v]) => {
      const entry = v as Record<string, unknown>;
      const message = typeof entry.message === 'string' ? entry.message.toLowerCase() : '';
      return { entry, connected: entry.statusLed === 'green' || message.startsWith('connected') };
    });
}

const SIM_WORDS: Record<string, SimState> = {
  'sim card is ready': 'ok',
  ready: 'ok',
  'no sim card detected': 'missing',
  'no sim': 'missing',
  'sim card is locked': 'locked',
  locked: 'locked',
};

export const peplinkOperations: RouterOperations<PeplinkSession> = {
  async login(record, credential) {
    requireLan();
    const base = peplinkBaseUrl(record.netHost, record.netPort);
    const answer = await lanRequest(`${base}/api/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: credential.username || 'admin', password: credential.password ?? '' }),
    });
    const problem = answerProblem(await jsonOf(answer));
    if (problem) throw new RouterError(`Router sign-in failed: ${problem}`);
    const cookie = (answer.getHeader('set-cookie') ?? '').split(';')[0].trim();
    return { base, cookie };
  },
  async probe(s) {
    const r = recordOf(await read(s, '/api/status.system.info'));
    return present({ model: textOf(r.productName) ?? textOf(r.model), firmware: textOf(r.firmwareVersion) ?? textOf(r.firmware), mac: textOf(r.mac) });
  },
  async readWan(s): Promise<WanStatus> {
    const all = connections(await read(s, '/api/status.wan.connection'));
    if (all.length === 0) throw new RouterError('Router reachable, but no WAN status was returned.');
    const up = all.find((c) => c.connected);
    if (!up) return { wan: 'none', up: false };
    const type = typeof up.entry.type === 'string' ? up.entry.type.toLowerCase() : '';
    const wan: WanKind = type.includes('cellular') || type.includes('modem') ? 'lte' : type.includes('wifi') ? 'repeater' : 'wired';
    return present({ wan, up: true, ip: textOf(up.entry.ip) }) as WanStatus;
  },
  async readModem(s): Promise<ModemStatus> {
    const cell = connections(await read(s, '/api/status.wan.connection')).find((c) => isRecord(c.entry.cellular));
    if (!cell) throw new RouterError('This Peplink model reports no cellular modem.');
    const c = cell.entry.cellular as Record<string, unknown>;
    const simWord = String(c.simStatus ?? c.sim ?? '').toLowerCase();
    const signal = isRecord(c.signal) ? c.signal : isRecord(c.signalLevel) ? c.signalLevel : c;
    const value = (k: string) => numberOf(signal[k]) ?? numberOf(c[k]);
    return present({
      sim: SIM_WORDS[simWord] ?? 'unknown',
      carrier: textOf(c.carrier) ?? textOf(c.operator),
      mode: textOf(c.dataTechnology) ?? textOf(c.network),
      rssi: value('rssi'),
      rsrp: value('rsrp'),
      rsrq: value('rsrq'),
      sinr: value('sinr'),
      connected: cell.connected,
      ip: textOf(cell.entry.ip),
    }) as ModemStatus;
  },
  async readGps(s) {
    const fix = peplinkFixOf(await read(s, '/api/info.location'));
    if (!fix) throw new RouterError('Router reachable, but no GPS fix reported — some models (e.g. Balance One) have no GPS hardware at all.');
    return fix;
  },
};

/** One fix from a Peplink GPS source at `/api/info.location`. */
export async function readPeplinkSourceGps(source: GpsSourceFields, credential: RouterCredential): Promise<Fix> {
  const base = gpsSourceBase(source.gpsHost, source.gpsPort, 443);
  const body = await gpsSourceJson(`${base}/api/info.location`, { headers: gpsSourceBasicAuth(credential) });
  if (peplinkRefused(body)) {
    throw new Error('Peplink API refused the request — enable admin access for the LAN, or check the sign-in.');
  }
  const fix = peplinkFixOf(body);
  if (!fix) throw new Error('Router reachable, but no GPS fix reported — check that GPS is on under System → GPS Forwarding.');
  return fix;
}
