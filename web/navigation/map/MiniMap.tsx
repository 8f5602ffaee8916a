// The one map component: the vessel, rings, tracks, markers and routes over the chosen base
// view. The renderer (maplibre-gl, the largest package the page carries) is fetched the
// first time a map is drawn, so a screen without a map never loads it; until it is there
// the card holds its place.

import { lazy, Suspense } from 'react';

import type { MiniMapProps } from './mapProps';

export type { MapMarker, MapOverlayContext, MiniMapProps } from './mapProps';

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
