// The blocked set, held once for the page: rebuilt from the account's blocks and the active
// vessel's messaging blocks, one rebuild at a time (callers share it), again after each block
// change, at each sign-in and sign-out, when the active vessel changes (its blocks are not the
// last vessel's), and lazily when a screen mounts a minute after the last rebuild.
//
// A set is built for one signed-in user and one active vessel. Until it has been built once
// for the current pair, screens get no set and draw no authored content: an empty set would
// show what the user blocked for as long as the block list takes to arrive.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { DEMO_VEHICLE_ID } from '../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap } from '../../core/store/VehicleManager';
import { attachedFeed, onAttachedFeedChange } from '../../core/feed/feed';
import { listAccountBlocks, listVesselBlocks } from './safetyCalls';
import { communityEnvironment } from '../communityEnvironment';
import { EMPTY_BLOCKED_SET, blockedSetOf, type BlockedSet } from './blocks';

export const BLOCKED_SET_MAX_AGE_MS = 60_000;

let current: BlockedSet = EMPTY_BLOCKED_SET;
/** Whom `current` was built for; null until a build ends. */
let builtFor: string | null = null;
let builtAt = -Infinity;
let running: Promise<BlockedSet> | null = null;
const listeners = new Set<() => void>();

function realActiveVessel(): string | null {
  const vid = getActiveVehicleId();
  return vid && vid !== DEMO_VEHICLE_ID && Object.prototype.hasOwnProperty.call(getVehiclesMap(), vid) ? vid : null;
}

/** The signed-in user (the one the page's feed is signed in as) and the real active vessel. */
function currentOwner(): string {
  return JSON.stringify([attachedFeed()?.uid ?? null, realActiveVessel()]);
}

const tell = () => {
  for (const l of [...listeners]) l();
};

/** The set as last built, whoever it was built for. */
export function blockedSet(): BlockedSet {
  return current;
}

/** The set when it was built for the signed-in user and the active vessel; null until then. */
export function readyBlockedSet(): BlockedSet | null {
  return builtFor !== null && builtFor === currentOwner() ? current : null;
}

function build(): Promise<BlockedSet> {
  const owner = currentOwner();
  const vid = realActiveVessel();
  return (async () => {
    try {
      const [account, vessel] = await Promise.all([listAccountBlocks(), vid ? listVesselBlocks(vid) : Promise.resolve([])]);
      current = blockedSetOf(account, vessel);
      builtFor = owner;
      builtAt = communityEnvironment().clock.now();
      tell();
      return current;
    } finally {
      running = null;
    }
  })();
}

export function refreshBlockedSet(): Promise<BlockedSet> {
  running ??= build();
  // Someone else signed in, or another vessel became active, while that rebuild ran: its set
  // is not theirs, so the caller waits for the one that is.
  return running.then((set) => (builtFor === currentOwner() ? set : refreshBlockedSet()));
}

/** Forgets the set (tests; a sign-out). */
export function resetBlockedSet(): void {
  current = EMPTY_BLOCKED_SET;
  builtFor = null;
  builtAt = -Infinity;
  tell();
}

/**
 * Rebuilds the set whenever the signed-in user changes (and at once when someone is signed in
 * already), before any screen asks: the previous user's set is forgotten on the spot. Answers
 * the function that stops following.
 */
export function followSignInForBlockedSet(): () => void {
  let uid = attachedFeed()?.uid ?? null;
  if (uid) void refreshBlockedSet();
  return onAttachedFeedChange((feed) => {
    const next = feed?.uid ?? null;
    if (next === uid) return;
    uid = next;
    resetBlockedSet();
    void refreshBlockedSet();
  });
}

/**
 * The set for the signed-in user and the active vessel, or null until it has been built for
 * them (draw no authored content meanwhile). Mounting rebuilds it when it is not theirs or more
 * than a minute old.
 */
export function useBlockedSet(): BlockedSet | null {
  const [, setVersion] = useState(0);
  useEffect(() => {
    const redraw = () => setVersion((v) => v + 1);
    listeners.add(redraw);
    redraw();
    if (readyBlockedSet() === null || communityEnvironment().clock.now() - builtAt > BLOCKED_SET_MAX_AGE_MS) void refreshBlockedSet();
    const stopSettings = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      if (readyBlockedSet() === null) {
        redraw();
        void refreshBlockedSet();
      }
    });
    const stopFeed = onAttachedFeedChange(redraw);
    return () => {
      listeners.delete(redraw);
      stopSettings();
      stopFeed();
    };
  }, []);
  return readyBlockedSet();
}
