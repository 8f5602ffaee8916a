// The dashboard rail's cards: the System status list (one row per tile's device with its
// level word) and the vessel's recent activity.

import { memo } from 'react';

import { eventTypeIcon, type VesselEvent } from '../../core/views';
import { timeSince } from '../format';
import { NO_EVENTS_TEXT, RECENT_ACTIVITY_COUNT, type StatusRow } from './tiles';

// One row drawn again only when what it shows changed (one tile's level changes one row).
const StatusRowView = memo(function StatusRowView({ id, icon, name, dot, colour, levelText }: StatusRow) {
  return (
    <div className="status-row" data-device={id}>
      <span className="status-row-icon" aria-hidden="true">
        {icon}
      </span>
      <span className="status-row-name">{name}</span>
      {dot && <span className="status-dot offline" aria-hidden="true" />}
      <span className="status-row-state" style={{ color: colour }}>
        {levelText}
      </span>
    </div>
  );
});

export function DeviceLevelsCard({ rows }: { rows: readonly StatusRow[] }) {
  return (
    <section className="glass-card" aria-label="System status">
      <h3 className="rail-title">
        <span aria-hidden="true">🛡️</span> System status
      </h3>
      {rows.map((r) => (
        <StatusRowView key={r.id} {...r} />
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
