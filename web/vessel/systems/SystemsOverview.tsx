// The Vessel view's dashboard: the header with the status chip, "⚙️ Customize" and its edit
// mode (tile controls, the "Pages" row, the hidden tiles, reset), the history range, the
// day's issues, the tiles in the vessel's own order and the rail. Layout, section choices
// and range are re-read on every `settings_updated`; another vessel leaves edit mode.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentType } from 'react';

import { systemClock, type Clock } from '../../core/base/clock';
import { readKey } from '../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { eventTypeIcon, recentIssues, type SystemsSection, type ViewTarget } from '../../core/views';
import { ADD_DEVICE_BUTTON, floodedDeviceIds, useHubLastSeen, useValveFloodAlarms } from '../../devices';
import { isHubRecord, setPendingDeviceLink } from '../../hub';
import { GpsHealthCard } from '../../navigation/screens';
import { readVesselEvents } from '../eventLogRead';
import { timeSince } from '../format';
import { useRereadOn } from '../hooks';
import { useDashTick } from './dashTick';
import {
  RANGES,
  gridSpan,
  moveTile,
  orderTiles,
  readLayout,
  readRange,
  resetLayout,
  toggleHidden,
  toggleWide,
  writeLayout,
  writeRange,
  type DashLayout,
  type DashRange,
} from './layout';
import { HubTile, RouterTile, SensorTile, ValveTile, type LiveTileProps } from './LiveTiles';
import { DeviceLevelsCard, RecentActivityCard } from './RailCards';
import { CHOOSABLE_SECTIONS, readSectionChoices, sectionShownByDefault, writeSectionChoice } from './sections';
import {
  dashboardIssues,
  dashboardTiles,
  emptyDashboardText,
  pageButtonName,
  statusChip,
  systemStatusRows,
  vesselTitle,
  type Level,
  type Tile,
} from './tiles';

export interface SystemsOverviewProps {
  navigate(target: ViewTarget): void;
  setSection(section: SystemsSection): void;
  clock?: Clock;
}

const TILE_COMPONENTS: Readonly<Record<Tile['kind'], ComponentType<LiveTileProps>>> = Object.freeze({
  valve: ValveTile,
  sensor: SensorTile,
  hub: HubTile,
  router: RouterTile,
});

const TILE_MIN_PX = 250;
const GRID_GAP_PX = 16;

/** The grid's column count, from its width (the stylesheet's 250 px tiles with 16 px gaps). */
function useGridColumns() {
  const ref = useRef<HTMLDivElement | null>(null);
  const [columns, setColumns] = useState(1);
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => setColumns(Math.max(1, Math.floor((el.clientWidth + GRID_GAP_PX) / (TILE_MIN_PX + GRID_GAP_PX))));
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return { ref, columns };
}

const tileName = (t: Tile<DeviceRecord>): string => {
  for (const v of [t.device.name, t.device.role, t.id]) if (typeof v === 'string' && v.trim() !== '') return v;
  return t.id;
};

export function SystemsOverview({ navigate, setSection, clock = systemClock }: SystemsOverviewProps) {
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.systemsTabsUpdated]);
  // The tiles read the tick themselves; the dashboard is drawn at each for its rail and chip.
  const tick = useDashTick(clock);
  useSyncExternalStore(tick.subscribe, tick.now);
  const vid = getActiveVehicleId();
  const devices = useMemo(() => getDevices(), [reread]);
  const [levels, setLevels] = useState<Record<string, Level>>({});
  const [layout, setLayout] = useState<DashLayout>(() => readLayout(vid));
  const [range, setRange] = useState<DashRange>(() => readRange());
  const [editing, setEditing] = useState(false);
  const choices = useMemo(() => readSectionChoices(vid), [vid, reread]);
  const grid = useGridColumns();
  const floods = useValveFloodAlarms();
  const hubSeen = useHubLastSeen();

  useEffect(() => {
    setLayout(readLayout(vid));
    setRange(readRange());
  }, [vid, reread]);
  useEffect(() => setEditing(false), [vid]);

  const report = useCallback((id: string, level: Level | undefined) => {
    setLevels((prev) => {
      if (level === undefined) {
        if (!(id in prev)) return prev;
        const { [id]: _gone, ...rest } = prev;
        return rest;
      }
      return prev[id] === level ? prev : { ...prev, [id]: level };
    });
  }, []);

  const tiles = dashboardTiles(devices, levels, isHubRecord);
  const ids = tiles.map((t) => t.id);
  const byId = new Map(tiles.map((t) => [t.id, t]));
  const ordered = orderTiles(ids, layout);
  const visible = ordered.filter((id) => !layout.hidden.includes(id));
  const hidden = ordered.filter((id) => layout.hidden.includes(id));

  const t = clock.now();
  const events = readVesselEvents(vid, devices);
  const issues = recentIssues(events, t);
  const tileLevels: Record<string, Level> = {};
  for (const id of ids) tileLevels[id] = levels[id] ?? 'none';
  const chip = statusChip(tileLevels, issues, floodedDeviceIds(floods));
  const empty = emptyDashboardText(tiles.length, visible.length);

  const change = (next: DashLayout) => {
    setLayout(next);
    writeLayout(vid, next);
  };
  const chooseRange = (r: DashRange) => {
    setRange(r);
    writeRange(r);
  };
  // Kept the same between draws, so the memoized tiles are not drawn again for it.
  const openSection = useCallback((section: SystemsSection) => setSection(section), [setSection]);
  const open = editing ? null : openSection;

  const controls = (id: string, at: number) => (
    <>
      <button type="button" className="tile-btn" aria-label="Move earlier" disabled={at === 0} onClick={() => change(moveTile(ids, layout, id, -1))}>
        ←
      </button>
      <button
        type="button"
        className="tile-btn"
        aria-label="Move later"
        disabled={at === visible.length - 1}
        onClick={() => change(moveTile(ids, layout, id, 1))}
      >
        →
      </button>
      <button type="button" className="tile-btn" aria-label="Double width" aria-pressed={layout.wide.includes(id)} onClick={() => change(toggleWide(layout, id))}>
        ↔
      </button>
      <button type="button" className="tile-btn" aria-label="Hide tile" onClick={() => change(toggleHidden(layout, id))}>
        🚫
      </button>
    </>
  );

  const draw = (id: string, editControls?: LiveTileProps['editControls']) => {
    const tile = byId.get(id);
    if (!tile) return null;
    const Component = TILE_COMPONENTS[tile.kind];
    return <Component device={tile.device} range={range} tick={tick} clock={clock} hubSeen={hubSeen} report={report} open={open} editControls={editControls} />;
  };

  return (
    <div className="dashboard">
      <div className="dash-hero">
        <div>
          <h2>
            <span aria-hidden="true">🚤</span> {vesselTitle(readKey('lt_vessel_name'))}
          </h2>
          <p className="form-hint">Live systems dashboard</p>
        </div>
        <div className="dash-actions">
          <button
            type="button"
            className={`status-chip ${chip.alert ? 'status-alert' : 'status-ok'}`}
            aria-label={chip.ariaLabel}
            onClick={() => navigate({ view: 'alerts' })}
          >
            {chip.text}
          </button>
          <button type="button" className="tile-btn" aria-pressed={editing} onClick={() => setEditing((e) => !e)}>
            {editing ? '✓ Done' : '⚙️ Customize'}
          </button>
        </div>
      </div>

      {tiles.length > 0 && (
        <div className="dash-toolbar">
          <span className="form-label">History</span>
          {RANGES.map((r) => (
            <button key={r.key} type="button" className="tile-btn" aria-pressed={range === r.key} onClick={() => chooseRange(r.key)}>
              {r.label}
            </button>
          ))}
          {editing && (
            <>
              <span className="form-hint">← → to reorder · ↔ for double width · 🚫 to hide</span>
              <button type="button" className="tile-btn" onClick={() => (resetLayout(vid), setLayout(readLayout(vid)))}>
                ↺ Reset layout
              </button>
            </>
          )}
        </div>
      )}
      {editing && (
        <div className="dash-toolbar" aria-label="Pages">
          <span className="form-label">Pages</span>
          {CHOOSABLE_SECTIONS.map((s) => {
            const shown = sectionShownByDefault(s.key, devices, choices);
            return (
              <button
                key={s.key}
                type="button"
                className="tile-btn"
                aria-pressed={shown}
                aria-label={pageButtonName(s.label, shown)}
                onClick={() => writeSectionChoice(vid, s.key, shown ? 'hidden' : 'shown')}
              >
                {s.icon} {s.label}
              </button>
            );
          })}
        </div>
      )}

      {issues.length > 0 && (
        <ul className="dash-issues">
          {dashboardIssues(issues).map((i) => (
            <li key={`${i.deviceId}-${i.ts}`}>
              <span aria-hidden="true">{eventTypeIcon(i.type)}</span> <strong>{i.deviceName}</strong>
              {' — '}
              {i.message} <span className="form-hint">{timeSince(i.ts, t)}</span>
            </li>
          ))}
        </ul>
      )}

      <div className="dash-body">
        <div>
          {empty && (
            <div className="glass-card">
              <p>{empty}</p>
              {tiles.length === 0 && (
                <button
                  type="button"
                  className="btn-primary"
                  onClick={() => {
                    setPendingDeviceLink({ add: 'chooser' });
                    raiseWindowEvent(WINDOW_EVENTS.navigateView, 'devices');
                  }}
                >
                  {ADD_DEVICE_BUTTON}
                </button>
              )}
            </div>
          )}
          <div className="dash-grid" ref={grid.ref}>
            {visible.map((id, at) => (
              <div key={id} className="dash-tile" data-tile={id} style={{ gridColumn: gridSpan(layout, id, grid.columns) }}>
                {draw(id, editing ? controls(id, at) : undefined)}
              </div>
            ))}
          </div>
          {/* Hidden tiles stay mounted: their levels still count in the chip and the status list. */}
          <div hidden>
            {hidden.map((id) => (
              <div key={id}>{draw(id)}</div>
            ))}
          </div>
          {editing && hidden.length > 0 && (
            <div className="dash-toolbar" aria-label="Hidden tiles">
              <span className="form-label">{`Hidden (${hidden.length})`}</span>
              {hidden.map((id) => {
                const tile = byId.get(id)!;
                return (
                  <button key={id} type="button" className="tile-btn" onClick={() => change(toggleHidden(layout, id))}>
                    {`👁 ${tileName(tile)}`}
                  </button>
                );
              })}
            </div>
          )}
        </div>
        <aside className="dash-rail">
          <GpsHealthCard />
          <DeviceLevelsCard rows={systemStatusRows(tiles, levels)} />
          <RecentActivityCard events={events} now={t} onViewAll={() => navigate({ view: 'alerts' })} />
        </aside>
      </div>
    </div>
  );
}
