// The dashboard rail's cards: the System status list (one row per tile's device with its
// level word) and the vessel's recent activity.

import { eventTypeIcon, type VesselEvent } from '../../core/views';
import { timeSince } from '../format';
import { NO_EVENTS_TEXT, RECENT_ACTIVITY_COUNT, type StatusRow } from './tiles';

export function DeviceLevelsCard({ rows }: { rows: readonly StatusRow[] }) {
  return (
    <section className="glass-card" aria-label="System status">
      <h3 className="rail-title">
        <span aria-hidden="true">🛡️</span> System status
      </h3>
      {rows.map((r) => (
        <div className="status-row" key={r.id} data-device={r.id}>
          <span className="status-row-icon" aria-hidden="true">
            {r.icon}
          </span>
          <span className="status-row-name">{r.name}</span>
          {r.dot && <span className="status-dot offline" aria-hidden="true" />}
          <span className="status-row-state" style={{ color: r.colour }}>
            {r.levelText}
          </span>
        </div>
      ))}
    </section>
  );
}

export interface RecentActivityCardProps {
  /** The vessel's events, newest first. */
  events: readonly VesselEvent[];
  now: number;
  onViewAll(): void;
}

export function RecentActivityCard({ events, now, onViewAll }: RecentActivityCardProps) {
  const shown = events.slice(0, RECENT_ACTIVITY_COUNT);
  return (
    <section className="glass-card" aria-label="Recent activity">
      <div className="rail-head">
        <h3 className="rail-title">
          <span aria-hidden="true">🔔</span> Recent activity
        </h3>
        <button type="button" className="tile-btn" onClick={onViewAll}>
          View all →
        </button>
      </div>
      {shown.length === 0 ? (
        <p className="form-hint">{NO_EVENTS_TEXT}</p>
      ) : (
        shown.map((e, i) => (
          <div className="status-row" key={`${e.deviceId}-${e.ts}-${i}`}>
            <span className="status-row-icon" aria-hidden="true">
              {eventTypeIcon(e.type)}
            </span>
            <span className="status-row-name">
              {e.deviceName}
              <span className="activity-message">{e.message}</span>
            </span>
            <span className="status-row-state">{timeSince(e.ts, now)}</span>
          </div>
        ))
      )}
    </section>
  );
}
