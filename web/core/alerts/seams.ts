// Alert destinations' half of configuration sync's notification seam: the sync state of
// this device, the shape of a destination list, and the account's contact details, with
// the messaging move run once per sign-in when they first arrive.

import type { ConfigSyncNeeds, ContactContext } from '../configSync/configSyncSeams';
import { normalizeEndpoint } from './endpoints';
import { runMessagingMove } from './messagingMove';
import {
  isNotifPushPending,
  isNotifSyncOn,
  removeNotifPushPending,
  storeNotifShadow,
} from './notifSync';
import { heldContact, holdContact, readContact } from './store';

/**
 * A destination list in its normalised form: every element normalised, an element that
 * is not a valid destination dropped (so callers comparing lengths notice it), or null when
 * the value is not a list.
 */
export function normalizeDestinationList(list: unknown): Record<string, unknown>[] | null {
  if (!Array.isArray(list)) return null;
  const out: Record<string, unknown>[] = [];
  for (const raw of list) {
    const e = normalizeEndpoint(raw);
    if (e) out.push({ ...e });
  }
  return out;
}

export interface NotificationSeamDeps {
  runMove?: typeof runMessagingMove;
}

/** The seam patch the composition root installs; each call starts a fresh once-per-sign-in mark. */
export function notificationConfigSyncSeams(deps: NotificationSeamDeps = {}): Pick<ConfigSyncNeeds, 'notifications'> {
  const runMove = deps.runMove ?? runMessagingMove;
  let movedFor: ConfigCallContext | null = null;
  return {
    notifications: {
      isSyncOn: isNotifSyncOn,
      isPushPending: isNotifPushPending,
      clearPushPending: removeNotifPushPending,
      storeShadow: storeNotifShadow,
      normalizeDestinations: normalizeDestinationList,
      receiveContact(contact: unknown, ctx: ContactContext) {
        const read = readContact(ctx.uid, ctx.email, contact);
        holdContact(read);
        // One sync run is one sign-in: its call context is made once per run.
        if (movedFor === ctx.call) return;
        movedFor = ctx.call;
        void runMove(read, ctx.vesselIds, ctx.call);
      },
      ownAddresses(uid: string) {
        const c = heldContact();
        if (!c || c.uid !== uid) return [];
        return [c.email, c.mobile].filter((a): a is string => !!a);
      },
    },
  };
}

type ConfigCallContext = ContactContext['call'];
