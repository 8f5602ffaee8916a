// The fake cloud's account-mail routes, for tests that run against the identity emulator:
//
//   POST /api/verify/start      {channel, address?}  a six-digit code "sent" to the contact
//                                                    (for `voice`, a call to the number given)
//   POST /api/verify/confirm    {channel, code}      checks it; for `email` the emulator's
//                                                    user is marked verified
//   POST /api/auth/password-reset {email}            (no sign-in) the emulator issues its
//                                                    out-of-band reset code
//   POST /api/auth/welcome                           sent once per account
//   POST /api/auth/set-password {email, password}    adds a password sign-in to the caller
//                                                    (401 while `setPasswordNeedsRecentLogin`)
//
// A confirmed `altEmail` is also written to `verifiedContacts/<uid>`, where the page reads
// which alternative address was proven.
//
// Codes are kept in an outbox the test reads, as a real test would read a mailbox. Errors
// answer {error: <code word>}, the words the page maps to sentences.
//
// Add them with `addVerifyRoutes(cloud, {emulatorUrl})`; the emulator is reached only
// through the loopback address it was given.

import { randomInt } from 'node:crypto';

import type { FakeCloud } from './fakeCloud';
import { isRecord } from './documents';
import { refuse, requireObject, type Reply } from './http';

export interface SentCode {
  uid: string;
  channel: string;
  to: string;
  code: string;
  at: number;
}

export interface VerifyOutbox {
  /** Every code sent, oldest first. */
  readonly codes: SentCode[];
  /** The latest code sent to `to` (case ignored). */
  lastCodeFor(to: string): string | null;
  /** Addresses a password reset was asked for, in order. */
  readonly resetRequests: string[];
  /** Uids that were sent the welcome mail. */
  readonly welcomed: Set<string>;
  /** Answer set-password with 401, as the cloud does without a recent sign-in. */
  setPasswordNeedsRecentLogin: boolean;
}

export interface VerifyRoutesOptions {
  /** The identity emulator (http://127.0.0.1:<port>). */
  emulatorUrl: string;
  projectId?: string;
  /** Default 10 minutes. */
  codeLifetimeMs?: number;
  /** Wrong codes allowed before the code is dead; default 5. */
  maxAttempts?: number;
  /** Told of every code "sent" (local mode prints it, as a mailbox would show it). */
  onSent?: (code: SentCode) => void;
}

// `voice` calls the given number with the code ("Verify by call" of a voice destination).
const CHANNELS = new Set(['email', 'altEmail', 'sms', 'whatsapp', 'voice']);

interface Pending {
  code: string;
  issuedAt: number;
  attempts: number;
}

function emulatorBase(url: string): string {
  const u = new URL(url);
  if (!/^127(\.\d{1,3}){3}$/.test(u.hostname)) throw new Error('the identity emulator must be on a 127.x address');
  return u.origin;
}

const refusal = (status: number, error: string): Reply => ({ status, json: { error } });

export function addVerifyRoutes(cloud: FakeCloud, opts: VerifyRoutesOptions): VerifyOutbox {
  const emulator = emulatorBase(opts.emulatorUrl);
  const project = opts.projectId ?? cloud.state.projectId;
  const lifetime = opts.codeLifetimeMs ?? 10 * 60 * 1000;
  const maxAttempts = opts.maxAttempts ?? 5;
  const now = () => cloud.state.now();

  const pending = new Map<string, Pending>(); // `${uid} ${channel}` → code
  const codeTargets = new Map<string, string>(); // `${uid} ${channel}` → where the code went
  const outbox: VerifyOutbox = {
    codes: [],
    resetRequests: [],
    welcomed: new Set(),
    setPasswordNeedsRecentLogin: false,
    lastCodeFor(to) {
      const hit = [...this.codes].reverse().find((c) => c.to.toLowerCase() === to.toLowerCase());
      return hit ? hit.code : null;
    },
  };

  async function emulatorCall(path: string, body: unknown): Promise<{ status: number; json: unknown }> {
    const res = await fetch(`${emulator}${path}`, {
      method: 'POST',
      // The emulator's admin calls take any bearer value ("owner" is its documented one).
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer owner' },
      body: JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, json: text === '' ? null : (JSON.parse(text) as unknown) };
  }

  function contactOf(uid: string, channel: string, address: unknown, tokenEmail: string | null): string | null {
    if (channel === 'email') return tokenEmail;
    if (channel === 'altEmail') return typeof address === 'string' && address.includes('@') ? address.trim().toLowerCase() : null;
    if (channel === 'voice') return typeof address === 'string' && /^\+?\d{7,15}$/.test(address.trim()) ? address.trim() : null;
    const user = cloud.getDoc(`users/${uid}`);
    const contact = isRecord(user?.contact) ? user.contact : {};
    return typeof contact.mobile === 'string' ? contact.mobile : null;
  }

  cloud.route('POST', '/api/verify/start', ({ body, user }) => {
    const fields = requireObject(body);
    const channel = fields.channel;
    if (typeof channel !== 'string' || !CHANNELS.has(channel)) throw refuse.badRequest('Unknown channel.', { field: 'channel' });
    const to = contactOf(user!.uid, channel, fields.address, user!.email);
    if (!to) return refusal(400, 'no_contact');
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    pending.set(`${user!.uid} ${channel}`, { code, issuedAt: now(), attempts: 0 });
    codeTargets.set(`${user!.uid} ${channel}`, to);
    const sent = { uid: user!.uid, channel, to, code, at: now() };
    outbox.codes.push(sent);
    opts.onSent?.(sent);
    return { json: { ok: true, sentTo: to } };
  });

  cloud.route('POST', '/api/verify/confirm', async ({ body, user }) => {
    const fields = requireObject(body);
    const channel = String(fields.channel ?? '');
    const key = `${user!.uid} ${channel}`;
    const p = pending.get(key);
    if (!p) return refusal(400, 'no_code');
    if (now() - p.issuedAt > lifetime) {
      pending.delete(key);
      return refusal(400, 'expired');
    }
    if (p.attempts >= maxAttempts) return refusal(429, 'too_many_attempts');
    if (String(fields.code ?? '').trim() !== p.code) {
      p.attempts++;
      return refusal(400, 'mismatch');
    }
    pending.delete(key);
    if (channel === 'voice') return { json: { ok: true } };
    if (channel === 'email') {
      const r = await emulatorCall(`/identitytoolkit.googleapis.com/v1/projects/${project}/accounts:update`, {
        localId: user!.uid,
        emailVerified: true,
      });
      if (r.status !== 200) return { status: 502, json: { error: 'The identity service refused the update.' } };
    } else {
      const field = channel === 'altEmail' ? 'altEmail' : 'mobile';
      const doc = cloud.getDoc(`users/${user!.uid}`) ?? {};
      const contact = isRecord(doc.contact) ? doc.contact : {};
      const verified = isRecord(contact.verified) ? contact.verified : {};
      cloud.setDoc(`users/${user!.uid}`, { ...doc, contact: { ...contact, verified: { ...verified, [field]: true } } });
      const proven = codeTargets.get(key);
      if (channel === 'altEmail' && proven) cloud.setDoc(`verifiedContacts/${user!.uid}`, { altEmail: proven, verifiedAt: now() });
    }
    codeTargets.delete(key);
    return { json: { ok: true } };
  });

  cloud.route(
    'POST',
    '/api/auth/password-reset',
    async ({ body }) => {
      const fields = requireObject(body);
      const email = typeof fields.email === 'string' ? fields.email.trim() : '';
      if (!email.includes('@')) return refusal(400, 'That does not look like an email address.');
      outbox.resetRequests.push(email);
      const r = await emulatorCall('/identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=fake-api-key', {
        requestType: 'PASSWORD_RESET',
        email,
      });
      // An address without an account is answered exactly like one with: the reply must
      // not tell anyone who has an account.
      if (r.status !== 200 && !JSON.stringify(r.json).includes('EMAIL_NOT_FOUND')) {
        return { status: 502, json: { error: 'The identity service refused the request.' } };
      }
      return { json: { ok: true } };
    },
    { auth: false },
  );

  cloud.route('POST', '/api/auth/welcome', ({ user }) => {
    if (outbox.welcomed.has(user!.uid)) return { json: { sent: false, reason: 'already sent' } };
    outbox.welcomed.add(user!.uid);
    return { json: { sent: true } };
  });

  cloud.route('POST', '/api/auth/set-password', async ({ body, user }) => {
    if (outbox.setPasswordNeedsRecentLogin) return refusal(401, 'A recent sign-in is needed.');
    const fields = requireObject(body);
    const email = typeof fields.email === 'string' ? fields.email.trim().toLowerCase() : '';
    const password = typeof fields.password === 'string' ? fields.password : '';
    if (!email.includes('@') || password.length < 6) return refusal(400, 'An address and a password of 6 characters are needed.');
    const r = await emulatorCall(`/identitytoolkit.googleapis.com/v1/projects/${project}/accounts:update`, {
      localId: user!.uid,
      email,
      password,
    });
    if (r.status !== 200) return { status: 502, json: { error: 'The identity service refused the update.' } };
    return { json: { ok: true } };
  });

  return outbox;
}

/** The emulator's out-of-band codes for an address (its REST listing), newest last. */
export async function emulatorOobCodes(
  emulatorUrl: string,
  projectId: string,
  email: string,
): Promise<{ oobCode: string; oobLink: string; requestType: string }[]> {
  const res = await fetch(`${emulatorBase(emulatorUrl)}/emulator/v1/projects/${projectId}/oobCodes`);
  const body = (await res.json()) as { oobCodes?: { email: string; oobCode: string; oobLink: string; requestType: string }[] };
  return (body.oobCodes ?? []).filter((c) => c.email.toLowerCase() === email.toLowerCase());
}
