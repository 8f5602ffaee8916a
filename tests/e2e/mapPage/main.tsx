// A page that draws one MiniMap for the browser tests, from its query string:
//   ?lat=…&lon=…&zoom=…&view=chart|hybrid|satellite|street|relief&w=…&h=…
// The view is stored as the map's preference before the map mounts, the way a person's
// earlier choice would be. The zoom buttons move the map the way its owner would.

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
  return (
    <div style={{ width: num('w', 480), height: num('h', 300) }}>
      <MiniMap lat={num('lat', 0)} lon={num('lon', 0)} zoom={zoom} onZoom={setZoom} fill />
      <output data-testid="zoom">{zoom}</output>
    </div>
  );
}

createRoot(document.getElementById('root') as HTMLElement).render(
  <StrictMode>
    <TestMap />
  </StrictMode>,
);
