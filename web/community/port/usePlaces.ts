// The signed-in user's marinas and docks as screen state, live from the feed. Null until
// both place queries have answered; a failed query counts as no places.

import { useEffect, useState } from 'react';

import { subscribeQuery } from '../../core/feed/index';
import { watchPlaces, type Place } from '../../core/store/places';

export function usePlaces(uid: string | null): Place[] | null {
  const [places, setPlaces] = useState<{ uid: string | null; list: Place[] } | null>(null);
  useEffect(() => {
    if (!uid) return undefined;
    return watchPlaces(uid, (list) => setPlaces({ uid, list }), subscribeQuery);
  }, [uid]);
  if (!uid) return [];
  return places && places.uid === uid ? places.list : null;
}
