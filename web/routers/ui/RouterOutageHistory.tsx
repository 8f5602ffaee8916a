// A router's outage history from the cloud's log: the uptime of the chosen range, the range
// buttons, and the list of this device's outages on request.

import { useEffect, useState } from 'react';

import { writeKey } from '../../core/base/webStorage';
import { getActiveVehicleId, type DeviceRecord } from '../../core/store/VehicleManager';
import { formatDateTime } from '../../core/store/vesselTime';
import { routersEnvironment } from '../routersEnvironment';
import {
  OUTAGE_RANGES,
  OUTAGE_RANGE_KEY,
  deviceOutages,
  fetchOutageLog,
  outageMinMinutes,
  readOutageRange,
  uptimeText,
  type OutageLog,
  type OutageRange,
} from '../status/outages';
import { formatDurationShort } from '../status/routerStatus';

type Loaded = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; log: OutageLog };

export function RouterOutageHistory({ device }: { device: DeviceRecord }) {
  const [range, setRange] = useState<OutageRange>(() => readOutageRange());
  const [loaded, setLoaded] = useState<Loaded>({ kind: 'loading' });
  const [open, setOpen] = useState(false);

  useEffect(() => {
    const vid = getActiveVehicleId();
    let live = true;
    setLoaded({ kind: 'loading' });
    if (!vid) {
      setLoaded({ kind: 'failed' });
      return;
    }
    fetchOutageLog(vid, range, routersEnvironment().common.cloudOptions()).then(
      (log) => live && setLoaded({ kind: 'ready', log }),
      () => live && setLoaded({ kind: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [range, device.id]);

  const choose = (key: OutageRange) => {
    writeKey(OUTAGE_RANGE_KEY, key);
    setRange(key);
  };

  const outages = loaded.kind === 'ready' ? deviceOutages(loaded.log, device.id) : [];
  const minMs = outageMinMinutes() * 60_000;
  const summary =
    loaded.kind === 'loading'
      ? 'Checking…'
      : loaded.kind === 'failed'
        ? 'Could not read the outage history.'
        : (uptimeText(loaded.log, device.id) ?? 'No uptime to report for this range.');

  return (
    <div className="outage-history">
      <span>{summary}</span>
      <span className="outage-ranges">
        {OUTAGE_RANGES.map((r) => (
          <button key={r.key} type="button" className={r.key === range ? 'btn-primary' : 'btn-secondary'} onClick={() => choose(r.key)}>
            {r.label}
          </button>
        ))}
      </span>
      {outages.length > 0 && (
        <button type="button" className="btn-secondary" onClick={() => setOpen(!open)}>
          {open ? 'Hide outages' : `Show outages (${outages.length})`}
        </button>
      )}
      {open && (
        <ul className="outage-list">
          {outages.map((e) => (
            <li key={`${e.atMs}-${e.state}`} className={e.heldMs < minMs ? 'outage-muted' : undefined}>
              {e.state === 'down' ? '⛔ Uplink down' : '⚠️ Can not connect to device'} {formatDateTime(e.atMs)} · {formatDurationShort(e.heldMs)}
              {e.ongoing ? ' so far' : ''}
            </li>
          ))}
        </ul>
      )}
      {loaded.kind === 'ready' && loaded.log.truncated && <p className="form-hint">Only the most recent changes are shown for this range.</p>}
    </div>
  );
}
