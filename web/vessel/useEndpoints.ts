// The active vessel's destination list for the notification panels: read from storage,
// re-read on every `settings_updated`, written back with the event so sync pushes it.

import { useCallback, useEffect, useState } from 'react';

import { readEndpoints, writeEndpoints, type NotifyEndpoint } from '../core/alerts';
import { WINDOW_EVENTS, onWindowEvent } from '../core/base/windowEvents';

export function useEndpoints(): [NotifyEndpoint[], (next: NotifyEndpoint[]) => void, () => void] {
  const [list, setList] = useState(readEndpoints);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setList(readEndpoints())), []);
  const save = useCallback((next: NotifyEndpoint[]) => {
    writeEndpoints(next);
    setList(readEndpoints());
  }, []);
  const refresh = useCallback(() => setList(readEndpoints()), []);
  return [list, save, refresh];
}
