// The count of conversations with something new, for the Community tab's badge and the
// hub's Chats button: the user's threads whose last message is later than their read mark.

import { unreadCount } from './chatRecords';
import { useMessagingUid, useReadMarks, useThreads } from './useChatInbox';

export function useUnreadMessages(): number {
  const uid = useMessagingUid();
  const threads = useThreads(uid);
  const [marks] = useReadMarks(uid);
  return threads ? unreadCount(threads, marks) : 0;
}
