// The blocked set, held once for the page: rebuilt from the account's blocks and the active
// vessel's messaging blocks, one rebuild at a time (callers share it), again after each block
// change, when the active vessel changes (its blocks are not the last vessel's), and lazily
// when a screen mounts a minute after the last rebuild.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { DEMO_VEHICLE_ID } from '../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap } from '../../core/store/VehicleManager';
import { listAccountBlocks, listVesselBlocks } from '../api/safetyCalls';
import { communityEnvironment } from '../communityEnvironment';
import { EMPTY_BLOCKED_SET, blockedSetOf, type BlockedSet } from './blocks';

export const BLOCKED_SET_MAX_AGE_MS = 60_000;

let current: BlockedSet = EMPTY_BLOCKED_SET;
let builtFor: string | null = null;
let builtAt = -Infinity;
let running: Promise<BlockedSet> | null = null;
const listeners = new Set<(set: BlockedSet) => void>();

function realActiveVessel(): string | null {
  const vid = getActiveVehicleId();
  return vid && vid !== DEMO_VEHICLE_ID && Object.prototype.hasOwnProperty.call(getVehiclesMap(), vid) ? vid : null;
}

export function blockedSet(): BlockedSet {
  return current;
}

export function refreshBlockedSet(): Promise<BlockedSet> {
  if (running) return running;
  const vid = realActiveVessel();
  running = (async () => {
    try {
      const [account, vessel] = await Promise.all([listAccountBlocks(), vid ? listVesselBlocks(vid) : Promise.resolve([])]);
      current = blockedSetOf(account, vessel);
      builtFor = vid;
      builtAt = communityEnvironment().clock.now();
      for (const l of listeners) l(current);
      return current;
    } finally {
      running = null;
    }
  })();
  return running;
}

/** Forgets the set (tests; a sign-out). */
export function resetBlockedSet(): void {
  current = EMPTY_BLOCKED_SET;
  builtFor = null;
  builtAt = -Infinity;
  for (const l of listeners) l(current);
}

export function useBlockedSet(): BlockedSet {
  const [set, setSet] = useState(current);
  useEffect(() => {
    listeners.add(setSet);
    setSet(current);
    if (communityEnvironment().clock.now() - builtAt > BLOCKED_SET_MAX_AGE_MS || builtFor !== realActiveVessel()) void refreshBlockedSet();
    const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      if (builtFor !== realActiveVessel()) void refreshBlockedSet();
    });
    return () => {
      listeners.delete(setSet);
      stop();
    };
  }, []);
  return set;
}
