// The map's layers panel: the base view, the here-line, the relief opacity and the overlays.

import { useId, useState } from 'react';

import type { ChartState } from './mapGeometry';
import { DEFAULT_MAP_PREFS, isChartView, MAP_VIEWS, type MapPrefs } from './mapPrefs';
import { mapHereText } from './mapTexts';

export interface MapLayersPanelProps {
  prefs: MapPrefs;
  onChange(prefs: MapPrefs): void;
  state: ChartState;
  survey: boolean;
}

export function MapLayersPanel({ prefs, onChange, state, survey }: MapLayersPanelProps) {
  const [open, setOpen] = useState(false);
  const name = useId();
  const chartView = isChartView(prefs.view);
  const changed = prefs.view !== DEFAULT_MAP_PREFS.view || prefs.ienc !== DEFAULT_MAP_PREFS.ienc;
  return (
    <div className="minimap-layers">
      <button
        type="button"
        className={`minimap-btn minimap-layers-btn${open || changed ? ' on' : ''}`}
        aria-label="Map layers"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span aria-hidden="true">⚙</span> MAP
      </button>
      {open && (
        <div className="minimap-layers-panel" role="group" aria-label="Map layers">
          <div className="minimap-layers-head">SHOW</div>
          {MAP_VIEWS.map((v) => (
            <label key={v.id} className="minimap-layers-row">
              <input type="radio" name={name} checked={prefs.view === v.id} onChange={() => onChange({ ...prefs, view: v.id })} />
              {v.label}
            </label>
          ))}
          <p className="minimap-layers-here">{mapHereText(prefs.view, state, survey)}</p>
          {prefs.view === 'relief' && (
            <label className="minimap-layers-row">
              Relief
              <input
                type="range"
                aria-label="Relief opacity"
                min={30}
                max={100}
                step={5}
                value={prefs.reliefOpacity}
                onChange={(e) => onChange({ ...prefs, reliefOpacity: Number(e.target.value) })}
              />
              <span>{prefs.reliefOpacity}%</span>
            </label>
          )}
          <div className="minimap-layers-head">ADD ON TOP</div>
          <label className="minimap-layers-row">
            <input
              type="checkbox"
              disabled={chartView}
              checked={prefs.seamarks && !chartView}
              onChange={(e) => onChange({ ...prefs, seamarks: e.target.checked })}
            />
            Seamarks (OpenSeaMap)
          </label>
          <p className="minimap-layers-note">{chartView ? 'Already drawn by the chart' : 'Buoys and lights, crowd-mapped'}</p>
          <label className="minimap-layers-row">
            <input type="checkbox" checked={prefs.ienc} onChange={(e) => onChange({ ...prefs, ienc: e.target.checked })} />
            Inland river charts (USACE)
          </label>
          <p className="minimap-layers-note">Shown for reference. The planner does not check depths against it.</p>
        </div>
      )}
    </div>
  );
}
