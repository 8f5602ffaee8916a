// What Home Port's root hands the screens of its routes: the place view (board, roster,
// chat, about), the stays, services and requests screens and the slip request form of a
// search hit.

import type { PlaceSection, SocialRoute } from '../../core/alerts/index';
import type { Place } from '../../core/store/places';
import type { CommunityUser } from '../base/hubSection';
import type { ActionResult, OutcomeLine } from '../ui/useCardAction';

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
