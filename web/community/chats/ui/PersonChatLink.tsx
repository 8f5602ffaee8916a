// A friend row's way into a direct message: the person resolved through the messaging
// service; when reachable their photo, name and "Message"; when refused the reason; on an
// error nothing.

import { useEffect, useState } from 'react';

import { resolvePerson } from '../messagingCalls';
import { usePersonPhoto } from '../../profile/photoCache';

type State = { at: 'waiting' } | { at: 'ok'; threadId: string; name: string } | { at: 'refused'; reason: string } | { at: 'error' };

export function PersonChatLink({ vid, uid, open }: { vid: string; uid: string; open(threadId: string): void }) {
  const [state, setState] = useState<State>({ at: 'waiting' });
  const photo = usePersonPhoto(state.at === 'ok' ? uid : null);
  useEffect(() => {
    let live = true;
    void resolvePerson(vid, uid).then((r) => {
      if (!live) return;
      if (r.ok) setState({ at: 'ok', threadId: r.threadId, name: r.name });
      else if ('failed' in r) setState({ at: 'error' });
      else setState({ at: 'refused', reason: r.reason });
    });
    return () => {
      live = false;
    };
  }, [vid, uid]);

  if (state.at === 'refused') return state.reason ? <span className="note">{state.reason}</span> : null;
  if (state.at !== 'ok') return null;
  const { threadId, name } = state;
  return (
    <span className="chat-person-link">
      {photo && <img src={photo} alt="" width={22} height={22} />}
      {name && <span>{name}</span>}
      <button type="button" className="btn-secondary" onClick={() => open(threadId)}>
        Message
      </button>
    </span>
  );
}
