// Choosing a Home Station: a marina (the preselected station's, else the home marina, else
// one searched for), then one of its stations.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { fetchNetworkStations, setHomeStation } from '../marinaCalls';
import { homeStationErrorText, type NetworkStation } from '../marinaRecords';
import { MarinaSearchField } from './MarinaSearchField';

export interface HomeMarina {
  marinaId: string;
  name: string;
}

export interface HomeStationPickerProps {
  vid: string;
  homeMarina: HomeMarina | null;
  preselected?: NetworkStation | null;
  currentStationId: string | null;
  onCancel(): void;
  onSaved(stationId: string | null): void;
  cancelLabel?: string;
}

type Stations = { at: 'loading' } | { at: 'failed' } | { at: 'done'; list: NetworkStation[] };

function startMarina(preselected: NetworkStation | null | undefined, homeMarina: HomeMarina | null): HomeMarina | null {
  if (preselected?.marinaId) return { marinaId: preselected.marinaId, name: preselected.marinaName };
  return homeMarina;
}

export function HomeStationPicker({ vid, homeMarina, preselected = null, currentStationId, onCancel, onSaved, cancelLabel = 'Cancel' }: HomeStationPickerProps) {
  const [marina, setMarina] = useState<HomeMarina | null>(() => startMarina(preselected, homeMarina));
  const [search, setSearch] = useState('');
  const [stations, setStations] = useState<Stations>({ at: 'loading' });
  const [chosen, setChosen] = useState<string | null>(preselected?.stationId ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!marina) return undefined;
    let live = true;
    setStations({ at: 'loading' });
    void fetchNetworkStations(marina.marinaId).then((answer) => {
      if (live) setStations(answer.ok ? { at: 'done', list: answer.stations } : { at: 'failed' });
    });
    return () => {
      live = false;
    };
  }, [marina]);

  const where = marina?.name || 'this marina';
  let shown: NetworkStation[] = stations.at === 'done' ? stations.list : [];
  if (stations.at !== 'loading' && preselected && preselected.marinaId === marina?.marinaId && !shown.some((s) => s.stationId === preselected.stationId)) {
    shown = [preselected, ...shown];
  }
  const canSave = !busy && chosen !== null && chosen !== currentStationId && shown.some((s) => s.stationId === chosen);

  const save = async () => {
    if (!canSave || chosen === null) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await setHomeStation(vid, chosen);
      if (!answer.ok) {
        setError(homeStationErrorText(answer));
        return;
      }
      raiseWindowEvent(WINDOW_EVENTS.homeStationUpdated);
      onSaved(answer.homeStationId);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="community-card home-station-picker">
      {!marina ? (
        <MarinaSearchField
          label="Marina"
          value={search}
          onChange={setSearch}
          renderHit={(hit) => (
            <button
              type="button"
              className="btn-secondary"
              onClick={() => {
                setMarina({ marinaId: hit.marinaId, name: hit.name });
                setChosen(null);
              }}
            >
              {`⚓ ${hit.name}`}
            </button>
          )}
        />
      ) : (
        <fieldset className="community-fieldset">
          <legend>{`Stations at ${where}`}</legend>
          {stations.at === 'loading' && <p className="note">Loading stations…</p>}
          {stations.at !== 'loading' &&
            shown.map((s) => (
              <label key={s.stationId} className="community-choice">
                <input type="radio" name={`home-station-${vid}`} checked={chosen === s.stationId} onChange={() => setChosen(s.stationId)} />
                <span>{s.name}</span>
              </label>
            ))}
          {stations.at !== 'loading' && shown.length === 0 && (
            <p className="note">{stations.at === 'failed' ? 'Could not load stations.' : `No stations at ${where} yet.`}</p>
          )}
        </fieldset>
      )}
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
      <div className="community-row">
        {marina && (
          <button type="button" className="btn-primary" disabled={!canSave} onClick={() => void save()}>
            Save
          </button>
        )}
        {marina && (
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setMarina(null);
              setChosen(null);
            }}
          >
            Choose a different marina
          </button>
        )}
        <button type="button" className="btn-secondary" onClick={onCancel}>
          {cancelLabel}
        </button>
      </div>
    </div>
  );
}
