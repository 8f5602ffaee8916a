// Pieces of the hub's screens that belong to other parts of the page and are not in this
// version yet: the hub's heartbeat headline (router status) and the hub's support-access
// activity (support). Their owners register them here when they load; until then the
// screens say that the piece is not available yet.

import type { ComponentType } from 'react';

export interface HubHeartbeatStatus {
  /** "✅ Online — reporting to the cloud", "⚠️ Not connected", …; null when there is none. */
  headline: string | null;
  /** How long ago the heartbeat reached the cloud ("3 min"), when known. */
  age: string | null;
  /** Whether the headline says all is well; absent counts as not. */
  healthy?: boolean;
  /** Whether the heartbeat is too old to trust; absent counts as fresh. */
  stale?: boolean;
}

export interface HubPanelPieces {
  heartbeatStatus: ((heartbeat: Record<string, unknown> | null, now: number) => HubHeartbeatStatus) | null;
  SupportAccessList: ComponentType<{ hubId: string }> | null;
}

export const HUB_HEADLINE_UNAVAILABLE = 'The hub’s heartbeat status is not available yet in this version of the app.';
export const SUPPORT_ACCESS_UNAVAILABLE = 'Support access for this hub is not available yet in this version of the app.';

const pieces: HubPanelPieces = { heartbeatStatus: null, SupportAccessList: null };

export function registerHubPanelPieces(given: Partial<HubPanelPieces>): void {
  Object.assign(pieces, given);
}

export function hubPanelPieces(): Readonly<HubPanelPieces> {
  return pieces;
}
