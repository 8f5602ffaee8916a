// The cloud's live document of one valve on the active vessel, kept current by the feed's
// document listener and merged field by field, so a partial update keeps what it leaves out.

import { useEffect, useState } from 'react';

import { subscribeDoc } from '../../core/feed/index';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { liveValveDocPath, mergeLiveValveDoc, type LiveValveDoc } from './valveReadings';
import { devicesEnvironment } from '../devicesEnvironment';

export function useValveCloudState(valveKey: string): LiveValveDoc | null {
  const [vid, setVid] = useState(() => devicesEnvironment().valves.activeVid());
  const [doc, setDoc] = useState<LiveValveDoc | null>(null);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(devicesEnvironment().valves.activeVid())), []);

  useEffect(() => {
    setDoc(null);
    if (!vid || !valveKey) return;
    return subscribeDoc(liveValveDocPath(vid, valveKey), (snap) => {
      if (!snap.exists()) return;
      setDoc((prev) => mergeLiveValveDoc(prev, snap.data() as Record<string, unknown>));
    });
  }, [vid, valveKey]);

  return doc;
}
