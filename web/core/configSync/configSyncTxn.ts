// The configuration transaction: the page reads the vessel document, works out which keys
// really change, and posts them with the revision and values it read. The cloud refuses
// with `conflict` (and the fresh document) when those values moved meanwhile, and the
// whole try repeats on the fresh document, at most five times. Vessel creation and the
// owner record are here too: they are the other two writes of a vessel's configuration.

import { CLIENT_CODES, CLIENT_MESSAGES, CloudWriteError, cloudWrite, type CloudCallOptions } from '../cloud/cloudClient';
import { cloudGetDoc } from '../cloud/cloudRead';
import {
  StaleBaseError,
  VesselNotFoundError,
  configRevOf,
  docValueText,
  type ConfigCallContext,
  type VesselDoc,
} from './configSyncBase';
import { configSyncSeams } from './configSyncSeams';
import { isPlainObject } from '../base/guards';

export const CONFIG_TXN_MAX_TRIES = 5;
export const KEPT_CHANGING_TEXT = 'The vessel kept changing in the cloud; this change was not saved yet.';
export const MUST_BE_LOGGED_IN_TEXT = 'Must be logged in';

/** The keys to set, or a function that builds them from the document just read. */
export type ConfigPatch = Record<string, string> | ((doc: VesselDoc) => Record<string, string>);

/** What a successful write set on the vessel document. */
export interface ConfigUpdate {
  /** The changed keys with their new values. */
  values: Record<string, string>;
  /** The keys the cloud applied. */
  changed: string[];
  configRev: number;
  configWrittenBy: string;
}

export const vehicleConfigPath = (vid: string) => `/api/vehicles/${encodeURIComponent(vid)}/config`;
export const VEHICLES_PATH = '/api/vehicles';
export const ensureOwnerPath = (vid: string) => `/api/vehicles/${encodeURIComponent(vid)}/members/ensure-owner`;

/** A `conflict` cloud error that carries the fresh document, as `StaleBaseError`; else null. */
export function staleBaseFromCloudError(e: unknown): StaleBaseError | null {
  if (!(e instanceof CloudWriteError) || e.code !== 'conflict') return null;
  const { fresh, rev, drifted } = e.details;
  if (!isPlainObject(fresh)) return null;
  return new StaleBaseError(
    fresh,
    typeof rev === 'number' && Number.isInteger(rev) && rev >= 0 ? rev : configRevOf(fresh),
    Array.isArray(drifted) ? drifted.filter((k): k is string => typeof k === 'string') : [],
  );
}

/** `cloudWrite` for configuration paths: a conflict with a fresh document is always `StaleBaseError`. */
async function configWrite(path: string, body: unknown, ctx: ConfigCallContext): Promise<unknown> {
  try {
    return await cloudWrite(path, body, 'POST', ctx.cloud);
  } catch (e) {
    throw staleBaseFromCloudError(e) ?? e;
  }
}

function malformedAnswer(path: string): CloudWriteError {
  return new CloudWriteError(CLIENT_MESSAGES.malformedBody, { code: CLIENT_CODES.malformedBody, status: 200, path });
}

/**
 * Runs the transaction for `vid`. Answers what was written, or null when no key of the
 * patch differs from the document.
 */
export async function routeConfigTxn(vid: string, patch: ConfigPatch, ctx: ConfigCallContext): Promise<ConfigUpdate | null> {
  const uid = ctx.uid ?? '';
  if (!uid) throw new Error(MUST_BE_LOGGED_IN_TEXT);
  const path = vehicleConfigPath(vid);
  let lastStale: StaleBaseError | null = null;

  for (let attempt = 0; attempt < CONFIG_TXN_MAX_TRIES; attempt++) {
    const snap = await cloudGetDoc(`vehicles/${vid}`, ctx.cloud);
    const doc = snap.data();
    if (!snap.exists() || !doc) throw new VesselNotFoundError();

    // A patch function may refuse the document (it changed under the caller's base).
    const wanted = typeof patch === 'function' ? patch(doc) : patch;
    const changed: Record<string, string> = {};
    const base: Record<string, string> = {};
    for (const [key, value] of Object.entries(wanted)) {
      const current = docValueText(doc, key);
      if (value !== current) {
        changed[key] = value;
        base[key] = current;
      }
    }
    if (Object.keys(changed).length === 0) return null;

    const body = {
      baseRev: configRevOf(doc),
      changed,
      base,
      appVersion: ctx.appVersion ?? configSyncSeams.appVersion(),
    };
    let answer: unknown;
    try {
      answer = await configWrite(path, body, ctx);
    } catch (e) {
      if (e instanceof StaleBaseError) {
        lastStale = e;
        continue;
      }
      throw e;
    }

    if (!isPlainObject(answer) || !Array.isArray(answer.changed)) throw malformedAnswer(path);
    const rev = answer.rev;
    if (typeof rev !== 'number' || !Number.isInteger(rev)) throw malformedAnswer(path);
    const applied = answer.changed.filter((k): k is string => typeof k === 'string');
    // Nothing applied: the cloud's document moved on between our read and our post.
    // Read it again and rebuild the change from what is there now.
    if (applied.length === 0) continue;
    return { values: changed, changed: applied, configRev: rev, configWrittenBy: uid };
  }
  throw lastStale ?? new Error(KEPT_CHANGING_TEXT);
}

/** Changes configuration keys of a vessel in the cloud (see `routeConfigTxn`). */
export function updateVehicleConfig(vid: string, patch: ConfigPatch, ctx: ConfigCallContext): Promise<ConfigUpdate | null> {
  return routeConfigTxn(vid, patch, ctx);
}

/** Creates a vessel made on this device in the cloud. */
export async function createVehicleConfig(vid: string, config: Record<string, string>, ctx: ConfigCallContext): Promise<unknown> {
  if (!ctx.uid) throw new Error(MUST_BE_LOGGED_IN_TEXT);
  return configWrite(VEHICLES_PATH, { vid, config }, ctx);
}

/** Asks the cloud to record the signed-in user as the vessel's owner. */
export async function ensureVehicleOwner(vid: string, ctx: ConfigCallContext): Promise<unknown> {
  if (!ctx.uid) throw new Error(MUST_BE_LOGGED_IN_TEXT);
  return configWrite(ensureOwnerPath(vid), {}, ctx);
}
