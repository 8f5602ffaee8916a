// "Home Station": the Quaybright Network station this boat calls home, and (for its owner
// and co-owners) choosing, changing and clearing it. Hidden until the vessel's network
// record has been read, and when that read fails.

import { useCallback, useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../../core/base/windowEvents';
import { isOwnerOrCoownerHere } from '../../profile/statusPage';
import { fetchNetworkVessel, setHomeStation } from '../marinaCalls';
import { HOME_STATION_TEXTS, homeStationErrorText, stationLine, type NetworkVessel } from '../marinaRecords';
import { HomeStationPicker, type HomeMarina } from './HomeStationPicker';

export const HOME_STATION_INTRO = 'The Quaybright Network station this boat calls home. The station’s owner can see this boat’s name.';

/** Whether the user owns or co-owns the active vessel, followed as the role and settings change. */
export function useOwnerOrCoowner(): boolean {
  const [may, setMay] = useState(isOwnerOrCoownerHere);
  useEffect(() => {
    const again = () => setMay(isOwnerOrCoownerHere());
    const stopRole = onWindowEvent(WINDOW_EVENTS.roleUpdated, again);
    const stopSettings = onWindowEvent(WINDOW_EVENTS.settingsUpdated, again);
    return () => {
      stopRole();
      stopSettings();
    };
  }, []);
  return may;
}

export interface HomeStationSectionProps {
  vid: string;
  homeMarina: HomeMarina | null;
}

export function HomeStationSection({ vid, homeMarina }: HomeStationSectionProps) {
  const [record, setRecord] = useState<NetworkVessel | null>(null);
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<{ ok: boolean; text: string } | null>(null);
  const may = useOwnerOrCoowner();

  const read = useCallback(async (live: () => boolean) => {
    const answer = await fetchNetworkVessel(vid);
    if (live()) setRecord(answer.ok ? { homeStationId: answer.homeStationId, station: answer.station } : null);
  }, [vid]);

  useEffect(() => {
    let live = true;
    void read(() => live);
    const stop = onWindowEvent(WINDOW_EVENTS.homeStationUpdated, () => void read(() => live));
    return () => {
      live = false;
      stop();
    };
  }, [read]);

  if (!record) return null;

  const current = record.station ? stationLine(record.station) : record.homeStationId ? 'No longer available' : 'Not set';
  const clear = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const answer = await setHomeStation(vid, null);
      if (!answer.ok) {
        setLine({ ok: false, text: homeStationErrorText(answer) });
        return;
      }
      setLine({ ok: true, text: 'Home Station cleared.' });
      raiseWindowEvent(WINDOW_EVENTS.homeStationUpdated);
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="community-card home-station">
      <h4>Home Station</h4>
      <p className="note">{HOME_STATION_INTRO}</p>
      <p data-testid="home-station-current">{current}</p>
      {may ? (
        picking ? (
          <HomeStationPicker
            vid={vid}
            homeMarina={homeMarina}
            currentStationId={record.homeStationId}
            onCancel={() => setPicking(false)}
            onSaved={() => {
              setPicking(false);
              setLine({ ok: true, text: 'Home Station set.' });
            }}
          />
        ) : (
          <div className="community-row">
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setPicking(true)}>
              {record.homeStationId ? 'Change' : 'Choose'}
            </button>
            {record.homeStationId && (
              <button type="button" className="btn-secondary" disabled={busy} onClick={() => void clear()}>
                Clear
              </button>
            )}
          </div>
        )
      ) : (
        <p className="note">{HOME_STATION_TEXTS.notOwner}</p>
      )}
      {line && (
        <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
    </section>
  );
}
