// The count of conversations with something new, for the Community tab's badge and the
// hub's Chats button. Conversations are not built yet, so there is never anything new.

// FIXME: count the member's threads with unread messages once conversations exist.
export function useUnreadMessages(): number {
  return 0;
}
