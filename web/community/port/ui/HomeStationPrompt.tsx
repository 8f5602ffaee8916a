// The Home Station prompt a station link opens: once signed in, on a real vessel the user
// owns or co-owns, it offers that station as the vessel's Home Station. Until the user may
// decide, the link waits; when the vessel's network record or the station cannot be read,
// or the station already is the Home Station, it is forgotten without a word.

import { useEffect, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { fetchNetworkStation, fetchNetworkVessel } from '../marinaCalls';
import type { NetworkStation } from '../marinaRecords';
import { isRealVessel, readPortVessel } from '../portVessel';
import { dropPendingStation, pendingStationId } from '../stationLink';
import { HOME_STATION_INTRO, useOwnerOrCoowner } from './HomeStationSection';
import { HomeStationPicker } from './HomeStationPicker';

type Prompt =
  | { at: 'none' }
  | { at: 'choose'; vid: string; vesselName: string; station: NetworkStation; currentStationId: string | null }
  | { at: 'saved'; vesselName: string };

/** Whether the user's vessel is ready for the prompt now. */
function useActiveRealVessel() {
  const [vessel, setVessel] = useState(readPortVessel);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVessel(readPortVessel())), []);
  return vessel;
}

export function HomeStationPrompt({ signedIn }: { signedIn: boolean }) {
  const vessel = useActiveRealVessel();
  const may = useOwnerOrCoowner();
  const [prompt, setPrompt] = useState<Prompt>({ at: 'none' });
  const checking = useRef(false);

  useEffect(() => {
    if (!signedIn || !may || !isRealVessel(vessel.vid) || prompt.at !== 'none' || checking.current) return;
    const stationId = pendingStationId();
    if (!stationId) return;
    checking.current = true;
    const vid = vessel.vid;
    void (async () => {
      try {
        const record = await fetchNetworkVessel(vid);
        if (!record.ok || record.homeStationId === stationId) {
          dropPendingStation();
          return;
        }
        const station = await fetchNetworkStation(stationId);
        if (!station.ok) {
          dropPendingStation();
          return;
        }
        setPrompt({ at: 'choose', vid, vesselName: vessel.name, station: station.station, currentStationId: record.homeStationId });
      } finally {
        checking.current = false;
      }
    })();
  }, [signedIn, may, vessel.vid, vessel.name, prompt.at]);

  if (prompt.at === 'none') return null;
  const close = () => {
    dropPendingStation();
    setPrompt({ at: 'none' });
  };
  return (
    <div className="modal-backdrop">
      <div className="glass-card alarm-dialog home-station-prompt" role="dialog" aria-modal="true" aria-label="Home Station">
        <h3>Home Station</h3>
        {prompt.at === 'choose' ? (
          <>
            <p>{`Choose the Home Station for ${prompt.vesselName || 'this vessel'}: ${HOME_STATION_INTRO[0].toLowerCase()}${HOME_STATION_INTRO.slice(1)}`}</p>
            <HomeStationPicker
              vid={prompt.vid}
              homeMarina={null}
              preselected={prompt.station}
              currentStationId={prompt.currentStationId}
              cancelLabel="Not now"
              onCancel={close}
              onSaved={() => {
                dropPendingStation();
                setPrompt({ at: 'saved', vesselName: prompt.vesselName });
              }}
            />
          </>
        ) : (
          <>
            <p role="status">{`Home Station set for ${prompt.vesselName || 'this vessel'}.`}</p>
            <div className="community-row">
              <button type="button" className="btn-primary" onClick={close}>
                Done
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
