// The vessel configuration paths of the fake cloud:
//   POST /api/vehicles/<vid>/config   {baseRev, changed, base, appVersion} → {changed, rev}
//   POST /api/vehicles                {vid, config}                        → {ok, vid, rev}
//   POST /api/vehicles/<vid>/members/ensure-owner {}                       → {ok, owner}
// The transaction is revision-guarded per key: when a key it changes no longer holds the
// value the caller based its change on, it answers 409 `conflict` with the fresh document,
// its revision and the drifted keys. Each applied change moves `configRev` on by one and
// leaves a history entry under vehicles/<vid>/configHistory. Roles are enforced per key:
// restricted keys need `change_settings`, the presence alarm matrix `change_hub_settings`,
// and a member who may edit only their own alert categories may change those categories
// and add or remove their own destinations at their own addresses.
//
// Written apart from the page's merge and push code on purpose, so a fault there is not
// mirrored here; only the key table itself is shared.

import { randomUUID } from 'node:crypto';

import {
  COOWNER_VEHICLE_KEYS,
  RESTRICTED_VEHICLE_KEYS,
  VEHICLE_DEFAULT_CONFIG,
} from '../../../web/core/store/vehicleKeys';
import { vesselAccess } from './access';
import { isRecord, type Doc } from './documents';
import { CloudError, refuse, requireObject, requireText, type Router } from './http';
import type { FakeCloudState } from './state';

const VESSEL_ID = /^[A-Za-z0-9_-]{1,128}$/;
const LOCATION_KEY = 'lt_vehicle_location';
const DEVICES_KEY = 'lt_devices';
const DESTINATIONS_KEY = 'sh_notify_endpoints';
const MAX_VALUE_CHARS = 256 * 1024;

const isVesselKey = (k: string) => Object.prototype.hasOwnProperty.call(VEHICLE_DEFAULT_CONFIG, k);

/** A stored field as configuration text (absent or null → the key's default). */
function textOf(doc: Doc, key: string): string {
  const v = doc[key];
  if (v === undefined || v === null) return VEHICLE_DEFAULT_CONFIG[key] ?? '';
  return typeof v === 'string' ? v : typeof v === 'object' ? JSON.stringify(v) : String(v);
}

function revOf(doc: Doc): number {
  const r = doc.configRev;
  return typeof r === 'number' && Number.isInteger(r) && r >= 0 ? r : 0;
}

function sortedJson(v: unknown): string {
  const walk = (x: unknown): unknown => {
    if (Array.isArray(x)) return x.map(walk);
    if (isRecord(x)) {
      const out: Record<string, unknown> = {};
      for (const k of Object.keys(x).sort()) if (x[k] !== undefined) out[k] = walk(x[k]);
      return out;
    }
    return x;
  };
  return JSON.stringify(walk(v));
}

function objectList(text: string): Doc[] | null {
  try {
    const v = JSON.parse(text) as unknown;
    return Array.isArray(v) && v.every(isRecord) ? (v as Doc[]) : null;
  } catch {
    return null;
  }
}

/** The caller's own addresses and whether their mobile number is verified. */
export interface OwnContact {
  uid: string;
  email: string | null;
  mobile: string | null;
  mobileVerified: boolean;
}

function ownContactOf(state: FakeCloudState, uid: string, email: string | null): OwnContact {
  const user = state.docs.get(`users/${uid}`);
  const contact = isRecord(user?.contact) ? user.contact : {};
  const verified = isRecord(contact.verified) ? contact.verified : {};
  return {
    uid,
    email: email ? email.toLowerCase() : null,
    mobile: typeof contact.mobile === 'string' ? contact.mobile : null,
    mobileVerified: verified.mobile === true,
  };
}

/**
 * What a member who may edit only their own alert categories may change in the list: the
 * categories of destinations marked theirs (`memberUid`), and destinations marked theirs at
 * one of their own addresses (their uid for push, their account e-mail, their account
 * mobile), which they may add and remove. Every other destination stays, in its order. An
 * own destination new or changed and marked verified must have a verified contact.
 */
function onlyOwnChanges(current: string, next: string, own: OwnContact): boolean {
  // A vessel that never had a list holds the key's default, the empty text: no destinations.
  const a = current === '' ? [] : objectList(current);
  const b = objectList(next);
  if (!a || !b) return false;
  const addresses = new Set([own.uid, own.email, own.mobile].filter((x): x is string => !!x));
  const ownAddressed = (e: Doc) => e.memberUid === own.uid && typeof e.address === 'string' && addresses.has(e.address);
  const keptA = a.filter((e) => !ownAddressed(e));
  const keptB = b.filter((e) => !ownAddressed(e));
  if (keptA.length !== keptB.length) return false;
  const keptSame = keptA.every((entry, i) => {
    const { categories: ca, ...restA } = entry;
    const { categories: cb, ...restB } = keptB[i];
    if (sortedJson(restA) !== sortedJson(restB)) return false;
    return sortedJson(ca) === sortedJson(cb) || entry.memberUid === own.uid;
  });
  if (!keptSame) return false;
  const before = new Set(a.map(sortedJson));
  return b.filter(ownAddressed).every((e) => {
    if (before.has(sortedJson(e)) || e.verified !== true) return true;
    if (e.channel === 'push' || e.channel === 'email') return true;
    return (e.channel === 'sms' || e.channel === 'whatsapp') && own.mobileVerified;
  });
}

function deviceName(d: Doc): string {
  for (const f of ['name', 'label', 'displayName']) {
    if (typeof d[f] === 'string' && (d[f] as string).trim() !== '') return d[f] as string;
  }
  return '';
}

function devicesById(text: string): Map<string, Doc> {
  const out = new Map<string, Doc>();
  for (const d of objectList(text) ?? []) if (typeof d.id === 'string' && !out.has(d.id)) out.set(d.id, d);
  return out;
}

function deviceChanges(before: string, after: string): { devicesAdded: Doc[]; devicesRemoved: Doc[] } {
  const b = devicesById(before);
  const a = devicesById(after);
  const entry = (d: Doc) => ({ id: d.id as string, name: deviceName(d) });
  return {
    devicesAdded: [...a.values()].filter((d) => !b.has(d.id as string)).map(entry),
    devicesRemoved: [...b.values()].filter((d) => !a.has(d.id as string)).map(entry),
  };
}

function requireTextMap(v: unknown, field: string): Record<string, string> {
  if (!isRecord(v)) throw refuse.badRequest(`The field ${field} must be an object of texts.`, { field });
  const out: Record<string, string> = {};
  for (const [k, x] of Object.entries(v)) {
    if (!isVesselKey(k)) throw refuse.badRequest(`${k} is not a vessel configuration key.`, { field: `${field}.${k}` });
    if (typeof x !== 'string' || x.length > MAX_VALUE_CHARS) {
      throw refuse.badRequest(`The field ${field}.${k} must be a text.`, { field: `${field}.${k}` });
    }
    out[k] = x;
  }
  return out;
}

function checkRoleForKeys(doc: Doc, own: OwnContact, changed: Record<string, string>): void {
  const uid = own.uid;
  const access = vesselAccess(doc, uid);
  if (!access.member) throw refuse.denied();
  for (const [key, value] of Object.entries(changed)) {
    if (COOWNER_VEHICLE_KEYS.includes(key) && !access.can('change_hub_settings')) {
      throw refuse.role(`Your role on this vessel does not allow changing ${key}.`);
    }
    if (RESTRICTED_VEHICLE_KEYS.includes(key) && !access.can('change_settings')) {
      const ownCategories =
        key === DESTINATIONS_KEY &&
        access.can('edit_own_alert_categories') &&
        onlyOwnChanges(textOf(doc, key), value, own);
      if (!ownCategories) throw refuse.role(`Your role on this vessel does not allow changing ${key}.`);
    }
  }
}

export function addConfigRoutes(router: Router, state: FakeCloudState): void {
  router.add('POST', '/api/vehicles/:vid/config', ({ params, body, user }) => {
    const uid = user!.uid;
    const vid = params.vid;
    const b = requireObject(body);
    const baseRev = b.baseRev;
    if (typeof baseRev !== 'number' || !Number.isInteger(baseRev) || baseRev < 0) {
      throw refuse.badRequest('The field baseRev must be a whole number, 0 or more.', { field: 'baseRev' });
    }
    const changed = requireTextMap(b.changed, 'changed');
    if (Object.keys(changed).length === 0) throw refuse.badRequest('Nothing to change.', { field: 'changed' });
    const base = requireTextMap(b.base, 'base');
    for (const key of Object.keys(changed)) {
      if (base[key] === undefined) throw refuse.badRequest(`The field base.${key} is missing.`, { field: `base.${key}` });
    }
    const appVersion = typeof b.appVersion === 'string' ? b.appVersion : '';

    const path = `vehicles/${vid}`;
    const doc = state.docs.get(path);
    if (!doc) throw refuse.notFound('This vessel is not in the cloud.');
    checkRoleForKeys(doc, ownContactOf(state, uid, user!.email), changed);

    const rev = revOf(doc);
    const drifted = Object.keys(changed).filter((key) => textOf(doc, key) !== base[key]);
    if (drifted.length > 0 || baseRev > rev) {
      throw new CloudError(409, 'conflict', 'The vessel changed in the cloud since it was read.', {
        fresh: doc,
        rev,
        drifted,
      });
    }

    const applied = Object.keys(changed).filter((key) => textOf(doc, key) !== changed[key]);
    if (applied.length === 0) return { json: { changed: [], rev } };

    const next = rev + 1;
    const now = state.now();
    const fields: Doc = { configRev: next, configWrittenBy: uid, configWrittenAt: now };
    for (const key of applied) fields[key] = changed[key];
    state.docs.merge(path, fields);

    const history: Record<string, { before: string; after: string }> = {};
    for (const key of applied) {
      if (key !== LOCATION_KEY) history[key] = { before: textOf(doc, key), after: changed[key] };
    }
    if (Object.keys(history).length > 0) {
      const devices = history[DEVICES_KEY]
        ? deviceChanges(history[DEVICES_KEY].before, history[DEVICES_KEY].after)
        : { devicesAdded: [], devicesRemoved: [] };
      state.docs.set(`${path}/configHistory/${randomUUID()}`, {
        rev: next,
        at: now,
        uid,
        appVersion,
        changed: history,
        ...devices,
      });
    }
    return { json: { changed: applied, rev: next } };
  });

  router.add('POST', '/api/vehicles', ({ body, user }) => {
    const uid = user!.uid;
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 128);
    if (!VESSEL_ID.test(vid)) throw refuse.badRequest('The field vid is not a vessel id.', { field: 'vid' });
    const config = requireTextMap(b.config, 'config');
    const path = `vehicles/${vid}`;
    if (state.docs.get(path)) throw new CloudError(409, 'conflict', 'This vessel already exists.');
    const claimedBy = state.secrets.get(vid)?.claimedBy;
    if (claimedBy !== undefined && claimedBy !== uid) throw refuse.denied();
    const now = state.now();
    state.docs.set(path, {
      ...config,
      allowedUsers: [uid],
      members: { [uid]: { role: 'coowner', email: user!.email ?? null } },
      createdBy: uid,
      createdAt: now,
      configRev: 0,
      configWrittenBy: uid,
      configWrittenAt: now,
    });
    return { json: { ok: true, vid, rev: 0 } };
  });

  router.add('POST', '/api/vehicles/:vid/members/ensure-owner', ({ params, user }) => {
    const uid = user!.uid;
    const path = `vehicles/${params.vid}`;
    const doc = state.docs.get(path);
    if (!doc) throw refuse.notFound('This vessel is not in the cloud.');
    if (!vesselAccess(doc, uid).member) throw refuse.denied();
    if (typeof doc.owner === 'string' && doc.owner !== '') return { json: { ok: true, owner: doc.owner } };
    // Only the vessel's creator (or its one and only user) may become the owner of a
    // vessel that has none; anyone else is told who owns it, which is nobody yet.
    const allowed = Array.isArray(doc.allowedUsers) ? doc.allowedUsers : [];
    if (doc.createdBy !== uid && !(allowed.length === 1 && allowed[0] === uid)) {
      throw refuse.role('Only the vessel’s creator can become its owner.');
    }
    const members = isRecord(doc.members) ? { ...doc.members } : {};
    members[uid] = { ...(isRecord(members[uid]) ? members[uid] : {}), role: 'coowner' };
    state.docs.merge(path, { owner: uid, members });
    return { json: { ok: true, owner: uid } };
  });
}
