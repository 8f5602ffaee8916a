// Identity tokens as the Firebase Auth emulator issues them: JWTs with `alg: none` and an
// empty signature, issuer https://securetoken.google.com/<project>, audience <project>.
// The fake accepts only those (a real signed token is refused), and checks what the real
// cloud checks besides the signature: project, subject and expiry.

export interface VerifiedToken {
  uid: string;
  email: string | null;
  emailVerified: boolean;
  signInProvider: string | null;
  claims: Record<string, unknown>;
}

export type TokenCheck = { ok: true; token: VerifiedToken } | { ok: false; reason: string };

function decodeSegment(segment: string): unknown {
  try {
    return JSON.parse(Buffer.from(segment, 'base64url').toString('utf8')) as unknown;
  } catch {
    return null;
  }
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// Tokens issued a little "in the future" by a clock that runs ahead are still accepted.
const CLOCK_SKEW_S = 300;

export function verifyEmulatorToken(token: string, projectId: string, nowMs: number): TokenCheck {
  const parts = token.split('.');
  if (parts.length !== 3) return { ok: false, reason: 'not a JWT' };
  const header = decodeSegment(parts[0]);
  const payload = decodeSegment(parts[1]);
  if (!isRecord(header) || header.alg !== 'none' || parts[2] !== '') {
    return { ok: false, reason: 'not an emulator token' };
  }
  if (!isRecord(payload)) return { ok: false, reason: 'unreadable payload' };
  const now = nowMs / 1000;
  if (payload.aud !== projectId) return { ok: false, reason: 'wrong audience' };
  if (payload.iss !== `https://securetoken.google.com/${projectId}`) return { ok: false, reason: 'wrong issuer' };
  const sub = payload.sub;
  if (typeof sub !== 'string' || sub === '' || sub.length > 128) return { ok: false, reason: 'no subject' };
  if (payload.user_id !== undefined && payload.user_id !== sub) return { ok: false, reason: 'user id differs' };
  if (typeof payload.exp !== 'number' || payload.exp <= now) return { ok: false, reason: 'expired' };
  if (typeof payload.iat !== 'number' || payload.iat > now + CLOCK_SKEW_S) return { ok: false, reason: 'issued later' };
  const firebase = isRecord(payload.firebase) ? payload.firebase : {};
  return {
    ok: true,
    token: {
      uid: sub,
      email: typeof payload.email === 'string' ? payload.email : null,
      emailVerified: payload.email_verified === true,
      signInProvider: typeof firebase.sign_in_provider === 'string' ? firebase.sign_in_provider : null,
      claims: payload,
    },
  };
}

/**
 * A token in the emulator's form, for tests of the fake that run without the emulator.
 * `expiresInS` may be negative to make an expired one.
 */
export function makeEmulatorStyleToken(
  uid: string,
  opts: { projectId?: string; email?: string; nowMs?: number; expiresInS?: number; extra?: Record<string, unknown> } = {},
): string {
  const projectId = opts.projectId ?? 'demo-quaybright';
  const iat = Math.floor((opts.nowMs ?? Date.now()) / 1000);
  const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const payload = {
    ...(opts.email ? { email: opts.email, email_verified: false } : {}),
    auth_time: iat,
    user_id: uid,
    firebase: { identities: {}, sign_in_provider: 'password' },
    iat,
    exp: iat + (opts.expiresInS ?? 3600),
    aud: projectId,
    iss: `https://securetoken.google.com/${projectId}`,
    sub: uid,
    ...opts.extra,
  };
  return `${enc({ alg: 'none', typ: 'JWT' })}.${enc(payload)}.`;
}
