// What support staff did on a device (in the device's panel): each entry with how long ago,
// the full time on hover. A failed read shows the empty list; nothing more is said.

import { useEffect, useState } from 'react';

import { formatDateTime, formatTimeAgo } from '../../core/store/vesselTime';
import { listSupportActivity, type SupportActivity, type SupportAnswer } from './supportAccess';

export interface SupportActivityListProps {
  deviceKind: 'station' | 'hub';
  deviceId: string;
  load?: (kind: string, id: string) => Promise<SupportAnswer<SupportActivity[]>>;
  now?: () => number;
}

export function SupportActivityList({ deviceKind, deviceId, load = listSupportActivity, now = Date.now }: SupportActivityListProps) {
  const [entries, setEntries] = useState<SupportActivity[] | null>(null);
  useEffect(() => {
    let live = true;
    load(deviceKind, deviceId).then(
      (a) => live && setEntries(a.ok ? a.body : []),
      () => live && setEntries([]),
    );
    return () => {
      live = false;
    };
  }, [deviceKind, deviceId, load]);

  return (
    <section className="support-activity" aria-label="Support access">
      <h3>Support access</h3>
      {entries !== null && entries.length === 0 && <p className="note">No support access yet.</p>}
      {entries && entries.length > 0 && (
        <ul className="support-tickets">
          {entries.map((e, i) => (
            <li key={`${e.at}-${i}`}>
              <span>{e.text}</span> <span className="note" title={formatDateTime(e.at)}>{formatTimeAgo(e.at, now())}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
