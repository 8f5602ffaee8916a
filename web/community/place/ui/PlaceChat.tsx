// A place's group chat: the place's thread from the user's inbox, the conversation embedded.

import { sectionUnavailableText } from '../../hub/hubRoute';

export interface PlaceChatProps {
  threadId: string;
}

export function PlaceChat(_props: PlaceChatProps) {
  return <p className="note">{sectionUnavailableText('Place chat')}</p>;
}
