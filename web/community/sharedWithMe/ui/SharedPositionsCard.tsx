// "Shared with you": the live positions that befriended vessels share with the user, read
// again every minute while the page is visible. A vessel appears only while the cloud
// gives its position; one small map shows the chosen vessel.

import { useState } from 'react';

import { formatLatLon } from '../../../core/store/vehicleLocation';
import { formatTimeAgo } from '../../../core/store/vesselTime';
import { MiniMap } from '../../../navigation/screens';
import { loadSharedPositions } from '../sharedReads';
import { usePolledList, useTicking } from './sharedHooks';

export const SHARED_POSITIONS_POLL_MS = 60_000;

export function SharedPositionsCard() {
  const list = usePolledList(loadSharedPositions, SHARED_POSITIONS_POLL_MS);
  const now = useTicking(30_000);
  const [open, setOpen] = useState<string | null>(null);
  const [zoom, setZoom] = useState(12);
  if (!list || list.length === 0) return null;
  const chosen = list.find((p) => p.vehicleId === open) ?? null;
  return (
    <section className="glass-card community-card" aria-label="Shared with you">
      <h3>
        Shared with you <span className="community-count">{list.length}</span>
      </h3>
      {list.map((p) => (
        <div key={p.vehicleId} className="community-row shared-row">
          <div className="community-block">
            <strong>{p.vehicleName || 'A friend’s boat'}</strong>
            <span className="note">{`${formatLatLon(p.lat, p.lon)} · ${formatTimeAgo(p.ts, now)}`}</span>
          </div>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setZoom(12);
              setOpen(open === p.vehicleId ? null : p.vehicleId);
            }}
          >
            {open === p.vehicleId ? 'Hide' : 'Map'}
          </button>
        </div>
      ))}
      {chosen && <MiniMap key={chosen.vehicleId} lat={chosen.lat} lon={chosen.lon} zoom={zoom} onZoom={setZoom} />}
    </section>
  );
}
