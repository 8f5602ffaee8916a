// The pure half of the dashboard's live tiles: which of a sensor's two sources is newer (the
// reader's last answer, or the status another part of the page read and stored, as a local
// event or a wizard does), the sensor's humidity and battery, the valve's fault word and
// the hub's uptime and headline parts.

import { isPlainObject } from '../../core/base/guards';

export interface LiveReading {
  data: Record<string, unknown> | null;
  source: 'local' | 'cloud' | null;
  at: number | null;
}

/** The newer of the reader's reading and the stored status; a stored status counts as local. */
export function newestReading(read: LiveReading, stored: { at: number; status: Record<string, unknown> } | null): LiveReading {
  if (!stored) return read;
  if (read.data && (read.at ?? 0) >= stored.at) return read;
  return { data: stored.status, source: 'local', at: stored.at };
}

const at = (v: unknown, ...path: string[]): unknown => {
  let x = v;
  for (const p of path) x = isPlainObject(x) ? x[p] : undefined;
  return x;
};

const firstNumber = (...values: unknown[]): number | null => {
  for (const v of values) if (typeof v === 'number' && Number.isFinite(v)) return v;
  return null;
};

/** An environmental sensor's relative humidity in percent, as the device reports it. */
export const humidityOf = (status: unknown): number | null =>
  firstNumber(at(status, 'humidity:0', 'rh'), at(status, 'hum', 'value'));

/** A battery sensor's charge in percent. */
export const batteryOf = (status: unknown): number | null =>
  firstNumber(at(status, 'devicepower:0', 'battery', 'percent'), at(status, 'device_power', 'battery', 'percent'), at(status, 'bat', 'value'));

const FAULT_WORDS: readonly [string, string][] = [
  ['broken', 'Broken'],
  ['leak', 'Leak'],
  ['clog', 'Clog'],
  ['cutoff', 'Cutoff'],
];

/** The first active fault's word, else the gateway's alarm text ("noError" is none); null when clear. */
export function valveFaultWord(faults: Readonly<Record<string, boolean | null>> | null, alarm: unknown): string | null {
  for (const [flag, word] of FAULT_WORDS) if (faults?.[flag] === true) return word;
  const text = typeof alarm === 'string' ? alarm.trim() : '';
  return text && text !== 'noError' ? text : null;
}

/** The hub's uptime: seconds as "3 d 4 h", "5 h 12 min", "7 min"; a text as it is; else null. */
export function uptimeText(value: unknown): string | null {
  if (typeof value === 'string') return value.trim() || null;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return null;
  const mins = Math.floor(value / 60);
  const h = Math.floor(mins / 60);
  const d = Math.floor(h / 24);
  if (d > 0) return h % 24 ? `${d} d ${h % 24} h` : `${d} d`;
  if (h > 0) return mins % 60 ? `${h} h ${mins % 60} min` : `${h} h`;
  return `${mins} min`;
}

/** "✅ Online — reporting" as its icon and its text. */
export function headlineParts(headline: string | null): { icon: string; text: string } | null {
  const h = headline?.trim() ?? '';
  if (!h) return null;
  const space = h.indexOf(' ');
  return space < 0 ? { icon: '', text: h } : { icon: h.slice(0, space), text: h.slice(space + 1) };
}
