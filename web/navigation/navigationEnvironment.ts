// What the navigation code needs from the page around it, behind one seam with a section
// per concern: `position` for the position pipeline (position/positionEnvironment.ts) and
// `voyages` for the voyage recorder and the location-share publisher
// (voyages/voyagesEnvironment.ts). Tests replace parts of sections through
// `setNavigationEnvironment` instead of reaching into the modules that use them.

import { createSectionedSeam, type SectionsPatch } from '../shell';
import { platformPositionEnvironment, type PositionEnvironment } from './position/positionEnvironment';
import { platformVoyagesEnvironment, type VoyagesEnvironment } from './voyages/voyagesEnvironment';

export interface NavigationEnvironment {
  position: PositionEnvironment;
  voyages: VoyagesEnvironment;
}

export type NavigationEnvironmentPatch = SectionsPatch<NavigationEnvironment>;

const seam = createSectionedSeam<NavigationEnvironment>({
  position: platformPositionEnvironment,
  voyages: platformVoyagesEnvironment,
});

/** The navigation code's services as they stand (the platform's, with any replacements). */
export function navigationEnvironment(): NavigationEnvironment {
  return seam.current();
}

/** Replaces parts of some sections until the returned function puts them all back. */
export function setNavigationEnvironment(patch: NavigationEnvironmentPatch): () => void {
  return seam.replace(patch);
}
