// The Chats card: starting a conversation, the active vessel's group invitations, and the
// user's conversations in their groups, each row opening its conversation, with a bell that
// mutes it.

import { useState } from 'react';

import type { SocialRoute } from '../../../core/alerts/index';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { formatTimeAgo } from '../../../core/store/vesselTime';
import { answerGroupInvite } from '../messagingCalls';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { usePersonPhoto } from '../../profile/photoCache';
import { groupedThreads, isMuted, otherUid, ownedThreadTitle, threadIcon, type GroupInvite, type Thread } from '../chatRecords';
import { toggleMute } from '../messagingClient';
import type { ChatInbox } from '../useChatInbox';

function ThreadIcon({ thread, uid }: { thread: Thread; uid: string }) {
  const photo = usePersonPhoto(thread.kind === 'dm' ? otherUid(thread, uid) || null : null);
  if (thread.kind === 'dm' && photo) return <img className="chat-row-photo" src={photo} alt="" width={20} height={20} />;
  return <span aria-hidden="true">{threadIcon(thread)}</span>;
}

export function ChatList({ inbox, go }: { inbox: ChatInbox; go(route: SocialRoute): void }) {
  const { vid } = inbox;
  const uid = inbox.uid ?? '';
  const demo = vid === DEMO_VEHICLE_ID;
  const threads = inbox.threads ?? [];
  const [line, setLine] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const now = communityEnvironment().clock.now();

  const answer = async (invite: GroupInvite, accept: boolean) => {
    if (!vid || busy) return;
    setBusy(true);
    const r = await answerGroupInvite(vid, invite.threadId, accept);
    setBusy(false);
    setLine(r.ok ? null : r.error || 'Could not answer that invitation.');
  };

  const mute = async (thread: Thread) => {
    try {
      inbox.setMutes(await toggleMute(inbox.mutes, 'threadIds', thread.id));
      setLine(null);
    } catch (e) {
      setLine(e instanceof Error && e.message ? e.message : 'Could not change mute.');
    }
  };

  return (
    <section className="glass-card community-card chat-list">
      <h3>Chats</h3>
      {line && (
        <p role="alert" className="community-outcome-error">
          {line}
        </p>
      )}
      {demo ? (
        <DemoSocialNote />
      ) : (
        <div className="community-row">
          <button type="button" className="btn-secondary" onClick={() => go({ at: 'new-dm' })}>
            {vid ? '＋ Message a vessel' : '＋ Message someone'}
          </button>
          {vid && (
            <button type="button" className="btn-secondary" onClick={() => go({ at: 'new-group' })}>
              ＋ Group
            </button>
          )}
        </div>
      )}
      <p className="note">
        {vid
          ? 'Messages are between vessels — everyone with crew access to either boat can read a vessel thread.'
          : 'You message the crews of boats you are a friend of, one person at a time, once they have opened direct messages.'}
        {' Kept for one year.'}
      </p>
      {inbox.invites.map((inv) => (
        <div key={inv.id} className="chat-invite">
          <strong>{`✉️ Invited to ${inv.title}`}</strong>
          <p className="note">Accepting lets your crew read everything already said there. It does not change who can message you directly.</p>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void answer(inv, false)}>
            Decline
          </button>
          {!demo && (
            <button type="button" className="btn-primary" disabled={busy} onClick={() => void answer(inv, true)}>
              Accept
            </button>
          )}
        </div>
      ))}
      {inbox.threads !== null && threads.length === 0 && inbox.invites.length === 0 && <p className="note">No conversations yet.</p>}
      {groupedThreads(threads).map((g) => (
        <div key={g.key} className="chat-group">
          <h4>{g.label}</h4>
          {g.threads.map((t) => {
            const unread = inbox.unread.has(t.id);
            const muted = isMuted({ threadId: t.id }, inbox.mutes);
            return (
              <div key={t.id} className="chat-row">
                <button type="button" className={unread ? 'chat-row-open chat-row-unread' : 'chat-row-open'} onClick={() => go({ at: 'thread', id: t.id })}>
                  {unread && <span aria-label="Unread">● </span>}
                  <ThreadIcon thread={t} uid={uid} />
                  <span>{ownedThreadTitle(t, { uid, vid: inbox.vesselOf(t) }, inbox.own)}</span>
                  {muted && <span> · muted</span>}
                  {t.lastMessageAt > 0 && <span>{` · ${formatTimeAgo(t.lastMessageAt, now)}`}</span>}
                </button>
                <button
                  type="button"
                  className="chat-link-button"
                  title={muted ? 'Unmute this conversation' : 'Mute this conversation'}
                  aria-label={muted ? 'Unmute this conversation' : 'Mute this conversation'}
                  onClick={() => void mute(t)}
                >
                  {muted ? '🔕' : '🔔'}
                </button>
              </div>
            );
          })}
        </div>
      ))}
    </section>
  );
}
