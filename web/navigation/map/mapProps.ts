// What a map is given and what its overlays are handed: apart from the component, so the
// renderer behind it can name them without importing the component that loads it.

import type { ReactNode } from 'react';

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
