// What the Alerts screen lists under "Your marina", live: for each marina of the signed-in
// user that the vessel belongs to, the vessel's alarms there that the marina's staff
// acknowledged in the last 7 days, newest acknowledgement first, each with its
// acknowledgement line. It follows the page's feed (which may attach after the screen
// opens), the user's places and each marina's alarms.

import { categoryLabel } from '../../core/alerts/categories';
import { attachedFeed, subscribeQuery } from '../../core/feed/index';
import { onAttachedFeedChange } from '../../core/feed/feed';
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

export interface MarinaAlarmDeps {
  /** The signed-in uid; by default the uid of the page's feed, once one is attached. */
  uid?: string | null;
  subscribe?: PlaceQuerySubscribe & AlarmQuerySubscribe;
}

function acknowledged(marina: Place, alarms: readonly MarinaAlarmRecord[], vid: string, now: number): AcknowledgedMarinaAlarm[] {
  return recentMarinaAcks(alarms, vid, now).map((a) => ({
    id: a.id,
    marinaId: marina.id,
    title: a.headline.trim() || categoryLabel(a.category),
    at: a.at,
    ackLine: marinaAckText(marina.label, a),
    ackAt: a.ackAt,
  }));
}

/** Follows the list for `uid`; answers the function that stops. */
function followFor(uid: string, vid: string, now: () => number, onList: (list: AcknowledgedMarinaAlarm[]) => void, subscribe: PlaceQuerySubscribe & AlarmQuerySubscribe): () => void {
  // marina id → its listener and its last alarms.
  const watched = new Map<string, { marina: Place; alarms: MarinaAlarmRecord[]; stop: () => void }>();
  let active = true;
  const emit = () => {
    if (!active) return;
    const all = [...watched.values()].flatMap((w) => acknowledged(w.marina, w.alarms, vid, now()));
    onList(all.sort((a, b) => b.ackAt - a.ackAt));
  };
  const stopPlaces = watchPlaces(
    uid,
    (places) => {
      const marinas = userMarinas(places, vid);
      for (const [id, w] of watched) {
        if (!marinas.some((m) => m.id === id)) {
          w.stop();
          watched.delete(id);
        }
      }
      for (const marina of marinas) {
        const held = watched.get(marina.id);
        if (held) {
          held.marina = marina;
          continue;
        }
        const entry = { marina, alarms: [] as MarinaAlarmRecord[], stop: () => {} };
        watched.set(marina.id, entry);
        entry.stop = watchMarinaAlarms(marina.id, vid, (alarms) => {
          entry.alarms = alarms;
          emit();
        }, subscribe);
      }
      emit();
    },
    subscribe,
  );
  return () => {
    active = false;
    stopPlaces();
    for (const w of watched.values()) w.stop();
    watched.clear();
  };
}

/**
 * Follows the acknowledged alarms of `vid` at the user's marinas; `onList` gets every new
 * list. Answers the function that stops.
 */
export function watchAcknowledgedMarinaAlarms(
  vid: string,
  now: () => number,
  onList: (list: AcknowledgedMarinaAlarm[]) => void,
  deps: MarinaAlarmDeps = {},
): () => void {
  const subscribe = deps.subscribe ?? subscribeQuery;
  if (!vid) return () => {};
  if (deps.uid !== undefined) return deps.uid ? followFor(deps.uid, vid, now, onList, subscribe) : () => {};
  // The feed names the user; a new feed (another sign-in) starts over.
  let following: { uid: string; stop: () => void } | null = null;
  const use = (uid: string | null) => {
    if (following && following.uid === uid) return;
    following?.stop();
    following = null;
    if (uid) following = { uid, stop: followFor(uid, vid, now, onList, subscribe) };
  };
  const stopFeed = onAttachedFeedChange((feed) => use(feed?.uid ?? null));
  use(attachedFeed()?.uid ?? null);
  return () => {
    stopFeed();
    following?.stop();
    following = null;
  };
}
