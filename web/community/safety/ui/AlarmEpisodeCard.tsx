// One alarm episode of a vessel: what happened, who has it, the actions (acknowledge,
// dismiss, resolve) and the comments. The cloud decides the episode's state; the card sends
// the actions and shows what the episode document then says. Comments of blocked people are
// never drawn (the blocked set is followed live), and others' comments can be reported.

import { useState } from 'react';

import { acknowledgeEpisode, type AlarmEpisode, type EpisodeAction, type EpisodeActionAnswer } from '../../../core/alerts';
import { getActiveVehicleId } from '../../../core/store/VehicleManager';
import { formatTime } from '../../../core/store/vesselTime';
import { isBlockedItem } from '../blocks';
import { useBlockedSet } from '../blockedSet';
import { ReportButton } from './ReportDialog';

export type EpisodeRole = 'crew' | 'friend';

export type SendEpisodeAction = (
  action: EpisodeAction,
  ref: { vid: string; episode: string; episodeId: string },
  via: 'app',
  comment?: string,
) => Promise<EpisodeActionAnswer>;

export interface AlarmEpisodeCardProps {
  episode: AlarmEpisode;
  role: EpisodeRole;
  /** The viewer's uid (their dismissals and their own comments). */
  uid: string | null;
  send?: SendEpisodeAction;
}

/** Hours and minutes, two digits each, in the vessel's time zone. */
const clockTime = (ms: number): string => formatTime(ms, { hour: '2-digit', minute: '2-digit', hour12: false });

const ACTIVE_RED = '#b3271b';
const DONE_GREEN = '#0b7a4c';
export const COMMENT_MAX = 280;

/** The status line, or null when the friend's own line replaces it. */
export function episodeStatusText(e: AlarmEpisode, role: EpisodeRole): string {
  let text: string;
  if (e.state === 'resolved') {
    text =
      e.resolvedBy === 'sensor'
        ? `Cleared — the alarm stopped at ${clockTime(e.resolvedAt)}.`
        : `Resolved by ${e.resolvedByName || 'the crew'} at ${clockTime(e.resolvedAt)}.`;
  } else if (e.state === 'acknowledged') {
    text = `${e.ackByName || 'Someone'} has it (${clockTime(e.ackAt)}).`;
  } else text = 'Nobody has said they’ve got it yet.';
  if (role === 'crew' && e.state !== 'resolved' && (e.friendEscalation === 'immediate' || e.friendEscalation === 'sent')) {
    text += ' Your friends have been told.';
  }
  return text;
}

export function AlarmEpisodeCard({ episode: e, role, uid, send = acknowledgeEpisode }: AlarmEpisodeCardProps) {
  const [busy, setBusy] = useState<EpisodeAction | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [comment, setComment] = useState('');
  const [repeatsForCrew, setRepeatsForCrew] = useState(false);
  const blocked = useBlockedSet();

  const dismissedByMe = !!uid && e.dismissedBy.includes(uid);
  const friendAcked = role === 'friend' && ((repeatsForCrew && !dismissedByMe && e.state === 'active') || dismissedByMe);
  const ref = { vid: e.vid, episode: e.id, episodeId: e.episodeId };

  async function run(action: EpisodeAction, text?: string) {
    setBusy(action);
    setError(null);
    const answer = await send(action, ref, 'app', text);
    setBusy(null);
    if (!answer.ok) {
      setError(answer.ended ? 'That alarm has already ended.' : answer.error || 'Could not send.');
      return;
    }
    if (action === 'ack' && answer.keepsRepeating) setRepeatsForCrew(true);
    if (action === 'comment') setComment('');
  }

  const label = (action: EpisodeAction, text: string) => (busy === action ? 'Sending…' : text);
  const active = e.state === 'active';
  // The comments wait for the blocked set (the alarm itself and its buttons do not).
  const comments = blocked ? e.comments.filter((c) => !isBlockedItem({ authorUid: c.by }, blocked)) : [];

  return (
    <div className="glass-card alarm-episode" data-testid={`alarm-episode-${e.id}`}>
      <div className="status-row-name">
        {e.headline || 'Alarm'}
        {e.startedAt > 0 && ` · ${clockTime(e.startedAt)}`}
      </div>
      {e.body && <p>{e.body}</p>}
      {friendAcked ? (
        <p role="status">You acknowledged. The crew is still being alerted.</p>
      ) : (
        <p role="status" style={{ color: active ? ACTIVE_RED : DONE_GREEN }}>
          {episodeStatusText(e, role)}
        </p>
      )}
      <div className="alarm-episode-actions">
        {active && !friendAcked && (
          <button type="button" className="btn-primary" disabled={busy !== null} onClick={() => void run('ack')}>
            {label('ack', role === 'crew' && e.dismissible ? 'Acknowledge for All' : 'I’ve got it')}
          </button>
        )}
        {role === 'crew' && e.dismissible && active && (
          <button
            type="button"
            className="btn-secondary"
            aria-pressed={dismissedByMe}
            disabled={busy !== null || dismissedByMe}
            onClick={() => void run('dismiss')}
          >
            {label('dismiss', 'Dismiss')}
          </button>
        )}
        {role === 'crew' && e.state !== 'resolved' && (
          <button type="button" className="btn-secondary" disabled={busy !== null} onClick={() => void run('resolve')}>
            {label('resolve', 'Mark resolved')}
          </button>
        )}
      </div>
      {!blocked && e.comments.length > 0 && <p className="note">Loading…</p>}
      {comments.length > 0 && (
        <ul className="alarm-episode-comments">
          {comments.map((c, i) => (
            <li key={`${c.by}-${c.at}-${i}`}>
              {`${c.name || 'Someone'}: ${c.text}${c.at ? ` · ${clockTime(c.at)}` : ''}`}
              {c.by !== uid && c.at > 0 && (
                <ReportButton
                  what="comment"
                  target={{ type: 'alarmComment', vid: e.vid, episode: e.id, at: c.at }}
                  myVid={getActiveVehicleId() || null}
                  blockUid={c.by}
                  blockName={c.name}
                />
              )}
            </li>
          ))}
        </ul>
      )}
      {e.state !== 'resolved' && (
        <form
          className="alarm-episode-comment"
          onSubmit={(ev) => {
            ev.preventDefault();
            if (comment.trim() !== '' && busy === null) void run('comment', comment.trim());
          }}
        >
          <input
            className="form-input"
            aria-label="Add a comment"
            placeholder="Add a comment (e.g. On my way)"
            maxLength={COMMENT_MAX}
            value={comment}
            onChange={(ev) => setComment(ev.target.value)}
          />
          <button type="submit" className="btn-secondary" disabled={busy !== null || comment.trim() === ''}>
            {label('comment', 'Send')}
          </button>
        </form>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}
