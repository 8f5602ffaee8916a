// One conversation: its header (back, the other person's photo in a direct message, the
// title, mute, the members of a group), its messages (those the user hid and those of
// blocked authors left out; every text shown as text), and the composer. A place's chat
// embeds it without back and title. While open, the thread is marked read up to its last
// message. It watches the thread's newest page and what follows it, and takes in the page
// before as the user scrolls up to the top; it opens at the newest message, follows new ones
// while the user is at the bottom, and stays where the user is reading otherwise.

import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { getMyRole, hasCapability } from '../../../core/store/vehicleCapabilities';
import { formatDate, formatIsoDate, formatTime } from '../../../core/store/vesselTime';
import { hideMessage, personSend, sendMessage, type SendArgs } from '../messagingCalls';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { usePersonPhoto } from '../../profile/photoCache';
import { useBlockedSet } from '../../safety/blockedSet';
import { ReportButton } from '../../safety/ui/ReportDialog';
import { VesselBlockPanel } from '../../safety/ui/VesselBlockPanel';
import {
  MESSAGE_LIMIT,
  authorLabel,
  isMuted,
  messageProblem,
  otherUid,
  otherVid,
  ownedThreadTitle,
  threadTitle,
  visibleMessages,
  type Message,
  type Thread,
} from '../chatRecords';
import { toggleMute, watchMessagePage, type MessagePage } from '../messagingClient';
import type { ChatInbox } from '../useChatInbox';
import { GroupMembersPanel } from './GroupMembersPanel';
import { messageOf } from '../../../core/base/guards';

export interface ConversationViewProps {
  thread: Thread;
  inbox: ChatInbox;
  /** Where "← Back" goes; without it (or embedded) there is no back. */
  onBack?: () => void;
  /** Inside a place's chat: neither back nor title. */
  embedded?: boolean;
  /** After the user's vessel left the group, or blocked the other vessel. */
  onLeft?: () => void;
}


/** Where a message goes from the user's vessel, by the conversation's kind. */
export function sendTargets(thread: Thread, vid: string, uid: string): SendArgs {
  switch (thread.kind) {
    case 'crew':
      return { kind: 'crew' };
    case 'group':
      return { kind: 'group', threadId: thread.id };
    case 'dm':
      return { kind: 'dm', targetUid: otherUid(thread, uid), targetVehicleId: otherVid(thread, vid) || vid };
    default:
      return { kind: 'vessel', targetVehicleId: otherVid(thread, vid) };
  }
}

const NO_PAGE: MessagePage = { messages: [], older: false };

/** The conversation's watched messages, and the step back to the page before them. */
export function useMessagePage(threadId: string): MessagePage & { loadOlder(): void } {
  const [page, setPage] = useState<MessagePage>(NO_PAGE);
  const watch = useRef<{ loadOlder(): void } | null>(null);
  useEffect(() => {
    setPage(NO_PAGE);
    const w = watchMessagePage(threadId, setPage);
    watch.current = w;
    return () => {
      watch.current = null;
      w.stop();
    };
  }, [threadId]);
  const loadOlder = useCallback(() => watch.current?.loadOlder(), []);
  return { ...page, loadOlder };
}

/** How close to an end of the list counts as being there, in pixels. */
const EDGE_PX = 48;

interface MessageRowProps {
  message: Message;
  mine: boolean;
  /** The day's heading drawn above it, when it is the day's first. */
  dateLine: string | null;
  meta: string;
  threadId: string;
  vid: string | null;
  /** Whom a block from this message names. */
  blockName: string | null;
  onHide(m: Message): void;
}

// One message, drawn again only when what it shows changed: a new message draws one row.
const MessageRow = memo(function MessageRow({ message: m, mine, dateLine, meta, threadId, vid, blockName, onHide }: MessageRowProps) {
  return (
    <div>
      {dateLine && <p className="chat-date">{dateLine}</p>}
      <div className={mine ? 'chat-message chat-message-mine' : 'chat-message'} data-testid="chat-message">
        <div className="chat-message-meta">{meta}</div>
        <div className="chat-message-text">{m.text}</div>
        <div className="chat-message-actions">
          <button type="button" className="chat-link-button" title="Hide this message from your view. It stays in everyone else's." onClick={() => onHide(m)}>
            Hide
          </button>
          {!mine && (
            <ReportButton
              what="message"
              target={{ type: 'message', threadId, messageId: m.id }}
              myVid={vid}
              blockVid={m.authorVehicleId || null}
              blockUid={m.authorUid || null}
              blockName={blockName}
            />
          )}
        </div>
      </div>
    </div>
  );
});

export function ConversationView({ thread, inbox, onBack, embedded = false, onLeft }: ConversationViewProps) {
  const uid = inbox.uid ?? '';
  // The user's vessel whose conversation this is: it writes, reports and blocks here, whichever
  // vessel is active.
  const vid = inbox.vesselOf(thread);
  const demo = vid === DEMO_VEHICLE_ID;
  const { messages, older, loadOlder } = useMessagePage(thread.id);
  const blocked = useBlockedSet();
  // Nothing is drawn until the blocked set is the user's: a blocked author must not flash by.
  const shown = blocked ? visibleMessages(messages, uid, blocked) : [];
  const otherPerson = thread.kind === 'dm' ? otherUid(thread, uid) : '';
  const photo = usePersonPhoto(otherPerson || null);
  const [membersOpen, setMembersOpen] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [draft, setDraft] = useState('');
  const [sending, setSending] = useState(false);
  const [muting, setMuting] = useState(false);
  const [blocking, setBlocking] = useState(false);
  const otherVessel = thread.kind === 'vessel' ? otherVid(thread, vid) : '';
  // A vessel blocks another for its whole crew only from a real vessel whose settings the user
  // may change; the role known here is the one aboard the active vessel.
  const mayBlockVessel = !!vid && vid === inbox.vid && !demo && !!otherVessel && hasCapability(getMyRole(), 'change_settings');
  const end = useRef<HTMLDivElement>(null);
  const muted = isMuted({ threadId: thread.id }, inbox.mutes);
  // A block of another vessel names the vessel, not the crew member who wrote; a block of a
  // crewmate of this vessel (a person block) names the person.
  const blockNameOf = (m: Message): string | null =>
    m.authorVehicleId && m.authorVehicleId !== vid
      ? m.vesselName || thread.names[m.authorVehicleId] || null
      : m.userName || thread.names[m.authorUid] || authorLabel(m, inbox.own);
  // The vessels and people of this conversation the user has blocked: what they say is hidden
  // here, and the conversation says so.
  const blockedHere = blocked
    ? [
        ...thread.vehicleIds.filter((v) => v !== vid && blocked.vids.has(v)).map((v) => thread.names[v] || 'a vessel'),
        ...thread.userIds.filter((u) => u !== uid && blocked.uids.has(u)).map((u) => thread.names[u] || 'a person'),
      ]
    : [];

  const { markThreadRead } = inbox;
  useEffect(() => {
    if (thread.lastMessageAt > 0) markThreadRead(thread);
  }, [thread, thread.lastMessageAt, markThreadRead]);

  // Where the list stood before this draw: at the bottom, and its first message and height,
  // so a page taken in above keeps the message being read in place.
  const list = useRef<HTMLDivElement>(null);
  const before = useRef<{ atBottom: boolean; firstId: string | null; lastId: string | null; height: number; top: number }>({
    atBottom: true,
    firstId: null,
    lastId: null,
    height: 0,
    top: 0,
  });
  const firstId = shown[0]?.id ?? null;
  const lastId = shown[shown.length - 1]?.id ?? null;
  const lastMine = shown.length > 0 && shown[shown.length - 1].authorUid === uid;
  useLayoutEffect(() => {
    const el = list.current;
    const was = before.current;
    if (!el) return;
    if (was.firstId !== null && firstId !== was.firstId && !was.atBottom) {
      // Older messages came in above: keep the one being read where it was.
      el.scrollTop = was.top + (el.scrollHeight - was.height);
    } else if (lastId !== was.lastId && (was.atBottom || lastMine)) {
      // Opened, or a new message while at the newest, or the user's own just sent.
      const bottom = end.current;
      if (bottom && typeof bottom.scrollIntoView === 'function') bottom.scrollIntoView({ block: 'end' });
    } else if (was.atBottom) {
      // At the newest while the list grows under it (a row drawn taller): stay there.
      el.scrollTop = el.scrollHeight;
    }
  });
  const onScroll = () => {
    const el = list.current;
    if (!el) return;
    before.current = { ...before.current, atBottom: el.scrollHeight - el.scrollTop - el.clientHeight <= EDGE_PX, height: el.scrollHeight, top: el.scrollTop };
    if (el.scrollTop <= EDGE_PX && older) loadOlder();
  };
  // What the next draw compares with, taken as this one is committed.
  useLayoutEffect(() => {
    const el = list.current;
    before.current = {
      atBottom: el ? el.scrollHeight - el.scrollTop - el.clientHeight <= EDGE_PX : true,
      firstId,
      lastId,
      height: el?.scrollHeight ?? 0,
      top: el?.scrollTop ?? 0,
    };
  });

  const onMute = async () => {
    setMuting(true);
    try {
      inbox.setMutes(await toggleMute(inbox.mutes, 'threadIds', thread.id));
      setLine(null);
    } catch (e) {
      setLine(messageOf(e, 'Could not change mute.'));
    } finally {
      setMuting(false);
    }
  };

  const onHide = useCallback(
    (m: Message) =>
      void (async () => {
        try {
          await hideMessage(thread.id, m.id);
          setLine(null);
        } catch (e) {
          setLine(messageOf(e, 'Could not hide.'));
        }
      })(),
    [thread.id],
  );

  const onSend = async () => {
    const problem = messageProblem(draft);
    if (problem) {
      setLine(problem);
      return;
    }
    setSending(true);
    try {
      const result =
        !vid && thread.kind === 'dm'
          ? await personSend(otherPerson, thread.vehicleIds[0] ?? '', draft)
          : vid
            ? await sendMessage(vid, draft, sendTargets(thread, vid, uid))
            : { ok: false as const, error: '' };
      if (result.ok) {
        setDraft('');
        setLine(null);
      } else {
        setLine(result.error || 'Could not send.');
      }
    } finally {
      setSending(false);
    }
  };

  const title = ownedThreadTitle(thread, { uid, vid }, inbox.own);
  let previousDay = '';

  return (
    <section className="glass-card chat-conversation" aria-label={embedded ? undefined : title}>
      <div className="chat-header">
        {!embedded && onBack && (
          <button type="button" className="btn-secondary" onClick={onBack}>
            ← Back
          </button>
        )}
        {thread.kind === 'dm' && photo && <img className="chat-photo" src={photo} alt="" width={28} height={28} />}
        {!embedded && <h3 className="chat-title">{title}</h3>}
        <button type="button" className="btn-secondary" disabled={muting} onClick={() => void onMute()}>
          {muted ? '🔕 Muted' : '🔔 Mute'}
        </button>
        {thread.kind === 'group' && (
          <button type="button" className="btn-secondary" aria-expanded={membersOpen} onClick={() => setMembersOpen((o) => !o)}>
            {`👥 Members (${thread.vehicleIds.length})`}
          </button>
        )}
        {otherVessel && (
          <ReportButton label="Report…" what="vessel" target={{ type: 'vesselProfile', vid: otherVessel }} myVid={vid} blockVid={otherVessel} blockName={thread.names[otherVessel] || null} />
        )}
        {mayBlockVessel && (
          <button type="button" className="btn-secondary" aria-expanded={blocking} onClick={() => setBlocking((b) => !b)}>
            Block…
          </button>
        )}
        {thread.kind === 'dm' && otherPerson && (
          <ReportButton label="Report…" what="person" target={{ type: 'personProfile', uid: otherPerson }} myVid={vid} blockUid={otherPerson} blockName={thread.names[otherPerson] || null} />
        )}
      </div>
      {blocking && mayBlockVessel && (
        <VesselBlockPanel vid={vid!} blockedVid={otherVessel} vesselName={threadTitle(thread, { uid, vid })} onBlocked={() => (onLeft ?? onBack)?.()} onCancel={() => setBlocking(false)} />
      )}
      {membersOpen && thread.kind === 'group' && <GroupMembersPanel thread={thread} vid={vid} onLeft={onLeft} />}
      {thread.kind === 'crew' && <p className="note">Everyone with crew access to this vessel. Always available.</p>}
      {blockedHere.length > 0 && (
        <p className="note" role="status">
          {`You’ve blocked ${blockedHere.join(', ')}: what ${blockedHere.length === 1 ? 'it says' : 'they say'} is hidden here. You can unblock in Community settings.`}
        </p>
      )}
      <div className="chat-messages" data-testid="chat-messages" ref={list} onScroll={onScroll}>
        {!blocked && <p className="note">Loading…</p>}
        {blocked && shown.length === 0 && <p className="note">No messages yet.</p>}
        {shown.map((m) => {
          const day = formatIsoDate(m.sentAt);
          const dateLine = day !== previousDay;
          previousDay = day;
          const mine = m.authorUid === uid;
          return (
            <MessageRow
              key={m.id}
              message={m}
              mine={mine}
              dateLine={dateLine ? formatDate(m.sentAt, { dateStyle: 'medium' }) : null}
              meta={`${authorLabel(m, inbox.own)} · ${formatTime(m.sentAt, { hour: '2-digit', minute: '2-digit' })}`}
              threadId={thread.id}
              vid={vid}
              blockName={mine ? null : blockNameOf(m)}
              onHide={onHide}
            />
          );
        })}
        <div ref={end} />
      </div>
      {line && (
        <p role="alert" className="community-outcome-error">
          {line}
        </p>
      )}
      {demo ? (
        <DemoSocialNote />
      ) : (
        <div className="chat-composer">
          <textarea rows={3} placeholder="Message…" maxLength={MESSAGE_LIMIT} aria-label="Message" value={draft} onChange={(e) => setDraft(e.target.value)} />
          <button type="button" className="btn-primary" disabled={sending} onClick={() => void onSend()}>
            Send
          </button>
          <span className="chat-counter">{`${draft.trim().length}/${MESSAGE_LIMIT}`}</span>
        </div>
      )}
    </section>
  );
}
