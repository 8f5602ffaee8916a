// The people map: full screen around the user's vessel, with the friends that share their
// position and the boats listed nearby. Friends are read when the map opens and, like the
// shared positions card, again each minute while the page is visible, so a share that ends
// while the map stays open takes its marker with it. Nearby boats are asked for again
// whenever the vessel's position or the zoom changes (panning alone does not ask), over the
// radius the view reaches. The vessel's position is sent for that search and nothing else.

import { useEffect, useMemo, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { readVehicleLocation } from '../../../core/store/vehicleLocation';
import { MiniMap } from '../../../navigation/screens';
import { fetchNearbyBoats } from '../sharedCalls';
import type { HubSectionProps } from '../../base/hubSection';
import { MARKER_COLORS, peopleMarkers, radiusForView, type NearbyBoat, type PeopleMarker } from '../nearby';
import { loadSharedPositions } from '../sharedReads';
import { SHARED_POSITIONS_POLL_MS } from './SharedPositionsCard';
import { usePolledList } from './sharedHooks';

export const PEOPLE_MAP_NO_POSITION = 'The map needs your vessel’s position. Once a GPS fix arrives, your friends and nearby boats appear here.';
export const PEOPLE_MAP_START_ZOOM = 12;

function windowSize(): { width: number; height: number } {
  const w = globalThis as { innerWidth?: number; innerHeight?: number };
  return { width: w.innerWidth || 1000, height: w.innerHeight || 800 };
}

function useVesselPosition(): { lat: number; lon: number } | null {
  const read = () => {
    const p = readVehicleLocation();
    return p ? { lat: p.lat, lon: p.lon } : null;
  };
  const [pos, setPos] = useState(read);
  useEffect(
    () =>
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, () =>
        setPos((old) => {
          const next = read();
          return old && next && old.lat === next.lat && old.lon === next.lon ? old : next;
        }),
      ),
    [],
  );
  return pos;
}

export function PeopleMap({ onBack }: { onBack(): void }) {
  const pos = useVesselPosition();
  const [zoom, setZoom] = useState(PEOPLE_MAP_START_ZOOM);
  const friends = usePolledList(loadSharedPositions, SHARED_POSITIONS_POLL_MS);
  const [boats, setBoats] = useState<NearbyBoat[]>([]);
  const [tapped, setTapped] = useState<PeopleMarker | null>(null);
  const asked = useRef(0);

  const lat = pos?.lat ?? null;
  const lon = pos?.lon ?? null;
  useEffect(() => {
    const mine = ++asked.current;
    if (lat === null || lon === null) {
      setBoats([]);
      return;
    }
    const { width, height } = windowSize();
    void fetchNearbyBoats(lat, lon, radiusForView(lat, zoom, width, height)).then((list) => {
      if (mine === asked.current) setBoats(list);
    });
  }, [lat, lon, zoom]);

  const markers = useMemo(
    () => peopleMarkers(friends ?? [], boats).map((m) => ({ ...m, onClick: () => setTapped(m) })),
    [friends, boats],
  );

  if (!pos) {
    return (
      <div className="people-map people-map-empty">
        <div className="people-map-top">
          <button type="button" className="people-map-back" aria-label="Back to friends" onClick={onBack}>
            ←
          </button>
          <h2>Friends</h2>
        </div>
        <p>{PEOPLE_MAP_NO_POSITION}</p>
      </div>
    );
  }

  return (
    <div className="people-map">
      <div className="people-map-canvas">
        <MiniMap lat={pos.lat} lon={pos.lon} zoom={zoom} onZoom={setZoom} fill markers={markers} />
      </div>
      <div className="people-map-top">
        <button type="button" className="people-map-back" aria-label="Back to friends" onClick={onBack}>
          ←
        </button>
        <ul className="people-map-legend" aria-label="Legend">
          {(
            [
              ['Friends', MARKER_COLORS.friend],
              ['Nearby', MARKER_COLORS.nearby],
              ['Public', MARKER_COLORS.public],
            ] as const
          ).map(([label, color]) => (
            <li key={label}>
              <span className="people-map-swatch" style={{ background: color }} aria-hidden="true" />
              {label}
            </li>
          ))}
        </ul>
      </div>
      {tapped && (
        <div className="glass-card people-map-card" role="dialog" aria-label={tapped.label}>
          <strong>{tapped.label}</strong>
          <button type="button" className="btn-secondary" onClick={() => setTapped(null)}>
            Close
          </button>
        </div>
      )}
    </div>
  );
}

/** The hub's Map section: the people map, whose way back is the hub's default route. */
// Its back button says where it goes: the People section, where the friends are.
export const PeopleMapSection = ({ go }: HubSectionProps) => <PeopleMap onBack={() => go({ at: 'people' })} />;
