// The alarms a marina's staff were told of, as the marina keeps them (`marinas/<id>/alarms`,
// one document per alarm, read by vessel), and the acknowledgements the Alerts screen lists.
// The listener takes the feed's query subscription as a parameter: this room sits below the
// feed.

import { isPlainObject } from '../base/guards';
import type { QueryDescription, QuerySnapshot } from '../cloud/cloudSnapshots';
import { dateTimeFormat, getVesselTimeZone } from './vesselTime';

export type MarinaAlarmState = 'held' | 'open' | 'acknowledged' | 'resolved';
const STATES: readonly MarinaAlarmState[] = ['held', 'open', 'acknowledged', 'resolved'];

export interface MarinaAlarmRecord {
  id: string;
  vid: string;
  category: string;
  headline: string;
  /** ms; 0 when absent. */
  at: number;
  state: MarinaAlarmState;
  ackByName: string;
  ackAt: number;
  ackNote: string;
}

/** The longest staff note kept. */
export const MARINA_ACK_NOTE_MAX = 280;
export const MARINA_ALARMS_LIMIT = 100;
/** Acknowledgements the Alerts screen lists: those of the last 7 days. */
export const RECENT_MARINA_ACK_MS = 604_800_000;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function parseMarinaAlarmRecord(id: string, raw: unknown): MarinaAlarmRecord {
  const d = isPlainObject(raw) ? raw : {};
  return {
    id,
    vid: text(d.vid),
    category: text(d.category),
    headline: text(d.headline),
    at: num(d.at),
    state: (STATES as readonly unknown[]).includes(d.state) ? (d.state as MarinaAlarmState) : 'open',
    ackByName: text(d.ackByName),
    ackAt: num(d.ackAt),
    ackNote: text(d.ackNote).slice(0, MARINA_ACK_NOTE_MAX),
  };
}

/** A query subscription as the feed offers it (`subscribeQuery`). */
export type AlarmQuerySubscribe = (
  query: QueryDescription,
  onNext: (snapshot: QuerySnapshot) => void,
  onError?: (error: unknown) => void,
) => () => void;

export function marinaAlarmsQuery(marinaId: string, vid: string): QueryDescription {
  return {
    collection: `marinas/${marinaId}/alarms`,
    where: [{ field: 'vid', op: '==', value: vid }],
    orderBy: { field: 'at', dir: 'desc' },
    limit: MARINA_ALARMS_LIMIT,
  };
}

/** Follows the vessel's alarms at a marina, newest first; a failed listener gives an empty list. */
export function watchMarinaAlarms(
  marinaId: string,
  vid: string,
  onAlarms: (alarms: MarinaAlarmRecord[]) => void,
  subscribe: AlarmQuerySubscribe,
): () => void {
  return subscribe(
    marinaAlarmsQuery(marinaId, vid),
    (snap) => onAlarms(snap.docs.map((d) => parseMarinaAlarmRecord(d.id, d.data()))),
    () => onAlarms([]),
  );
}

/**
 * The vessel's alarms the staff acknowledged whose time (else the acknowledgement's) lies
 * within `windowMs` before `now`, newest acknowledgement first.
 */
export function recentMarinaAcks(
  alarms: readonly MarinaAlarmRecord[],
  vid: string,
  now: number,
  windowMs: number = RECENT_MARINA_ACK_MS,
): MarinaAlarmRecord[] {
  return alarms
    .filter((a) => a.vid === vid && a.ackAt > 0 && now - (a.at > 0 ? a.at : a.ackAt) <= windowMs)
    .sort((a, b) => b.ackAt - a.ackAt);
}

function clock24(ms: number, zone: string): string {
  const options: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
  try {
    return dateTimeFormat({ ...options, timeZone: zone }, 'en-GB').format(new Date(ms));
  } catch {
    return dateTimeFormat(options, 'en-GB').format(new Date(ms));
  }
}

/** "Acknowledged by <marina> staff · HH:MM", the staff note and " · resolved" when so. */
export function marinaAckText(
  marinaName: string,
  alarm: Pick<MarinaAlarmRecord, 'ackAt' | 'ackNote' | 'state'>,
  zone: string = getVesselTimeZone(),
): string {
  const name = marinaName.trim() || 'Marina';
  const note = alarm.ackNote.trim();
  return (
    `Acknowledged by ${name} staff · ${clock24(alarm.ackAt, zone)}` +
    (note ? ` — '${note}'` : '') +
    (alarm.state === 'resolved' ? ' · resolved' : '')
  );
}
