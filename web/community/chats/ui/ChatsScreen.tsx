// The Chats section of the social hub, by the route: one conversation at full width, or,
// inside the hub's frame, the new direct message screen, the new group screen or the list.

import type { ReactNode } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import type { SocialRoute } from '../../../core/alerts/index';
import { useActiveVessel } from '../../base/activeVessel';
import { useChatInbox } from '../useChatInbox';
import { ChatList } from './ChatList';
import { ConversationView } from './ConversationView';
import { NewDirectMessage } from './NewDirectMessage';
import { NewGroup } from './NewGroup';

export interface ChatsScreenProps {
  route: SocialRoute;
  go(route: SocialRoute): void;
  /** Puts content inside the social hub's frame. */
  frame(content: ReactNode): ReactNode;
}

export function ChatsScreen({ route, go, frame }: ChatsScreenProps) {
  const active = useActiveVessel();
  // Only one of this device's own vessels (or the shared demo) speaks for the user: an id
  // left behind for a vessel they are no longer crew of is not sent as theirs.
  const vid = active.vid && (active.local || active.vid === DEMO_VEHICLE_ID) ? active.vid : null;
  const inbox = useChatInbox(vid);
  const back = () => go({ at: 'chats' });

  if (route.at === 'thread') {
    const thread = inbox.threads?.find((t) => t.id === route.id);
    if (thread) return <ConversationView key={thread.id} thread={thread} inbox={inbox} onBack={back} onLeft={back} />;
  }
  // Only a conversation takes the full width; starting one stays inside the frame.
  if (route.at === 'new-dm') return <>{frame(<NewDirectMessage vid={vid} onBack={back} open={(id) => go({ at: 'thread', id })} />)}</>;
  if (route.at === 'new-group') return <>{frame(<NewGroup vid={vid} onBack={back} open={(id) => go({ at: 'thread', id })} />)}</>;
  return <>{frame(<ChatList inbox={inbox} go={go} />)}</>;
}
