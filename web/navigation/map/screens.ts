// The map component.

export { MiniMap, type MapMarker, type MapOverlayContext, type MiniMapProps } from './MiniMap';
