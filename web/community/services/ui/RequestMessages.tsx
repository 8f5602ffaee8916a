// A service request's messages with the marina's staff: the thread (authors the user blocked
// hidden), a report on each staff message, and a one-line composer.

import { useEffect, useState } from 'react';

import { formatDateTime } from '../../../core/store/vesselTime';
import { sendRequestMessage, watchRequestMessages } from '../serviceCalls';
import { isBlockedItem } from '../../safety/blocks';
import { useBlockedSet } from '../../safety/blockedSet';
import { ReportButton } from '../../safety/ui/ReportDialog';
import { MESSAGE_MAX_CHARS, serviceErrorText, type RequestMessage } from '../requestRecords';

export interface RequestMessagesProps {
  vid: string;
  marinaId: string;
  requestId: string;
  marinaName?: string;
}

const BUBBLE_CLASSES = { staff: 'request-bubble request-bubble-staff', crew: 'request-bubble request-bubble-crew' } as const;
const MESSAGE_TIME: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };

export function RequestMessages({ vid, marinaId, requestId, marinaName = '' }: RequestMessagesProps) {
  const blocked = useBlockedSet();
  const [messages, setMessages] = useState<RequestMessage[] | null>(null);
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => watchRequestMessages(marinaId, requestId, setMessages, () => setMessages((m) => m ?? [])), [marinaId, requestId]);

  // Nothing is drawn until the blocked set is the user's: a blocked author must not flash by.
  const shown = blocked ? (messages ?? []).filter((m) => !isBlockedItem({ authorUid: m.uid }, blocked)) : [];
  const loading = messages === null || blocked === null;

  const send = async () => {
    const body = text.trim();
    if (!body) return setError('Write a message first.');
    if (body.length > MESSAGE_MAX_CHARS) return setError(`A message can be at most ${MESSAGE_MAX_CHARS} characters.`);
    setBusy(true);
    setError(null);
    const answer = await sendRequestMessage(vid, marinaId, requestId, body);
    setBusy(false);
    if (!answer.ok) return setError(serviceErrorText(answer, 'Could not send the message.'));
    setText('');
  };

  return (
    <div className="community-block request-messages" role="group" aria-label="Messages">
      {loading && <p className="note">Loading messages…</p>}
      {!loading && shown.length === 0 && <p className="note">No messages yet. Anything you write here goes to {marinaName || 'the marina'}.</p>}
      {shown.map((m) => {
        const author = m.by === 'staff' ? m.authorName || marinaName || 'Marina' : m.authorName || 'Crew';
        return (
          <div key={m.messageId} className={BUBBLE_CLASSES[m.by]} data-testid="request-message">
            <span className="note">
              {author}
              {m.at > 0 ? ` · ${formatDateTime(m.at, MESSAGE_TIME)}` : ''}
            </span>
            <p className="request-bubble-body">{m.body}</p>
            {m.by === 'staff' && (
              // The sheet opens in a root of its own: a block made there hides this message,
              // and the sheet still shows its outcome.
              <div className="community-row">
                <ReportButton
                  ariaLabel={`Report message from ${m.authorName || marinaName || 'the marina'}`}
                  what="message"
                  target={{ type: 'serviceRequestMessage', marinaId, requestId, messageId: m.messageId }}
                  myVid={vid}
                  blockUid={m.uid}
                  blockName={m.authorName || marinaName || 'the marina'}
                />
              </div>
            )}
          </div>
        );
      })}
      <form
        className="community-row"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <input type="text" aria-label="Message the marina" placeholder="Message the marina…" maxLength={MESSAGE_MAX_CHARS} value={text} onChange={(e) => setText(e.target.value)} />
        <button type="submit" className="btn-primary" disabled={busy}>
          Send
        </button>
      </form>
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
    </div>
  );
}
