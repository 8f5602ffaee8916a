// Adding a LinkTap valve: asking a gateway on the vessel network for its id and paired
// valves (command 16, asked again with the gateway id when the first answer lists no
// valves), finding the gateways the native discovery turns up, the valve choices across
// them, and the record and vessel keys written when one is added. The transport and the
// store come in as parameters.

import { isPlainObject as isRecord } from '../../core/base/guards';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { extractJsonFromMaybeHtml } from '../../shell/index';

export interface GatewayRecord {
  host: string;
  gatewayId: string;
  deviceIds: string[];
  deviceNames: string[];
  volUnit: 'gal' | 'l';
}

export interface ValveChoice {
  id: string;
  name: string;
  gatewayId: string;
  host: string;
}

/** One POST of a JSON body to a gateway, answering the text; rejects when nothing answered. */
export type GatewayPost = (url: string, body: string) => Promise<string>;

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.map((x) => (typeof x === 'string' ? x : String(x ?? ''))) : []);

function parseAnswer(textAnswer: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(extractJsonFromMaybeHtml(textAnswer.trim()));
    return isRecord(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

function limited<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out')), ms);
    p.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}

async function ask(post: GatewayPost, address: string, command: Record<string, unknown>, timeoutMs: number): Promise<Record<string, unknown> | null> {
  try {
    return parseAnswer(await limited(post(`http://${address}/api.shtml`, JSON.stringify(command)), timeoutMs));
  } catch {
    return null;
  }
}

/** The gateway at `address` with its valves, or null when nothing there answers as one. */
export async function gatewayValves(address: string, post: GatewayPost, timeoutMs = 4000): Promise<GatewayRecord | null> {
  const host = address.trim();
  if (!host) return null;
  const first = await ask(post, host, { cmd: 16 }, timeoutMs);
  const gatewayId = typeof first?.gw_id === 'string' ? first.gw_id.trim() : '';
  if (!first || !gatewayId) return null;
  let answer = first;
  if (first.end_dev === undefined) {
    // Some firmware lists its valves only when asked by its own id.
    answer = (await ask(post, host, { cmd: 16, gw_id: gatewayId }, timeoutMs)) ?? first;
  }
  const unit = typeof answer.vol_unit === 'string' ? answer.vol_unit : typeof first.vol_unit === 'string' ? first.vol_unit : '';
  // The gateway lists ids and names position by position; a blank id (an empty slot) takes
  // its name with it, so every later valve keeps its own name.
  const names = strings(answer.dev_name);
  const slots = strings(answer.end_dev)
    .map((id, i) => ({ id: id.trim(), name: names[i] ?? '' }))
    .filter((slot) => slot.id !== '');
  return {
    host,
    gatewayId,
    deviceIds: slots.map((slot) => slot.id),
    deviceNames: slots.map((slot) => slot.name),
    volUnit: /^gal/i.test(unit.trim()) ? 'gal' : 'l',
  };
}

/**
 * Every gateway the native discovery finds, one per gateway id (the first address that
 * answered for it); an empty list when the discovery itself fails.
 */
export async function discoverGatewayValves(discover: () => Promise<unknown>, post: GatewayPost, timeoutMs = 4000): Promise<GatewayRecord[]> {
  let addresses: string[];
  try {
    const found = await discover();
    addresses = Array.isArray(found) ? found.filter((a): a is string => typeof a === 'string') : [];
  } catch {
    return [];
  }
  const answers = await Promise.all([...new Set(addresses)].map((a) => gatewayValves(a, post, timeoutMs)));
  const byId = new Map<string, GatewayRecord>();
  for (const g of answers) if (g && !byId.has(g.gatewayId)) byId.set(g.gatewayId, g);
  return [...byId.values()];
}

/** The valves to choose from, each once across the gateways. */
export function valveChoices(gateways: readonly GatewayRecord[]): ValveChoice[] {
  const seen = new Set<string>();
  const out: ValveChoice[] = [];
  for (const g of gateways) {
    g.deviceIds.forEach((id, i) => {
      if (seen.has(id)) return;
      seen.add(id);
      out.push({ id, name: (g.deviceNames[i] ?? '').trim() || id, gatewayId: g.gatewayId, host: g.host });
    });
  }
  return out;
}

export interface AddValveDeps {
  readKey(key: string): string | null;
  writeKey(key: string, value: string): void;
  newId(): string;
  addDevice(record: DeviceRecord): void;
}

/**
 * Adds the chosen valve. The vessel's gateway address and id are written only when neither
 * is set yet, together, so the first gateway stays the vessel's and one gateway's address is
 * never paired with another's id.
 */
export function addLinktapValve(choice: ValveChoice, typedName: string, deps: AddValveDeps): DeviceRecord {
  const ip = (deps.readKey('lt_gateway_ip') ?? '').trim();
  const id = (deps.readKey('lt_gateway_id') ?? '').trim();
  if (!ip && !id) {
    deps.writeKey('lt_gateway_id', choice.gatewayId);
    deps.writeKey('lt_gateway_ip', choice.host);
  } else if (!id && ip === choice.host) {
    deps.writeKey('lt_gateway_id', choice.gatewayId);
  } else if (!ip && id === choice.gatewayId) {
    deps.writeKey('lt_gateway_ip', choice.host);
  }
  deps.writeKey('lt_is_local_polling', 'true');
  const record: DeviceRecord = {
    id: deps.newId(),
    type: 'linktap_valve',
    role: 'Fresh Water',
    name: typedName.trim() || choice.name,
    linktapGatewayId: choice.gatewayId,
    // Its own gateway's address: a stop sent straight to a gateway goes to this one.
    linktapGatewayIp: choice.host,
    linktapDeviceId: choice.id,
  };
  deps.addDevice(record);
  return record;
}
