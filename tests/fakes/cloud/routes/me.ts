// PATCH /api/me: changes to the caller's own document `users/<uid>`. Takes every body the
// page sends there: the account fields, the social profile, the login record written
// after each sign-in, the demo-vessel choice and the quiet mode. A field of the wrong form,
// or one it does not know, is refused and named, as the cloud does.

import { isRecord } from '../documents';
import { refuse, requireObject, type Router } from '../http';
import type { FakeCloudState } from '../state';

type Check = (v: unknown, field: string) => unknown;

function wrong(field: string): never {
  throw refuse.badRequest(`The field ${field} has the wrong form.`, { field });
}

const textOrNull =
  (maxLength: number): Check =>
  (v, field) => {
    if (v === null) return null;
    if (typeof v !== 'string' || v.length > maxLength) wrong(field);
    return v.trim() === '' ? null : v.trim();
  };

const oneOf =
  (...allowed: string[]): Check =>
  (v, field) =>
    typeof v === 'string' && allowed.includes(v) ? v : wrong(field);

const bool: Check = (v, field) => (typeof v === 'boolean' ? v : wrong(field));

const checkContact: Check = (v, field) => {
  if (!isRecord(v)) wrong(field);
  const out: Record<string, unknown> = {};
  for (const [k, x] of Object.entries(v as Record<string, unknown>)) {
    if (k === 'mobile') {
      const m = textOrNull(32)(x, 'contact.mobile');
      if (m !== null && !/^\+\d{7,15}$/.test(m as string)) wrong('contact.mobile');
      out.mobile = m;
    } else if (k === 'altEmail') {
      const e = textOrNull(320)(x, 'contact.altEmail');
      if (e !== null && !(e as string).includes('@')) wrong('contact.altEmail');
      out.altEmail = e === null ? null : (e as string).toLowerCase();
    } else if (k === 'messaging') {
      out.messaging = oneOf('sms', 'whatsapp')(x, 'contact.messaging');
    } else {
      // `verified` included: only the cloud sets it, after a code was confirmed.
      wrong(`contact.${k}`);
    }
  }
  return out;
};

const FIELDS: Record<string, Check> = {
  accessibleVehicles: (v, f) => (Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : wrong(f)),
  activeVehicleId: (v, f) => (typeof v === 'string' && v !== '' ? v : wrong(f)),
  startupMode: oneOf('default', 'last'),
  contact: checkContact,
  messagingName: textOrNull(40),
  socialAllowDm: bool,
  lastLoginAt: (v, f) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : wrong(f)),
  email: (v, f) => (typeof v === 'string' && v.includes('@') ? v.toLowerCase() : wrong(f)),
  displayName: (v, f) => (typeof v === 'string' && v.length <= 200 ? v : wrong(f)),
  showDemoVessel: bool,
  quietMode: oneOf('all', 'non_emergency', 'standard'),
};

export function addMeRoutes(router: Router, state: FakeCloudState): void {
  router.add('PATCH', '/api/me', ({ body, user }) => {
    const uid = user!.uid;
    const fields = requireObject(body);
    const changes: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(fields)) {
      const check = FIELDS[k];
      if (!check) throw refuse.badRequest(`Unknown field ${k}.`, { field: k });
      if (v !== undefined) changes[k] = check(v, k);
    }

    const path = `users/${uid}`;
    const before = state.docs.get(path) ?? {};
    if (isRecord(changes.contact)) {
      const old = isRecord(before.contact) ? before.contact : {};
      const next: Record<string, unknown> = { ...old, ...changes.contact };
      const verified = { ...(isRecord(old.verified) ? old.verified : {}) };
      // A changed number, or a changed channel for it, must be proven again.
      if (next.mobile !== old.mobile || next.messaging !== old.messaging) verified.mobile = false;
      if (next.altEmail !== old.altEmail) verified.altEmail = false;
      next.verified = verified;
      changes.contact = next;
    }
    state.docs.merge(path, changes);
    return { json: { ok: true } };
  });
}
