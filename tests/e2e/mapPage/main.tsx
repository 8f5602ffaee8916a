// A page that draws one MiniMap for the browser tests, from its query string:
//   ?lat=…&lon=…&zoom=…&view=chart|hybrid|satellite|street|relief&w=…&h=…
// The view is stored as the map's preference before the map mounts, the way a person's
// earlier choice would be. The zoom buttons move the map the way its owner would; the
// "Close map" / "Open map" button takes the map away and brings it back, as a view change does.

import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';

import 'maplibre-gl/dist/maplibre-gl.css';
import '../../../web/assets/index.css';

import { DEFAULT_MAP_PREFS, writeMapPrefs, type MapViewId } from '../../../web/navigation';
import { MiniMap } from '../../../web/navigation/screens';

const q = new URLSearchParams(location.search);
const num = (name: string, fallback: number) => (q.has(name) ? Number(q.get(name)) : fallback);
const view = (q.get('view') ?? 'chart') as MapViewId;
writeMapPrefs({ ...DEFAULT_MAP_PREFS, view, seamarks: q.get('seamarks') === '1' });

function TestMap() {
  const [zoom, setZoom] = useState(num('zoom', 12));
  const [shown, setShown] = useState(true);
  return (
    <div style={{ width: num('w', 480), height: num('h', 300) }}>
      {shown && <MiniMap lat={num('lat', 0)} lon={num('lon', 0)} zoom={zoom} onZoom={setZoom} fill />}
      <output data-testid="zoom">{zoom}</output>
      <button type="button" onClick={() => setShown((s) => !s)}>
        {shown ? 'Close map' : 'Open map'}
      </button>
    </div>
  );
}

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <TestMap />
  </StrictMode>,
);
