// The count of conversations with something new, for the Community tab's badge and the
// hub's Chats button: the user's threads with a message after their read mark that the
// conversation would show (blocked authors and messages the user hid count for nothing), a
// muted thread or author lighting nothing.

import { useMessagingUid, useMutes, useReadMarks, useThreads, useUnreadThreads } from './useChatInbox';

export function useUnreadMessages(): number {
  const uid = useMessagingUid();
  const threads = useThreads(uid);
  const [marks] = useReadMarks(uid);
  const [mutes] = useMutes(uid);
  return useUnreadThreads(uid, threads, marks, mutes).size;
}
