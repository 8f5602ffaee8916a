// A place's group chat: the place's thread from the user's inbox (threads, mutes and read
// marks), the conversation embedded without back or title and marked read while open; a
// thread not in the inbox yet says so and offers Chats.

import type { SocialRoute } from '../../../core/alerts/index';
import { useChatInbox } from '../../chats/useChatInbox';
import { ConversationView } from '../../chats/ui/ConversationView';
import { PLACE_TEXTS as T } from '../placeTexts';

export interface PlaceChatProps {
  threadId: string;
  /** '' when no vessel is active. */
  vid: string;
  go(route: SocialRoute): void;
}

export function PlaceChat({ threadId, vid, go }: PlaceChatProps) {
  const inbox = useChatInbox(vid || null);
  if (inbox.threads === null) return <p className="note">{T.loading}</p>;
  const thread = inbox.threads.find((t) => t.id === threadId);
  if (!thread) {
    return (
      <div className="place-chat">
        <p className="note">{T.notInInbox}</p>
        <button type="button" className="btn-secondary" onClick={() => go({ at: 'chats' })}>
          {T.openChats}
        </button>
      </div>
    );
  }
  return (
    <div className="place-chat">
      <ConversationView thread={thread} inbox={inbox} embedded onBack={() => go({ at: 'chats' })} onLeft={() => go({ at: 'port' })} />
    </div>
  );
}
