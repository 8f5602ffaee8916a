// Docks of a marina: the name a dock is shown by and which empty docks may be restarted.

import { isPlainObject } from '../../core/base/guards';

/** "<marina name> · <dock label>" when both are present, else whichever is, else "Unnamed dock". */
export function dockDisplayName(marinaName: string, dockLabel: string): string {
  const m = marinaName.trim();
  const d = dockLabel.trim();
  if (m && d) return `${m} · ${d}`;
  return m || d || 'Unnamed dock';
}

export interface EmptyDockSummary {
  dockId: string;
  name: string;
  restartable: boolean;
  vessels: number;
  staffed: boolean;
  held: boolean;
}

/** The `docks` list of an empty-docks answer; entries without a dock id are dropped. */
export function parseEmptyDocks(answer: unknown): EmptyDockSummary[] {
  const list = isPlainObject(answer) && Array.isArray(answer.docks) ? answer.docks : [];
  const out: EmptyDockSummary[] = [];
  for (const raw of list) {
    if (!isPlainObject(raw) || typeof raw.dockId !== 'string' || raw.dockId === '') continue;
    out.push({
      dockId: raw.dockId,
      name: typeof raw.name === 'string' ? raw.name : '',
      restartable: raw.restartable === true,
      vessels: typeof raw.vessels === 'number' && Number.isFinite(raw.vessels) ? raw.vessels : -1,
      // A server leaves false flags out: only a flag that is there and true keeps a dock.
      staffed: raw.staffed === true,
      held: raw.held === true,
    });
  }
  return out;
}

/**
 * The docks another vessel may take over: restartable, with no boat, no staff and no hold.
 * A summary without a plain count of 0 boats is not offered; a missing staffed or held flag
 * reads as false.
 */
export const restartableDocks = (docks: readonly EmptyDockSummary[]): EmptyDockSummary[] =>
  docks.filter((d) => d.restartable && d.vessels === 0 && !d.staffed && !d.held);
