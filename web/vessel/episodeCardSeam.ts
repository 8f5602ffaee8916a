// The slot the alarm screens draw an episode's card through. The card (status, actions,
// comments and their moderation) belongs to the community's safety tools, which the
// composition root installs; until then nothing is drawn where a card would be.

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

const NoCard = (_: EpisodeCardProps) => null;

let card: ComponentType<EpisodeCardProps> = NoCard;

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
