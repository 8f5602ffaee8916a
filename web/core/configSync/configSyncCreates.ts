// Vessels made on this device reach the cloud here. Each pending vessel is created once the
// cloud's vessel list is known in full (so a vessel that already exists is not made
// twice), failures back off from 15 s doubling to 10 minutes, and after a create the
// cloud records the signed-in user as the owner. Creates of different vessels run in
// parallel, never two for one vessel.

import { CloudWriteError } from '../cloud/cloudClient';
import { DEMO_VEHICLE_ID } from '../base/constants';
import { writeConfigBase, type ConfigCallContext } from './configSyncBase';
import { getLocalVehicleConfig } from './configSync';
import { createVehicleConfig, ensureVehicleOwner } from './configSyncTxn';
import {
  clearPendingCreate,
  getActiveVehicleId,
  getDeletedVehicleIds,
  getPendingCreateBackoff,
  getPendingCreateIds,
  getVehiclesMap,
  isLocalVehicleConfigDefault,
  notePendingCreateFailure,
} from '../store/VehicleManager';
import { VEHICLE_KEYS, defaultFor } from '../store/vehicleKeys';
import { messageOf } from '../base/guards';

/** Every how often the orchestrator runs a pass even when nothing announced a change. */
export const PENDING_CREATE_INTERVAL_MS = 15_000;
export const SYNC_FAILED_PREFIX = 'Cloud sync failed: ';

export interface VesselListState {
  /** The list has arrived at least once. */
  loaded: boolean;
  /** The feed reported a gap: the list may lack vessels the cloud holds. */
  partial: boolean;
  ids: ReadonlySet<string>;
}

export interface ReconcileContext extends ConfigCallContext {
  list: VesselListState;
  /** Epoch ms (the orchestrator's clock). */
  now(): number;
  /** Shows a failure in the sync banner. */
  report(message: string): void;
}

export type CreateOutcome =
  | 'dropped'
  | 'waiting'
  | 'confirmed'
  | 'skipped'
  | 'deferred'
  | 'created'
  | 'existed'
  | 'failed';

const creating = new Set<string>();
// Created (or found existing) but not yet seen in a vessel list: the list may arrive before
// the feed has carried the new document, and such a list must not count it as vanished.
const awaitingListing = new Set<string>();

export function createdAwaitingListing(): ReadonlySet<string> {
  return awaitingListing;
}

/** The vessel list now shows these vessels. */
export function noteListedVessels(ids: Iterable<string>): void {
  for (const id of ids) awaitingListing.delete(id);
}

function withDefaults(config: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of VEHICLE_KEYS) out[key] = typeof config[key] === 'string' ? (config[key] as string) : defaultFor(key);
  return out;
}

async function createOne(vid: string, config: Record<string, string>, ctx: ReconcileContext): Promise<CreateOutcome> {
  creating.add(vid);
  try {
    let outcome: CreateOutcome;
    try {
      await createVehicleConfig(vid, config, ctx);
      outcome = 'created';
    } catch (e) {
      // A conflict without a fresh document: the cloud has this vessel already.
      if (e instanceof CloudWriteError && e.code === 'conflict') outcome = 'existed';
      else {
        notePendingCreateFailure(vid, ctx.now());
        ctx.report(SYNC_FAILED_PREFIX + messageOf(e));
        return 'failed';
      }
    }
    awaitingListing.add(vid);
    clearPendingCreate(vid);
    if (outcome === 'created') writeConfigBase(vid, { rev: 0, values: withDefaults(config) });
    try {
      await ensureVehicleOwner(vid, ctx);
    } catch (e) {
      if (!(e instanceof CloudWriteError && e.code === 'not_found')) ctx.report(SYNC_FAILED_PREFIX + messageOf(e));
    }
    return outcome;
  } finally {
    creating.delete(vid);
  }
}

/** One pass over the pending creates; answers what happened to each vessel. */
export async function reconcilePendingCreates(ctx: ReconcileContext): Promise<Record<string, CreateOutcome>> {
  const outcomes: Record<string, CreateOutcome> = {};
  const started: Promise<void>[] = [];
  const deleted = new Set(getDeletedVehicleIds());
  const map = getVehiclesMap();

  for (const vid of getPendingCreateIds()) {
    if (vid === DEMO_VEHICLE_ID || deleted.has(vid) || !map[vid]) {
      clearPendingCreate(vid);
      outcomes[vid] = 'dropped';
      continue;
    }
    if (!ctx.list.loaded || ctx.list.partial) {
      outcomes[vid] = 'waiting';
      continue;
    }
    if (ctx.list.ids.has(vid)) {
      clearPendingCreate(vid);
      outcomes[vid] = 'confirmed';
      continue;
    }
    const backoff = getPendingCreateBackoff(vid);
    if (creating.has(vid) || (backoff && ctx.now() < backoff.retryAt)) {
      outcomes[vid] = 'skipped';
      continue;
    }
    let config: Record<string, string>;
    if (vid === getActiveVehicleId()) {
      // An untouched vessel made at first start waits: the user's cloud vessels may be
      // about to arrive, and then it is dropped instead of cluttering the cloud.
      if (isLocalVehicleConfigDefault()) {
        outcomes[vid] = 'deferred';
        continue;
      }
      config = getLocalVehicleConfig(ctx.uid ?? '');
    } else {
      config = withDefaults(map[vid].config);
    }
    started.push(
      createOne(vid, config, ctx).then((o) => {
        outcomes[vid] = o;
      }),
    );
  }
  await Promise.all(started);
  return outcomes;
}

/** Forgets creates in flight (tests). */
export function resetPendingCreatesInFlight(): void {
  creating.clear();
  awaitingListing.clear();
}
