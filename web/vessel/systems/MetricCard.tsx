// One dashboard tile: icon, title and badge over the primary value with its unit, a
// secondary line, small stats (some with a meter) and a footer. Its level tints the card.
// A tile that opens something is a button (click, Enter or Space); in edit mode the tile's
// own controls take the badge's place.

import type { KeyboardEvent, ReactNode } from 'react';

import type { Level, TileBadge, TileStat } from './tiles';

export interface MetricCardProps {
  icon: string;
  /** The icon's accent colour. */
  colour?: string;
  title: string;
  badge?: TileBadge | null;
  primary: string;
  unit?: string;
  secondary?: string;
  stats?: readonly TileStat[];
  level: Level;
  onClick?: (() => void) | null;
  footer?: ReactNode;
  /** Edit mode's controls, drawn where the badge goes. */
  editControls?: ReactNode;
}

const levelClass = (level: Level): string => (level === 'crit' ? ' metric-crit' : level === 'warn' ? ' metric-warn' : '');

export function MetricCard(props: MetricCardProps) {
  const { icon, colour, title, badge, primary, unit, secondary, stats = [], level, onClick, footer, editControls } = props;
  const editing = editControls !== undefined && editControls !== null;
  const clickable = !!onClick && !editing;
  const className = `metric-card${levelClass(level)}${clickable ? '' : ' metric-static'}${editing ? ' metric-editing' : ''}`;
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!clickable || e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onClick?.();
    }
  };
  return (
    <div
      className={className}
      data-level={level}
      role={clickable ? 'button' : undefined}
      tabIndex={clickable ? 0 : undefined}
      aria-label={clickable ? title : undefined}
      onClick={clickable ? () => onClick?.() : undefined}
      onKeyDown={clickable ? onKeyDown : undefined}
    >
      <div className="metric-head">
        <span className="metric-icon" style={colour ? { color: colour } : undefined} aria-hidden="true">
          {icon}
        </span>
        <span className="metric-title">{title}</span>
        {editing ? (
          <span className="metric-edit">{editControls}</span>
        ) : (
          badge && (
            <span className="metric-badge" style={{ color: badge.colour }}>
              {badge.text}
            </span>
          )
        )}
      </div>
      <div>
        <span className="metric-primary">{primary}</span>
        {unit ? <span className="metric-unit">{` ${unit}`}</span> : null}
      </div>
      {secondary ? <div className="metric-secondary">{secondary}</div> : null}
      {stats.length > 0 && (
        <div className="metric-stats">
          {stats.map((s) => (
            <div className="metric-stat" key={s.label}>
              <span className="metric-stat-label">{s.label}</span>
              <span className="metric-stat-value" style={s.colour ? { color: s.colour } : undefined}>
                {s.value}
              </span>
              {s.meter !== undefined && (
                <div className="meter" role="meter" aria-label={s.label} aria-valuenow={s.meter} aria-valuemin={0} aria-valuemax={100}>
                  <div className="meter-fill" style={{ width: `${s.meter}%`, background: s.colour }} />
                </div>
              )}
            </div>
          ))}
        </div>
      )}
      {footer ? <div className="metric-footer">{footer}</div> : null}
    </div>
  );
}
