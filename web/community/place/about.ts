// Which sections a place's About shows, in their order, from what is known of the place and
// the active vessel.

import type { PlaceKind } from './board';

/** The active vessel: none, the demo vessel, a facility's own record, or a real vessel. */
export type VesselKind = 'none' | 'demo' | 'facility' | 'real';

export type AboutSection =
  | 'arrivals'
  | 'alarmSharing'
  | 'homeStation'
  | 'services'
  | 'slipRequest'
  | 'awayWindows'
  | 'stays'
  | 'dockInvite'
  | 'docks'
  | 'leave';

export interface AboutFacts {
  kind: PlaceKind;
  /** The active vessel belongs to the place. */
  member: boolean;
  vessel: VesselKind;
  /** The active vessel administers the place. */
  isAdmin: boolean;
  /** Marinas: visiting boats may ask for a slip. */
  transientWelcome: boolean;
  /** The active vessel has a dock in this marina. */
  hasOwnDock: boolean;
}

export function aboutSections(f: AboutFacts): AboutSection[] {
  const marina = f.kind === 'marina';
  const active = f.vessel !== 'none';
  const notDemo = active && f.vessel !== 'demo';
  // A vessel of its own: not the demo vessel, not a facility's record.
  const real = f.vessel === 'real';
  const out: AboutSection[] = ['arrivals'];
  if (marina && notDemo) out.push('alarmSharing');
  if (marina && f.member && real) out.push('homeStation');
  if (marina && f.member && real) out.push('services');
  if (marina && f.transientWelcome && notDemo) out.push('slipRequest');
  if (marina && f.member && notDemo) out.push('awayWindows');
  if (marina && notDemo) out.push('stays');
  if (f.kind === 'dock' && f.isAdmin) out.push('dockInvite');
  if (marina && active) out.push('docks');
  if (active) out.push('leave');
  return out;
}
