// The screens of Home Port's routes that other parts of the marina work draw: the place
// view (board, roster, chat, about), the stays, services and requests screens and the slip
// request form of a search hit. An empty slot shows its "not available yet" sentence; a
// part fills its slot here when it lands.

import type { ComponentType } from 'react';

import type { PlaceSection, SocialRoute } from '../../core/alerts/index';
import type { Place } from '../../core/store/places';
import type { CommunityUser } from '../hub/hubSections';
import { FinderSlipRequest, RequestsRoute, ServicesRoute, StaysRoute } from '../stays/ui/portRoutes';
import type { ActionResult, OutcomeLine } from '../ui/useCardAction';
import { PlaceView } from '../place/ui/PlaceView';

/** Actions started from Home Port run one at a time and leave the root's one outcome line. */
export interface PortAction {
  busy: boolean;
  line: OutcomeLine;
  run(action: () => Promise<ActionResult>): Promise<void>;
}

/** What every route's screen gets from the Home Port root. */
export interface PortRouteProps {
  /** The active vessel ('' when none). */
  vid: string;
  vesselName: string;
  /** Every place of the signed-in user, marinas first, in the place queries' order. */
  places: readonly Place[];
  user: CommunityUser | null;
  go(route: SocialRoute): void;
  action: PortAction;
}

export interface PlaceViewProps extends PortRouteProps {
  place: Place;
  section: PlaceSection;
}

export interface StaysScreenProps extends PortRouteProps {
  /** The names of the active vessel's marinas. */
  marinaNames: string[];
}

export interface ServicesScreenProps extends PortRouteProps {
  marinaId: string;
}

export interface RequestsScreenProps extends PortRouteProps {
  marinaId?: string;
  requestId?: string;
}

/** The slip request form under a marina search hit. */
export interface SlipRequestFormProps {
  vid: string;
  marinaId: string;
  marinaName: string;
  onClose(): void;
  go(route: SocialRoute): void;
  /** The signed-in user the contact is prefilled from. */
  user?: CommunityUser | null;
}

export interface PortSlots {
  placeView: ComponentType<PlaceViewProps> | null;
  stays: ComponentType<StaysScreenProps> | null;
  services: ComponentType<ServicesScreenProps> | null;
  requests: ComponentType<RequestsScreenProps> | null;
  slipRequestForm: ComponentType<SlipRequestFormProps> | null;
}

export const PORT_SLOTS: Readonly<PortSlots> = Object.freeze({
  placeView: PlaceView,
  stays: StaysRoute,
  services: ServicesRoute,
  requests: RequestsRoute,
  slipRequestForm: FinderSlipRequest,
});

/** How each empty slot names what is missing. */
export const PORT_SLOT_TITLES = Object.freeze({
  place: Object.freeze({ board: 'The marina board', roster: 'The roster', chat: 'Place chat', about: 'About this place' }) as Readonly<
    Record<PlaceSection, string>
  >,
  stays: 'The stays screen',
  services: 'The marina services panel',
  requests: 'The service requests screen',
  slipRequestForm: 'The slip request form',
});
