// What the alarm episode card asks of the community's moderation: whether a comment's author
// is blocked (their comments are hidden), and the "Report" button for a comment. Until the
// moderation work installs its half nobody is blocked and no comment offers a report.

import type { ComponentType } from 'react';

export interface ReportCommentProps {
  vid: string;
  episode: string;
  at: number;
  authorUid: string;
  authorName: string;
}

export interface EpisodeModeration {
  isBlockedAuthor(uid: string): boolean;
  ReportComment: ComponentType<ReportCommentProps> | null;
}

const neutral = (): EpisodeModeration => ({ isBlockedAuthor: () => false, ReportComment: null });
const moderation: EpisodeModeration = neutral();

export function episodeModeration(): EpisodeModeration {
  return moderation;
}

/** Installs (part of) the moderation half; answers the function that puts back what was there. */
export function installEpisodeModeration(patch: Partial<EpisodeModeration>): () => void {
  const before = { ...moderation };
  Object.assign(moderation, patch);
  return () => void Object.assign(moderation, before);
}
