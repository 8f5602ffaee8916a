// The active vessel's open alarm episodes, each as a crew card; nothing when none is open.

import { useEffect, useState, type ComponentType } from 'react';

import { subscribeOpenEpisodes, type AlarmEpisode } from '../core/alerts';
import { WINDOW_EVENTS } from '../core/base/windowEvents';
import { getActiveVehicleId } from '../core/store/VehicleManager';
import { AlarmEpisodeCard, type AlarmEpisodeCardProps } from '../community/screens';
import { useRereadOn } from './hooks';

export interface OpenAlarmsCardProps {
  uid: string | null;
  subscribe?: typeof subscribeOpenEpisodes;
  send?: AlarmEpisodeCardProps['send'];
  /** The card each episode is drawn with (tests replace it). */
  Card?: ComponentType<AlarmEpisodeCardProps>;
}

export function OpenAlarmsCard({ uid, subscribe = subscribeOpenEpisodes, send, Card = AlarmEpisodeCard }: OpenAlarmsCardProps) {
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  const [vid, setVid] = useState(getActiveVehicleId);
  const [episodes, setEpisodes] = useState<AlarmEpisode[]>([]);
  useEffect(() => setVid(getActiveVehicleId()), [reread]);
  useEffect(() => {
    setEpisodes([]);
    if (!vid) return;
    return subscribe(vid, setEpisodes);
  }, [vid, subscribe]);

  if (episodes.length === 0) return null;
  return (
    <section className="open-alarms" aria-label="Open alarms">
      <h3>{`Open alarms (${episodes.length})`}</h3>
      {episodes.map((e) => (
        <Card key={e.id} episode={e} role="crew" uid={uid} send={send} />
      ))}
    </section>
  );
}
