// The one map component: the vessel, rings, tracks, markers and routes over the chosen base
// view. The renderer (maplibre-gl, the largest package the page carries) is fetched the
// first time a map is drawn, so a screen without a map never loads it; until it is there
// the card holds its place.

import { lazy, Suspense, type ReactNode } from 'react';

import type { Box, LatLon, Sides } from './mapGeometry';
import type { MapRing } from './mapStyle';

export interface MapMarker {
  id: string;
  lat: number;
  lon: number;
  /** The marker's name for assistive technology ("Waypoint 2"). */
  label: string;
  /** The tooltip shown on hover; the label when absent. */
  tooltip?: string;
  color: string;
  glyph: string;
  onClick?: () => void;
}

export interface MapOverlayContext {
  lat: number;
  lon: number;
  zoom: number;
  widthPx: number;
  heightPx: number;
  project(lat: number, lon: number): { x: number; y: number };
  unproject(x: number, y: number): LatLon;
}

export interface MiniMapProps {
  lat: number;
  lon: number;
  zoom?: number;
  onZoom?: (zoom: number) => void;
  rings?: readonly MapRing[];
  track?: readonly LatLon[];
  trackColor?: string;
  markers?: readonly MapMarker[];
  route?: readonly LatLon[];
  routePreview?: readonly LatLon[];
  fitTo?: Box | null;
  fitPadding?: number | Partial<Sides>;
  maxZoom?: number;
  aspect?: string;
  fill?: boolean;
  showVessel?: boolean;
  children?: ReactNode | ((ctx: MapOverlayContext) => ReactNode);
}

const MapView = lazy(() => import('./MapView'));

export function MiniMap(props: MiniMapProps) {
  const fill = props.fill ?? false;
  const placeholder = (
    <div
      className={`minimap${fill ? ' minimap-fill' : ''}`}
      style={fill ? undefined : { aspectRatio: props.aspect ?? '16 / 10' }}
      data-chart-state="pending"
      aria-busy="true"
    />
  );
  return (
    <Suspense fallback={placeholder}>
      <MapView {...props} />
    </Suspense>
  );
}
