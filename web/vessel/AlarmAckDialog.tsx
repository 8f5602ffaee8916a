// The alarm dialog opened from a push or a link (`open_alarm_episode`): the episode's card
// in the link's role. A tap on a push's "I've got it" action is sent at once, before the
// episode shows.

import { useEffect, useState, type ComponentType } from 'react';

import { acknowledgeEpisode, subscribeEpisode, type AlarmEpisode, type AlarmLink } from '../core/alerts';
import { WINDOW_EVENTS, onWindowEvent } from '../core/base/windowEvents';
import type { FrameUser } from './frameUser';
import { AlarmEpisodeCard, type AlarmEpisodeCardProps } from '../community/screens';

export interface AlarmAckDialogProps {
  user: FrameUser | null;
  subscribe?: typeof subscribeEpisode;
  send?: typeof acknowledgeEpisode;
  /** The card the episode is drawn with (tests replace it). */
  Card?: ComponentType<AlarmEpisodeCardProps>;
}

export const WENT_OFF_AGAIN_TEXT = 'This alarm went off again since that notification.';

export function AlarmAckDialog({ user, subscribe = subscribeEpisode, send = acknowledgeEpisode, Card = AlarmEpisodeCard }: AlarmAckDialogProps) {
  const [link, setLink] = useState<AlarmLink | null>(null);
  const [episode, setEpisode] = useState<AlarmEpisode | null>(null);
  const [pushNote, setPushNote] = useState<string | null>(null);

  useEffect(
    () =>
      onWindowEvent(WINDOW_EVENTS.openAlarmEpisode, (detail) => {
        if (!detail) return;
        setEpisode(null);
        setPushNote(null);
        setLink(detail);
        if (detail.ackFromPush) {
          void send('ack', { vid: detail.vid, episode: detail.episode, episodeId: detail.episodeId }, 'push').then((answer) => {
            if (answer.ok) return;
            setPushNote(answer.ended ? 'That alarm had already ended.' : `Your “I’ve got it” was not sent: ${answer.error || 'try again'}`);
          });
        }
      }),
    [send],
  );

  useEffect(() => {
    if (!link) return;
    return subscribe({ vid: link.vid, episode: link.episode }, setEpisode);
  }, [link, subscribe]);

  if (!link) return null;
  const close = () => setLink(null);
  const cardSend: AlarmEpisodeCardProps['send'] = (action, ref, via, comment) => send(action, ref, via, comment);
  return (
    <div className="modal-backdrop" role="presentation" onClick={close}>
      <div className="glass-card alarm-dialog" role="dialog" aria-label="Alarm" onClick={(e) => e.stopPropagation()}>
        {pushNote && <p role="alert">{pushNote}</p>}
        {episode && episode.episodeId !== link.episodeId && episode.state === 'active' && <p>{WENT_OFF_AGAIN_TEXT}</p>}
        {episode && <Card episode={episode} role={link.role} uid={user?.uid ?? null} send={cardSend} />}
        <button type="button" className="btn-secondary" onClick={close}>
          Close
        </button>
      </div>
    </div>
  );
}
