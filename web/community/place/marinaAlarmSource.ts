// What the Alerts screen lists under "Your marina": for each marina of the signed-in user
// that the vessel belongs to, the vessel's alarms there that the marina's staff acknowledged
// in the last 7 days, newest acknowledgement first, each with its acknowledgement line.

import { categoryLabel } from '../../core/alerts/categories';
import { attachedFeed, subscribeQuery } from '../../core/feed/index';
import { marinaAckText, recentMarinaAcks, watchMarinaAlarms, type AlarmQuerySubscribe, type MarinaAlarmRecord } from '../../core/store/marinaAlarms';
import { userMarinas, watchPlaces, type Place, type PlaceQuerySubscribe } from '../../core/store/places';

export interface AcknowledgedMarinaAlarm {
  id: string;
  marinaId: string;
  title: string;
  at: number;
  ackLine: string;
  ackAt: number;
}

/** Past this, whatever answered is listed: a feed that never answers leaves the list empty. */
const READ_TIMEOUT_MS = 15_000;

function firstAnswer<T>(start: (answer: (value: T) => void) => () => void, fallback: T): Promise<T> {
  return new Promise((resolve) => {
    let done = false;
    let stop: (() => void) | null = null;
    const finish = (value: T) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      // The listener may answer before `start` has returned its stop function.
      queueMicrotask(() => stop?.());
      resolve(value);
    };
    const timer = setTimeout(() => finish(fallback), READ_TIMEOUT_MS);
    stop = start(finish);
  });
}

export async function acknowledgedMarinaAlarms(
  vid: string,
  now: number,
  deps: { uid?: string | null; subscribe?: PlaceQuerySubscribe & AlarmQuerySubscribe } = {},
): Promise<AcknowledgedMarinaAlarm[]> {
  const uid = deps.uid === undefined ? (attachedFeed()?.uid ?? null) : deps.uid;
  const subscribe = deps.subscribe ?? subscribeQuery;
  if (!uid || !vid) return [];
  const places = await firstAnswer<Place[]>((answer) => watchPlaces(uid, answer, subscribe), []);
  const marinas = userMarinas(places, vid);
  const lists = await Promise.all(
    marinas.map((m) =>
      firstAnswer<MarinaAlarmRecord[]>((answer) => watchMarinaAlarms(m.id, vid, answer, subscribe), []).then((alarms) =>
        recentMarinaAcks(alarms, vid, now).map((a) => ({
          id: a.id,
          marinaId: m.id,
          title: a.headline.trim() || categoryLabel(a.category),
          at: a.at,
          ackLine: marinaAckText(m.label, a),
          ackAt: a.ackAt,
        })),
      ),
    ),
  );
  return lists.flat().sort((a, b) => b.ackAt - a.ackAt);
}
