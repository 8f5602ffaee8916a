// The map itself, behind MiniMap: the vessel, rings, tracks, markers and routes over the
// chosen base view, with an honest word on what the water shown is. The renderer is
// maplibre-gl; its worker script is served from the page's own files.

import 'maplibre-gl/dist/maplibre-gl.css';
import { Map as RendererMap, Marker, prewarm, setWorkerUrl, type MapSourceDataEvent, type StyleSpecification } from 'maplibre-gl';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
import { useEffect, useMemo, useRef, useState } from 'react';

import { MapLayersPanel } from './MapLayersPanel';
import {
  chartStateOf,
  clampZoom,
  fitPadding,
  fromRendererZoom,
  HATCH_IMAGE_ID,
  HATCH_PIXEL_RATIO,
  HATCH_SIZE,
  hatchPixels,
  sampleGrid,
  surveyCoversView,
  toRendererZoom,
  zoomRange,
  type Box,
  type ChartState,
  type LatLon,
} from './mapGeometry';
import { fetchOncePerLoad, parseChartMeta, parseSurveyMeta, type ChartMeta, type SurveyMeta } from './mapMeta';
import { isChartView, readMapPrefs, writeMapPrefs, type MapPrefs } from './mapPrefs';
import { CHART_META_PATH, mapServicesFromBuild, STREET_STYLE_PATHS, SURVEY_META_PATH } from './mapServices';
import { baseSourcesOf, buildMapStyle, CHART_SAMPLE_LAYERS, type MapTheme } from './mapStyle';
import { mapAttribution, mapChipText, MAP_OFFLINE_TEXT, MAP_UNAVAILABLE_TEXT } from './mapTexts';
import type { MapOverlayContext, MiniMapProps } from './mapProps';

export const DEFAULT_TRACK_COLOR = '#0b7a4c';
/**
 * More base-tile errors than this lay the offline notice over the map; so do any once the map
 * has settled with no tile loaded over the network at all.
 */
export const OFFLINE_TILE_ERRORS = 6;

let workerSet = false;
/**
 * Points the renderer at its worker script and keeps its workers for the page's life. The
 * renderer ends its workers when the last map goes and starts new ones with the next map, and
 * in WebKit that is three workers, each a JavaScript engine of its own loading the worker
 * script afresh: a view that opens and closes a map every few seconds left the engine a few
 * megabytes bigger each time. Claimed once here, the same workers serve every map.
 */
function pointWorkerAtBuiltFile(): void {
  if (workerSet) return;
  setWorkerUrl(workerUrl);
  prewarm();
  workerSet = true;
}

// ---- Theme and the fetched documents ----------------------------------------------------------------

export function themeOf(colorScheme: string, prefersDark: boolean): MapTheme {
  const words = colorScheme.split(/\s+/).filter((w) => w === 'light' || w === 'dark');
  if (words.length === 1) return words[0] as MapTheme;
  return prefersDark ? 'dark' : 'light';
}

function pageTheme(): MapTheme {
  const scheme = typeof getComputedStyle === 'function' ? getComputedStyle(document.documentElement).colorScheme : '';
  const dark = typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;
  return themeOf(scheme ?? '', dark);
}

function useTheme(): MapTheme {
  const [theme, setTheme] = useState<MapTheme>(pageTheme);
  useEffect(() => {
    const update = () => setTheme(pageTheme());
    const media = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
    media?.addEventListener('change', update);
    const observer = new MutationObserver(update);
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['style', 'class', 'data-theme'] });
    return () => {
      media?.removeEventListener('change', update);
      observer.disconnect();
    };
  }, []);
  return theme;
}

function useFetched<T>(url: string, parse: (raw: unknown) => T | null): T | null {
  const [value, setValue] = useState<T | null>(null);
  useEffect(() => {
    let live = true;
    setValue(null);
    void fetchOncePerLoad(url).then((raw) => live && setValue(parse(raw)));
    return () => {
      live = false;
    };
  }, [url, parse]);
  return value;
}

const parseStreetStyle = (raw: unknown): StyleSpecification | null => {
  const s = raw as StyleSpecification | null;
  return s && s.version === 8 && typeof s.sources === 'object' && Array.isArray(s.layers) ? s : null;
};

// ---- The component ----------------------------------------------------------------------------------

interface Readout {
  state: ChartState;
  survey: boolean;
  offline: boolean;
}

export default function MapView(props: MiniMapProps) {
  const {
    lat,
    lon,
    zoom,
    onZoom,
    rings,
    track,
    trackColor = DEFAULT_TRACK_COLOR,
    markers,
    route,
    routePreview,
    fitTo,
    maxZoom,
    aspect = '16 / 10',
    fill = false,
    showVessel = true,
    children,
  } = props;
  const services = useMemo(mapServicesFromBuild, []);
  const theme = useTheme();
  const [prefs, setPrefsState] = useState<MapPrefs>(() => readMapPrefs());
  const setPrefs = (next: MapPrefs) => {
    writeMapPrefs(next);
    setPrefsState(next);
  };
  const chart = useFetched<ChartMeta>(`${services.apiBase}${CHART_META_PATH}`, parseChartMeta);
  const survey = useFetched<SurveyMeta>(`${services.apiBase}${SURVEY_META_PATH}`, parseSurveyMeta);
  const street = useFetched<StyleSpecification>(`${services.vectorTiles}${STREET_STYLE_PATHS[theme]}`, parseStreetStyle);

  const style = useMemo(
    () => buildMapStyle({ prefs, theme, services, street, chart, survey, rings, track, trackColor, route, routePreview }),
    [prefs, theme, services, street, chart, survey, rings, track, trackColor, route, routePreview],
  );

  const range = zoomRange(maxZoom);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const mapRef = useRef<RendererMap | null>(null);
  const [failed, setFailed] = useState(false);
  const [readout, setReadout] = useState<Readout>({ state: 'pending', survey: false, offline: false });
  const [following, setFollowing] = useState(true);
  const [dragged, setDragged] = useState(false);
  const [overlay, setOverlay] = useState<MapOverlayContext | null>(null);

  // What the renderer's event handlers read: the newest inputs, without rebinding them.
  const live = useRef({ prefs, chart, survey, onZoom, zoom, range, fitTo, props, following, style });
  live.current = { prefs, chart, survey, onZoom, zoom, range, fitTo, props, following, style };
  const counters = useRef({ chartErrors: 0, baseErrors: 0, networkTiles: 0, userMoved: false });
  // The view and chart the renderer's current style was built from. The chart is judged on
  // what the renderer shows: between a new input and its style reaching the renderer (at once,
  // or at the next idle while a style loads) the chart's layers are still the old, hidden ones,
  // and sampling them would read as "no chart here".
  const shown = useRef({ view: prefs.view, chart });

  // The renderer: made once per mount.
  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    let map: RendererMap;
    try {
      pointWorkerAtBuiltFile();
      map = new RendererMap({
        container,
        style: live.current.style,
        center: [lon, lat],
        zoom: toRendererZoom(clampZoom(zoom ?? 13, maxZoom)),
        minZoom: toRendererZoom(range.min),
        maxZoom: toRendererZoom(range.max),
        dragRotate: false,
        pitchWithRotate: false,
        attributionControl: false,
      });
    } catch (e) {
      console.error('MiniMap: map unavailable', e);
      setFailed(true);
      return;
    }
    map.touchZoomRotate.disableRotation();
    map.keyboard.disableRotation();
    mapRef.current = map;

    const addHatch = () => {
      if (map.hasImage(HATCH_IMAGE_ID)) return;
      map.addImage(HATCH_IMAGE_ID, { width: HATCH_SIZE, height: HATCH_SIZE, data: hatchPixels() }, { pixelRatio: HATCH_PIXEL_RATIO });
    };
    map.on('style.load', addHatch);
    map.on('styleimagemissing', (e: { id: string }) => {
      if (e.id === HATCH_IMAGE_ID) addHatch();
    });

    const sourceType = (id: string | undefined) => (id ? (map.getSource(id)?.type ?? '') : '');
    const fetchedOverNetwork = (id: string | undefined) => ['raster', 'vector', 'raster-dem'].includes(sourceType(id));
    map.on('error', (event) => {
      const e = event as unknown as { sourceId?: string; error?: { status?: number } };
      const id = e.sourceId;
      if (!id) return;
      if (id === 'chart') {
        // A missing chart tile is an answer (nothing charted there), not a failure.
        if (e.error?.status !== 404) counters.current.chartErrors++;
        return;
      }
      if (baseSourcesOf(live.current.prefs.view).includes(id)) {
        counters.current.baseErrors++;
        if (counters.current.baseErrors > OFFLINE_TILE_ERRORS) setReadout((r) => (r.offline ? r : { ...r, offline: true }));
        // The renderer asks for the parent tile that stands in for a failed one only when it
        // draws again, which a map left alone does not do.
        map.triggerRepaint();
      }
    });
    map.on('sourcedata', (e: MapSourceDataEvent) => {
      if (!e.tile || e.sourceId === 'seamarks' || !fetchedOverNetwork(e.sourceId)) return;
      counters.current.networkTiles++;
      if (counters.current.baseErrors === 0) return;
      counters.current.baseErrors = 0;
      setReadout((r) => (r.offline ? { ...r, offline: false } : r));
    });

    map.on('idle', () => {
      // Settled with failed base tiles and nothing loaded over the network: a small map, or one
      // zoomed far out, has too few tiles to reach the count.
      if (counters.current.baseErrors > 0 && counters.current.networkTiles === 0) {
        setReadout((r) => (r.offline ? r : { ...r, offline: true }));
      }
      const { prefs: p, survey: sv } = live.current;
      const view = p.view;
      const { view: shownView, chart: c } = shown.current;
      const z = fromRendererZoom(map.getZoom());
      const b = map.getBounds();
      const box: Box = { minLat: b.getSouth(), minLon: b.getWest(), maxLat: b.getNorth(), maxLon: b.getEast() };
      const surveyFlag =
        (isChartView(view) || view === 'relief') && surveyCoversView(sv ? { minZoom: sv.minZoom, covered: sv.covered } : null, box, z);
      let state: ChartState | null = null;
      if (isChartView(view) && isChartView(shownView)) {
        const canvas = map.getCanvas();
        const w = canvas.clientWidth, h = canvas.clientHeight;
        let hits = 0;
        const grid = sampleGrid(w, h);
        const layers = CHART_SAMPLE_LAYERS.filter((id) => map.getLayer(id));
        const layersReady = layers.length === CHART_SAMPLE_LAYERS.length;
        if (z >= 5 && c && layersReady) {
          for (const pt of grid) if (map.queryRenderedFeatures([pt.x, pt.y], { layers }).length > 0) hits++;
        }
        state = chartStateOf({ zoom: z, chartUsable: !!c, hits, points: grid.length, tileErrors: counters.current.chartErrors, layersReady });
      }
      counters.current.chartErrors = 0;
      setReadout((r) => {
        const next = { ...r, survey: surveyFlag, state: state ?? r.state };
        return next.state === r.state && next.survey === r.survey ? r : next;
      });
    });

    const report = () => {
      const { onZoom: report, zoom: held, range: rg } = live.current;
      if (!report) return;
      const rounded = clampZoom(Math.round(fromRendererZoom(map.getZoom())), rg.max);
      if (rounded !== held) report(rounded);
    };
    map.on('moveend', report);

    const userMove = (e: { originalEvent?: unknown }) => {
      if (!e.originalEvent) return;
      counters.current.userMoved = true;
    };
    map.on('dragstart', (e: { originalEvent?: unknown }) => {
      userMove(e);
      if (e.originalEvent) {
        setFollowing(false);
        setDragged(true);
      }
    });
    map.on('zoomstart', userMove);

    const drawOverlay = () => {
      const canvas = map.getCanvas();
      const c = map.getCenter();
      setOverlay({
        lat: c.lat,
        lon: c.lng,
        zoom: fromRendererZoom(map.getZoom()),
        widthPx: canvas.clientWidth,
        heightPx: canvas.clientHeight,
        project: (la, lo) => {
          const p = map.project([lo, la]);
          return { x: p.x, y: p.y };
        },
        unproject: (x, y) => {
          const p = map.unproject([x, y]);
          return { lat: p.lat, lon: p.lng };
        },
      });
    };
    map.on('move', drawOverlay);
    map.on('load', drawOverlay);

    const fitNow = () => {
      const box = live.current.fitTo;
      if (!box || counters.current.userMoved) return;
      const canvas = map.getCanvas();
      map.fitBounds(
        [
          [box.minLon, box.minLat],
          [box.maxLon, box.maxLat],
        ],
        {
          padding: fitPadding(live.current.props.fitPadding, canvas.clientWidth, canvas.clientHeight),
          duration: 400,
          maxZoom: toRendererZoom(live.current.range.max),
        },
      );
    };
    const resize = () => {
      map.resize();
      drawOverlay();
      fitNow();
    };
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(resize) : null;
    observer?.observe(container);
    const onVisible = () => {
      if (document.visibilityState === 'visible') map.resize();
    };
    document.addEventListener('visibilitychange', onVisible);

    return () => {
      observer?.disconnect();
      document.removeEventListener('visibilitychange', onVisible);
      mapRef.current = null;
      map.remove();
    };
    // The renderer is made once; later inputs reach it through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The style, as a difference; a rebuild while a style is loading waits for the next idle.
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const apply = () => {
      if (mapRef.current !== map) return;
      shown.current = { view: live.current.prefs.view, chart: live.current.chart };
      map.setStyle(live.current.style, { diff: true });
    };
    if (map.isStyleLoaded()) apply();
    else {
      map.once('idle', apply);
      return () => {
        map.off('idle', apply);
      };
    }
  }, [style]);

  // A new view starts its chart check afresh.
  useEffect(() => {
    setReadout((r) => ({ ...r, state: 'pending' }));
    counters.current.baseErrors = 0;
    counters.current.networkTiles = 0;
  }, [prefs.view]);

  // Following the vessel.
  useEffect(() => {
    const map = mapRef.current;
    if (!map || !following || live.current.fitTo) return;
    map.easeTo({ center: [lon, lat], duration: 400 });
  }, [lat, lon, following]);

  // The owner's zoom.
  useEffect(() => {
    const map = mapRef.current;
    if (!map || zoom === undefined) return;
    const target = toRendererZoom(clampZoom(zoom, maxZoom));
    if (Math.abs(map.getZoom() - target) > 1e-6) map.easeTo({ zoom: target, duration: 250 });
  }, [zoom, maxZoom]);

  // Fitting a box: stops following; repeated on resize until the user moves the map.
  const fitKey = fitTo ? `${fitTo.minLat},${fitTo.minLon},${fitTo.maxLat},${fitTo.maxLon}` : '';
  useEffect(() => {
    const map = mapRef.current;
    if (!map || !fitTo) return;
    counters.current.userMoved = false;
    setFollowing(false);
    const canvas = map.getCanvas();
    map.fitBounds(
      [
        [fitTo.minLon, fitTo.minLat],
        [fitTo.maxLon, fitTo.maxLat],
      ],
      { padding: fitPadding(props.fitPadding, canvas.clientWidth, canvas.clientHeight), duration: 400, maxZoom: toRendererZoom(range.max) },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fitKey]);

  // The vessel marker.
  const vesselRef = useRef<Marker | null>(null);
  useEffect(() => {
    const map = mapRef.current;
    if (!map || !showVessel) return;
    const el = document.createElement('div');
    el.className = 'minimap-vessel';
    el.setAttribute('aria-label', 'Vessel');
    el.innerHTML = '<span class="minimap-vessel-ring"></span><span class="minimap-vessel-dot"></span>';
    const marker = new Marker({ element: el }).setLngLat([lon, lat]).addTo(map);
    vesselRef.current = marker;
    return () => {
      marker.remove();
      vesselRef.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [showVessel, failed]);
  useEffect(() => {
    vesselRef.current?.setLngLat([lon, lat]);
  }, [lat, lon]);

  // Markers, by id.
  const markerRefs = useRef(new Map<string, { marker: Marker; el: HTMLButtonElement }>());
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const wanted = new Map((markers ?? []).map((m) => [m.id, m]));
    for (const [id, entry] of markerRefs.current)
      if (!wanted.has(id)) {
        entry.marker.remove();
        markerRefs.current.delete(id);
      }
    for (const m of wanted.values()) {
      let entry = markerRefs.current.get(m.id);
      if (!entry) {
        const el = document.createElement('button');
        el.type = 'button';
        el.className = 'minimap-marker';
        entry = { el, marker: new Marker({ element: el }).setLngLat([m.lon, m.lat]).addTo(map) };
        markerRefs.current.set(m.id, entry);
      }
      entry.marker.setLngLat([m.lon, m.lat]);
      entry.el.textContent = m.glyph;
      entry.el.title = m.tooltip ?? m.label;
      entry.el.setAttribute('aria-label', m.label);
      entry.el.style.borderColor = m.color;
      entry.el.style.color = m.color;
      entry.el.onclick = m.onClick
        ? (ev) => {
            ev.stopPropagation();
            m.onClick?.();
          }
        : null;
    }
  }, [markers, failed]);
  useEffect(
    () => () => {
      for (const entry of markerRefs.current.values()) entry.marker.remove();
      markerRefs.current.clear();
    },
    [],
  );

  const recenter = () => {
    const map = mapRef.current;
    setDragged(false);
    setFollowing(true);
    map?.easeTo({ center: [lon, lat], duration: 400 });
  };
  const held = zoom === undefined ? null : clampZoom(zoom, maxZoom);
  const step = (d: number) => held !== null && onZoom?.(clampZoom(held + d, maxZoom));

  const chip = isChartView(prefs.view) || prefs.view === 'relief' ? mapChipText(prefs.view, readout.state, readout.survey, survey?.label) : null;
  const attribution = mapAttribution({ view: prefs.view, seamarks: prefs.seamarks, ienc: prefs.ienc, streetStyleInUse: !!street });
  const cardStyle = fill ? undefined : { aspectRatio: aspect };
  const darkClass = theme === 'dark' ? ' minimap-dark' : '';

  if (failed)
    return (
      <div className={`minimap minimap-unavailable${fill ? ' minimap-fill' : ''}`} style={cardStyle} role="status">
        {MAP_UNAVAILABLE_TEXT}
      </div>
    );

  return (
    <div
      className={`minimap${fill ? ' minimap-fill' : ''}${darkClass}`}
      style={cardStyle}
      data-chart-state={readout.state}
      data-survey={readout.survey ? 'covered' : 'none'}
    >
      <div ref={containerRef} className="minimap-canvas" />
      {children !== undefined && (
        <div className="minimap-overlay">{typeof children === 'function' ? (overlay ? children(overlay) : null) : children}</div>
      )}
      {readout.offline && (
        <div className="minimap-offline" role="status">
          {MAP_OFFLINE_TEXT}
        </div>
      )}
      <div className="minimap-controls">
        <MapLayersPanel prefs={prefs} onChange={setPrefs} state={readout.state} survey={readout.survey} />
        {onZoom && (
          <>
            <button type="button" className="minimap-btn" aria-label="Zoom in" disabled={held !== null && held >= range.max} onClick={() => step(1)}>
              +
            </button>
            <button type="button" className="minimap-btn" aria-label="Zoom out" disabled={held !== null && held <= range.min} onClick={() => step(-1)}>
              −
            </button>
          </>
        )}
        {dragged && (
          <button type="button" className="minimap-btn" aria-label="Center on vessel" title="Center on vessel" onClick={recenter}>
            ⌖
          </button>
        )}
      </div>
      <div className="minimap-foot">
        {chip && <span className="minimap-chip">{chip}</span>}
        <span className="minimap-attrib">{attribution}</span>
      </div>
    </div>
  );
}
