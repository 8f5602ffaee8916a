// The slot the alarm screens draw an episode's card through. The card (status, actions,
// comments and their moderation) belongs to the community's safety tools; until it is
// installed the screens say so where a card would be.

import { createElement, type ComponentType } from 'react';

import type { AlarmEpisode, EpisodeAction, EpisodeActionAnswer } from '../core/alerts';

export type EpisodeRole = 'crew' | 'friend';

export type SendEpisodeAction = (
  action: EpisodeAction,
  ref: { vid: string; episode: string; episodeId: string },
  via: 'app',
  comment?: string,
) => Promise<EpisodeActionAnswer>;

export interface EpisodeCardProps {
  episode: AlarmEpisode;
  role: EpisodeRole;
  /** The viewer's uid (their dismissals and their own comments). */
  uid: string | null;
  /** Replaces the alarm action call (tests). */
  send?: SendEpisodeAction;
}

export const EPISODE_CARD_UNAVAILABLE = 'The alarm card is not available yet in this version of the app.';

function Unavailable({ episode }: EpisodeCardProps) {
  return createElement('p', { className: 'note', 'data-testid': `alarm-episode-${episode.id}` }, EPISODE_CARD_UNAVAILABLE);
}

let card: ComponentType<EpisodeCardProps> = Unavailable;

/** The card the alarm screens draw each episode with. */
export function EpisodeCardSlot(props: EpisodeCardProps) {
  return createElement(card, props);
}

/** Installs the episode card; answers the function that puts back what was there. */
export function installEpisodeCard(given: ComponentType<EpisodeCardProps>): () => void {
  const before = card;
  card = given;
  return () => {
    card = before;
  };
}

/** The card as installed (the composed page's check). */
export const installedEpisodeCard = (): ComponentType<EpisodeCardProps> => card;
