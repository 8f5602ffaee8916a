// The planner map's place in the route and trip views, with the props the map editor takes.
// The map component it draws through is not part of this build yet, so the slot says so
// instead of drawing a map that is not there.

import type { RouteSegment, RouteWaypoint } from '../route/vocabulary';
import type { ChartedDanger } from '../depthCheck/hazards';
import type { TripRoute } from './tripRoute';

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

export function PlannerMap(_props: PlannerMapProps) {
  return (
    <p role="status" className="planner-note">
      The planner map is not available yet in this version of the app.
    </p>
  );
}
