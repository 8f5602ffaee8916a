// The cloud documents configuration sync watches, through the realtime feed: the user
// document, the list of vessels shared with the user, and the active vessel's document.
// The vessel list also says whether it comes from the live feed or from the cached copy
// shown before the connection is up: only a live, complete list may remove local vessels.

import type { VesselDoc } from './configSyncBase';
import type { CloudVessel } from './configSyncVessels';
import { attachedFeed, onAttachedFeedChange, type Feed } from '../feed/feed';
import { subscribeDoc, subscribeQuery, type FeedListenerError } from '../feed/listeners';
import type { Topic } from '../feed/protocol';
import { isPlainObject } from '../base/guards';

export interface VesselListSnapshot {
  vessels: CloudVessel[];
  /** The feed reported a gap in the list. */
  partial: boolean;
  /** The list comes from the live feed, not from its cached copy. */
  live: boolean;
}

export type SourceError = FeedListenerError;

const USER_TOPIC: Topic = 'user';

/** Calls `use` with the attached feed now and whenever it changes; answers the stop function. */
function followAttachedFeed(use: (feed: Feed) => () => void): () => void {
  let release: (() => void) | null = null;
  const attach = (feed: Feed | null) => {
    release?.();
    release = feed ? use(feed) : null;
  };
  const stop = onAttachedFeedChange(attach);
  attach(attachedFeed());
  return () => {
    stop();
    release?.();
    release = null;
  };
}

export function watchUserDoc(
  uid: string,
  onDoc: (data: Record<string, unknown> | null) => void,
  onError: (error: SourceError) => void,
): () => void {
  return subscribeDoc(`users/${uid}`, (snap) => onDoc(snap.data() ?? null), onError);
}

function isFacility(data: VesselDoc): boolean {
  return data.kind === 'facility';
}

export function watchVesselList(
  uid: string,
  onList: (snapshot: VesselListSnapshot) => void,
  onError: (error: SourceError) => void,
): () => void {
  let last: { vessels: CloudVessel[]; partial: boolean } | null = null;
  let lastLive: boolean | null = null;
  const isLive = () => attachedFeed()?.store.view(USER_TOPIC).status === 'live';
  const emit = () => {
    if (!last) return;
    lastLive = isLive();
    onList({ ...last, live: lastLive });
  };

  const stopQuery = subscribeQuery(
    { collection: 'vehicles', where: [{ field: 'allowedUsers', op: 'array-contains', value: uid }] },
    (snap) => {
      const vessels: CloudVessel[] = [];
      for (const d of snap.docs) {
        const data = d.data();
        if (isPlainObject(data) && !isFacility(data)) vessels.push({ id: d.id, data });
      }
      last = { vessels, partial: snap.partial };
      emit();
    },
    onError,
  );
  // The query reports only changes of its result; the topic going live (or back to its
  // cached copy after a disconnect) is heard here.
  const stopLive = followAttachedFeed((feed) =>
    feed.store.listen(USER_TOPIC, () => {
      if (last && isLive() !== lastLive) emit();
    }),
  );
  return () => {
    stopQuery();
    stopLive();
  };
}

/** The vessel's document; a refused topic counts as an empty document. */
export function watchVesselDoc(
  vid: string,
  onDoc: (data: VesselDoc | null) => void,
  onError: (error: SourceError) => void,
): () => void {
  return subscribeDoc(
    `vehicles/${vid}`,
    (snap) => onDoc(snap.data() ?? null),
    (error) => {
      if (error.code === 'permission-denied') onDoc(null);
      else onError(error);
    },
  );
}

/** Calls `onReady` each time the feed's connection becomes ready. */
export function watchFeedReady(onReady: () => void): () => void {
  return followAttachedFeed((feed) => {
    let wasReady = feed.status() === 'ready';
    return feed.subscribeStatus((status) => {
      const ready = status === 'ready';
      if (ready && !wasReady) onReady();
      wasReady = ready;
    });
  });
}
