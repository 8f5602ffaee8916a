// The Vessel view's pieces that other parts of the page own: the screens of the Power,
// Flood, Climate, Location and Away Mode sections, the router cards and each router's
// status under Connectivity, and the GPS health card on the dashboard's rail. The
// composition root fills every slot (a test of the composed page checks it); an empty one
// draws nothing, and a router tile waits for its first report.

import type { ComponentType } from 'react';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { ViewTarget } from '../../core/views';
import type { RouterStatusView } from './tiles';

export interface SectionSlotProps {
  navigate(target: ViewTarget): void;
}

export type SlotSection = 'power' | 'flood' | 'environment' | 'location' | 'presence';

export interface SystemsSlots {
  sections: Partial<Record<SlotSection, ComponentType<SectionSlotProps>>>;
  /** The router cards below the hub cards, given the vessel's enabled routers. */
  RouterCards: ComponentType<{ routers: readonly DeviceRecord[] }> | null;
  /** A hook: a router's status as its tile shows it, or null while there is none. */
  useRouterStatus: ((router: DeviceRecord) => RouterStatusView | null) | null;
  GpsHealthCard: ComponentType<SectionSlotProps> | null;
}

/** Every section a slot holds. */
export const SLOT_SECTIONS: readonly SlotSection[] = Object.freeze(['power', 'flood', 'environment', 'location', 'presence']);

const empty = (): SystemsSlots => ({ sections: {}, RouterCards: null, useRouterStatus: null, GpsHealthCard: null });
let slots: SystemsSlots = empty();

/** Fills some slots; answers the function that puts back what was there (tests). */
export function fillSystemsSlots(given: Partial<Omit<SystemsSlots, 'sections'>> & { sections?: SystemsSlots['sections'] }): () => void {
  const before = slots;
  slots = { ...slots, ...given, sections: { ...slots.sections, ...(given.sections ?? {}) } };
  return () => {
    slots = before;
  };
}

export const systemsSlots = (): Readonly<SystemsSlots> => slots;
