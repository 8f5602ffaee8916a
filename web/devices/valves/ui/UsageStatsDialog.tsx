// "📊 Usage Statistics": the valve's hourly history summed by hour, day, week or month.

import { useState } from 'react';

import { usageStats, STATS_TABS, type StatsTab } from '../usageStats';
import type { UsageHistory } from '../usageHistory';
import { litresToDisplay, volumeUnitLabel, type UnitSystem } from '../valveConstants';

export interface UsageStatsDialogProps {
  history: UsageHistory;
  unit: UnitSystem;
  now: number;
  onClose(): void;
}

export function UsageStatsDialog({ history, unit, now, onClose }: UsageStatsDialogProps) {
  const [tab, setTab] = useState<StatsTab>('hourly');
  const unitLabel = volumeUnitLabel(unit);
  const rows = usageStats(history, tab, now);
  return (
    <div role="dialog" aria-modal="true" aria-label="📊 Usage Statistics" style={{ position: 'fixed', inset: 0, background: 'rgba(11,31,30,0.45)', zIndex: 50, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
      <div className="glass-card" style={{ width: 'min(560px, 94vw)', maxHeight: '86vh', overflowY: 'auto' }}>
        <h3 style={{ marginTop: 0 }}>📊 Usage Statistics</h3>
        <p>Water volume consumed ({unitLabel}).</p>
        <p style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>
          Usage is recorded only while the app is open and connected to the valve. It is backed up to the cloud and restored on your other
          devices. Times are shown in the vessel’s time zone.
        </p>
        <div role="tablist" style={{ display: 'flex', gap: 6, marginBottom: 12 }}>
          {STATS_TABS.map((t) => (
            <button key={t} type="button" role="tab" aria-selected={t === tab} className={t === tab ? 'btn-primary' : 'btn-secondary'} onClick={() => setTab(t)}>
              {t}
            </button>
          ))}
        </div>
        {rows.length === 0 ? (
          <p>No historical data available for this timeframe.</p>
        ) : (
          <ul style={{ listStyle: 'none', padding: 0, margin: 0 }}>
            {rows.map((r) => (
              <li key={r.label} style={{ display: 'grid', gridTemplateColumns: '9rem 6rem 1fr', gap: 8, alignItems: 'center', padding: '3px 0' }}>
                <span>{r.label}</span>
                <span>
                  {litresToDisplay(r.litres, unit).toFixed(1)} {unitLabel}
                </span>
                <span className="meter">
                  <span className="meter-fill" style={{ display: 'block', width: `${Math.round(r.fraction * 100)}%` }} />
                </span>
              </li>
            ))}
          </ul>
        )}
        <button type="button" className="btn-secondary" style={{ marginTop: 16 }} onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
