// The active vessel's destination list for the notification panels. Every panel reads the
// one stored list (re-read after each write, announced or not, and on `settings_updated`)
// and changes it through `updateEndpoints`, which applies the change to what is stored at
// that moment and announces the write so configuration sync pushes it.

import { useSyncExternalStore } from 'react';

import { endpointsSnapshot, subscribeEndpoints, updateEndpoints, type NotifyEndpoint } from '../core/alerts';

export type EndpointsUpdate = typeof updateEndpoints;

export function useEndpoints(): [NotifyEndpoint[], EndpointsUpdate] {
  const list = useSyncExternalStore(subscribeEndpoints, endpointsSnapshot, endpointsSnapshot);
  return [list, updateEndpoints];
}
