// How the full-screen watches lay their map out: the map fills the band between the top bar
// and the bottom panel, so the map's own controls, its offline notice and the vessel it
// follows are never under either; and the box the map is fitted to grows to take the vessel
// in when it leaves the ring (a dragging boat stays in view).

import { useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';

import type { Box } from '../map/mapGeometry';

/** Heights of the bars over the screen, followed as they change (the panel grows with the ring editor). */
export function useWatchBars(): { topRef: RefObject<HTMLDivElement | null>; panelRef: RefObject<HTMLDivElement | null>; mapStyle: CSSProperties } {
  const topRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const [bars, setBars] = useState({ top: 0, bottom: 0 });
  useLayoutEffect(() => {
    const top = topRef.current;
    const panel = panelRef.current;
    if (!top || !panel) return;
    const measure = () =>
      setBars((b) => (b.top === top.offsetHeight && b.bottom === panel.offsetHeight ? b : { top: top.offsetHeight, bottom: panel.offsetHeight }));
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const obs = new ResizeObserver(measure);
    obs.observe(top);
    obs.observe(panel);
    return () => obs.disconnect();
  }, []);
  return { topRef, panelRef, mapStyle: { top: bars.top, bottom: bars.bottom } };
}

const M_PER_DEG_LAT = 111_320;

const contains = (b: Box, p: { lat: number; lon: number }) => p.lat >= b.minLat && p.lat <= b.maxLat && p.lon >= b.minLon && p.lon <= b.maxLon;

/**
 * The box to fit: the box shown (at first the ring's), grown to take in the vessel with
 * `marginM` to spare once it lies outside. While the vessel stays inside the box shown, the box stays, so
 * the map is not refitted on every fix.
 */
export function boxWithVessel(shown: Box | null, ring: Box, vessel: { lat: number; lon: number } | null, marginM: number): Box {
  const base = shown ?? ring;
  if (!vessel || contains(base, vessel)) return base;
  const dLat = marginM / M_PER_DEG_LAT;
  const dLon = dLat / Math.max(0.01, Math.cos((vessel.lat * Math.PI) / 180));
  return {
    minLat: Math.min(base.minLat, vessel.lat - dLat),
    maxLat: Math.max(base.maxLat, vessel.lat + dLat),
    minLon: Math.min(base.minLon, vessel.lon - dLon),
    maxLon: Math.max(base.maxLon, vessel.lon + dLon),
  };
}

/** `boxWithVessel` held across renders: the box shown so far, reset when the ring changes. */
export function useFitWithVessel(ring: Box | null, vessel: { lat: number; lon: number } | null, marginM: number): Box | null {
  const shown = useRef<{ key: string; box: Box } | null>(null);
  if (!ring) {
    shown.current = null;
    return null;
  }
  const key = `${ring.minLat},${ring.minLon},${ring.maxLat},${ring.maxLon}`;
  const before = shown.current?.key === key ? shown.current.box : null;
  const box = boxWithVessel(before, ring, vessel, marginM);
  shown.current = { key, box };
  return box;
}
