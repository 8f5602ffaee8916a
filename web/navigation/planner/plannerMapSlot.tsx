// The planner map: one route on the map card, where the user places, drags, selects and
// removes waypoints while editing, with the depth marks and charted dangers drawn over it.
// Gestures and badge merging are the pure rules of routeView.ts; this file only wires them
// to pointer events and to the map's projection.

import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';

import type { ChartedDanger } from '../depthCheck/hazards';
import { MiniMap, type MapOverlayContext } from '../map/screens';
import type { RouteSegment, RouteWaypoint } from '../route/vocabulary';
import {
  dangerCard,
  dangerLabel,
  gestureOf,
  MARK_COLOURS,
  markCard,
  mergeBadges,
  nextSelection,
  runsFromSamples,
  runsFromSegments,
  type DepthRun,
  type ScreenPoint,
} from './routeView';
import { newWaypointId, removeWaypoint, updateWaypoint, type TripRoute } from '../route/tripRoute';

export interface PlannerMapProps {
  route: TripRoute;
  /** The engine's route when it differs from the stored waypoints. */
  preview: readonly RouteWaypoint[] | null;
  onChange?: (route: TripRoute) => void;
  editable: boolean;
  vessel: { lat: number; lon: number } | null;
  samples: readonly { lat: number; lon: number; depthM: number | null; verdict: 'clear' | 'shallow' | 'hazard' | 'unknown' }[] | null;
  segments: readonly RouteSegment[] | null;
  /** Engine hazards may be land (no depth check has run). */
  hazardsMayBeLand?: boolean;
  hazards: readonly ChartedDanger[];
  formatLength(m: number): string;
  formatDepth(m: number): string;
}

const DEFAULT_CENTRE = { lat: 39.5, lon: -98.35 };
const WAYPOINT_PX = 22;
const ROUTED_DOT_PX = 9;

function boxOf(points: readonly { lat: number; lon: number }[]) {
  if (!points.length) return null;
  let minLat = Infinity, maxLat = -Infinity, minLon = Infinity, maxLon = -Infinity;
  for (const p of points) (minLat = Math.min(minLat, p.lat)), (maxLat = Math.max(maxLat, p.lat)), (minLon = Math.min(minLon, p.lon)), (maxLon = Math.max(maxLon, p.lon));
  return { minLat, maxLat, minLon, maxLon };
}

export function PlannerMap(props: PlannerMapProps) {
  const { route, preview, onChange, editable, vessel, samples, segments, hazards, formatLength, formatDepth } = props;
  const canEdit = editable && !!onChange;
  const [editing, setEditing] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  const [dragAt, setDragAt] = useState<{ id: string; lat: number; lon: number } | null>(null);
  const [card, setCard] = useState<string | null>(null);
  const box = useMemo(() => boxOf(route.waypoints), [route.waypoints]);
  const [zoom, setZoom] = useState(() => (vessel || box ? 10 : 4));
  const centre = vessel ?? (box ? { lat: (box.minLat + box.maxLat) / 2, lon: (box.minLon + box.maxLon) / 2 } : DEFAULT_CENTRE);
  const ctxRef = useRef<MapOverlayContext | null>(null);
  const wrapRef = useRef<HTMLDivElement | null>(null);
  const down = useRef<ScreenPoint | null>(null);
  const wpDown = useRef<{ id: string; at: ScreenPoint } | null>(null);

  useEffect(() => {
    if (!full) return;
    const before = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setFull(false);
    window.addEventListener('keydown', onKey);
    return () => {
      document.body.style.overflow = before;
      window.removeEventListener('keydown', onKey);
    };
  }, [full]);

  const local = (e: { clientX: number; clientY: number }): ScreenPoint | null => {
    const canvas = wrapRef.current?.querySelector('.minimap-canvas');
    if (!canvas) return null;
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const onMapDown = (e: ReactPointerEvent) => {
    down.current = { x: e.clientX, y: e.clientY };
  };
  const onMapUp = (e: ReactPointerEvent) => {
    const start = down.current;
    down.current = null;
    if (!start || !editing || !onChange || !ctxRef.current) return;
    if (gestureOf(start, { x: e.clientX, y: e.clientY }, false) !== 'add-waypoint') return;
    const p = local(e);
    if (!p) return;
    const at = ctxRef.current.unproject(p.x, p.y);
    const id = newWaypointId();
    onChange({ ...route, waypoints: [...route.waypoints, { id, name: '', lat: at.lat, lon: at.lon, via: 'placed' }] });
    setSelected(id);
  };

  const runs: DepthRun[] = samples ? runsFromSamples(samples) : segments ? runsFromSegments(segments) : [];
  const landMaybe = !samples && !!props.hazardsMayBeLand;

  const overlay = (ctx: MapOverlayContext) => {
    ctxRef.current = ctx;
    const badges = mergeBadges(
      runs.map((run, i) => ({ verdict: run.verdict, at: ctx.project(run.points[Math.floor(run.points.length / 2)].lat, run.points[Math.floor(run.points.length / 2)].lon), item: i })),
    );
    const waypointAt = (w: { id: string; lat: number; lon: number }) => (dragAt && dragAt.id === w.id ? ctx.project(dragAt.lat, dragAt.lon) : ctx.project(w.lat, w.lon));
    return (
      <>
        <svg className="planner-map-marks" width={ctx.widthPx} height={ctx.heightPx} aria-hidden="true">
          {runs.map((run, i) => {
            const pts = run.points.map((p) => ctx.project(p.lat, p.lon));
            const d = pts.map((p) => `${p.x},${p.y}`).join(' ');
            return (
              <g key={i}>
                <polyline points={d} fill="none" stroke="#ffffff" strokeWidth={7} />
                <polyline points={d} fill="none" stroke="#1f2937" strokeWidth={5} />
                <polyline points={d} fill="none" stroke={MARK_COLOURS[run.verdict]} strokeWidth={3} strokeDasharray={run.verdict === 'unknown' ? '2 7' : undefined} />
                {run.verdict === 'hazard' &&
                  pts.map((p, k) => <rect key={k} x={p.x - 4} y={p.y - 4} width={8} height={8} transform={`rotate(45 ${p.x} ${p.y})`} fill={MARK_COLOURS.hazard} stroke="#ffffff" />)}
              </g>
            );
          })}
        </svg>
        {badges.map((b, i) => {
          const first = runs[b.items[0]];
          const c = markCard({ ...first, lengthM: b.items.reduce((s, k) => s + runs[k].lengthM, 0) }, landMaybe, formatLength, formatDepth);
          const key = `mark-${i}`;
          return (
            <div key={key} className="planner-map-badge" style={{ left: b.at.x, top: b.at.y }}>
              <button type="button" className="map-pill" aria-label={`${c.title} — tap for details`} style={{ borderColor: MARK_COLOURS[b.verdict] }} onClick={() => setCard(card === key ? null : key)}>
                {c.chip}
              </button>
              {card === key && (
                <div className="glass-card planner-map-card" role="dialog" aria-label={c.title}>
                  <strong>{c.title}</strong>
                  <p>{c.body}</p>
                </div>
              )}
            </div>
          );
        })}
        {hazards.map((h, i) => {
          const p = ctx.project(h.lat, h.lon);
          const key = `danger-${i}`;
          const c = dangerCard(h, formatDepth);
          return (
            <div key={key} className="planner-map-badge" style={{ left: p.x, top: p.y }}>
              <button type="button" className="map-pill" onClick={() => setCard(card === key ? null : key)}>
                {dangerLabel(h)}
              </button>
              {card === key && (
                <div className="glass-card planner-map-card" role="dialog" aria-label={c.title}>
                  <strong>{c.title}</strong>
                  <p>{c.body}</p>
                </div>
              )}
            </div>
          );
        })}
        {route.waypoints.map((w, i) => {
          const p = waypointAt(w);
          const routed = w.via === 'routed' && i > 0 && i < route.waypoints.length - 1;
          if (routed && !editing)
            return <span key={w.id} className="planner-map-dot" style={{ left: p.x - ROUTED_DOT_PX / 2, top: p.y - ROUTED_DOT_PX / 2 }} aria-hidden="true" />;
          return (
            <button
              key={w.id}
              type="button"
              className={selected === w.id ? 'planner-map-waypoint planner-map-waypoint-selected' : 'planner-map-waypoint'}
              aria-label={`Waypoint ${i + 1}`}
              aria-pressed={selected === w.id}
              style={{ left: p.x - WAYPOINT_PX / 2, top: p.y - WAYPOINT_PX / 2, pointerEvents: editing ? 'auto' : 'none' }}
              onPointerDown={(e) => {
                e.stopPropagation();
                (e.target as Element).setPointerCapture?.(e.pointerId);
                wpDown.current = { id: w.id, at: { x: e.clientX, y: e.clientY } };
              }}
              onPointerMove={(e) => {
                const start = wpDown.current;
                if (!start || start.id !== w.id) return;
                if (gestureOf(start.at, { x: e.clientX, y: e.clientY }, true) !== 'move-waypoint') return;
                const lp = local(e);
                if (lp) setDragAt({ id: w.id, ...ctx.unproject(lp.x, lp.y) });
              }}
              onPointerUp={(e) => {
                e.stopPropagation();
                const start = wpDown.current;
                wpDown.current = null;
                setDragAt(null);
                if (!start || !onChange) return;
                if (gestureOf(start.at, { x: e.clientX, y: e.clientY }, true) === 'move-waypoint') {
                  const lp = local(e);
                  if (lp) onChange(updateWaypoint(route, w.id, ctx.unproject(lp.x, lp.y)));
                } else setSelected(nextSelection(selected, w.id));
              }}
            >
              {i + 1}
            </button>
          );
        })}
      </>
    );
  };

  return (
    <div className={full ? 'planner-map planner-map-full' : 'planner-map'}>
      <div className="planner-actions">
        {canEdit && (
          <button
            type="button"
            className={editing ? 'btn-primary' : 'btn-secondary'}
            aria-pressed={editing}
            onClick={() => {
              setEditing(!editing);
              setSelected(null);
            }}
          >
            Edit route
          </button>
        )}
        {editing && (
          <button type="button" className="btn-secondary" disabled={!selected} onClick={() => {
              if (!selected) return;
              onChange?.(removeWaypoint(route, selected));
              setSelected(null);
            }}>
            Remove waypoint
          </button>
        )}
        <button type="button" className="btn-secondary" onClick={() => setFull(!full)}>
          {full ? 'Close full screen' : '⤢ Full screen'}
        </button>
      </div>
      {editing && <p className="planner-note">Tap the map to add a waypoint, drag a waypoint to move it. Dragging the map still pans.</p>}
      <div ref={wrapRef} onPointerDown={onMapDown} onPointerUp={onMapUp}>
        <MiniMap
          lat={centre.lat}
          lon={centre.lon}
          zoom={zoom}
          onZoom={setZoom}
          route={route.waypoints}
          routePreview={preview ?? undefined}
          fitTo={editing ? null : box}
          fill={full}
        >
          {overlay}
        </MiniMap>
      </div>
    </div>
  );
}
