// The account's own data as the page sends and shows it: phone numbers read and composed
// against the country dial codes, the body of PATCH /api/me (checked field by field before
// anything is sent), and the API tokens kept in the vessel key `sh_api_tokens`.

import { defaultRandom, type SecureRandom } from '../base/secureRandom';
import { isPlainObject } from '../base/guards';
import type { Result } from '../base/result';

export interface DialCode {
  label: string;
  iso: string;
  code: string;
}

const dial = (label: string, iso: string, code: string): DialCode => ({ label, iso, code });

export const COUNTRY_DIAL_CODES: readonly DialCode[] = Object.freeze([
  dial('United States', 'US', '+1'),
  dial('Canada', 'CA', '+1'),
  dial('Mexico', 'MX', '+52'),
  dial('United Kingdom', 'GB', '+44'),
  dial('Australia', 'AU', '+61'),
  dial('New Zealand', 'NZ', '+64'),
  dial('Ireland', 'IE', '+353'),
  dial('France', 'FR', '+33'),
  dial('Germany', 'DE', '+49'),
  dial('Spain', 'ES', '+34'),
  dial('Italy', 'IT', '+39'),
  dial('Netherlands', 'NL', '+31'),
  dial('Belgium', 'BE', '+32'),
  dial('Switzerland', 'CH', '+41'),
  dial('Austria', 'AT', '+43'),
  dial('Portugal', 'PT', '+351'),
  dial('Greece', 'GR', '+30'),
  dial('Denmark', 'DK', '+45'),
  dial('Sweden', 'SE', '+46'),
  dial('Norway', 'NO', '+47'),
  dial('Finland', 'FI', '+358'),
  dial('Poland', 'PL', '+48'),
  dial('Czechia', 'CZ', '+420'),
  dial('South Africa', 'ZA', '+27'),
  dial('Brazil', 'BR', '+55'),
  dial('Argentina', 'AR', '+54'),
  dial('Chile', 'CL', '+56'),
  dial('Colombia', 'CO', '+57'),
  dial('India', 'IN', '+91'),
  dial('Japan', 'JP', '+81'),
  dial('South Korea', 'KR', '+82'),
  dial('China', 'CN', '+86'),
  dial('Singapore', 'SG', '+65'),
  dial('Malaysia', 'MY', '+60'),
  dial('Philippines', 'PH', '+63'),
  dial('Thailand', 'TH', '+66'),
  dial('Indonesia', 'ID', '+62'),
  dial('United Arab Emirates', 'AE', '+971'),
  dial('Israel', 'IL', '+972'),
  dial('Türkiye', 'TR', '+90'),
]);

export const BAD_NUMBER_TEXT = 'That doesn’t look like a valid number.';

const digitsOf = (text: string) => text.replace(/\D/g, '');

/** A stored number split into its dial code and national part. */
export function readPhone(stored: string | null | undefined): { code: string; national: string } {
  const text = (stored ?? '').trim();
  if (text === '') return { code: '+1', national: '' };
  if (!text.startsWith('+')) return { code: '+1', national: digitsOf(text) };
  const digits = digitsOf(text);
  const codes = [...new Set(COUNTRY_DIAL_CODES.map((c) => digitsOf(c.code)))].sort((a, b) => b.length - a.length);
  const hit = codes.find((c) => digits.startsWith(c) && digits.length > c.length);
  return hit ? { code: '+' + hit, national: digits.slice(hit.length) } : { code: '+1', national: digits };
}

/** The number to store from the chosen code and the typed text, or the refusal. */
export function composePhone(code: string, typed: string): Result<string> {
  const text = typed.trim();
  const codeDigits = digitsOf(code);
  let digits = digitsOf(text);
  if (!text.startsWith('+') && !(digits.startsWith(codeDigits) && digits.length > codeDigits.length)) digits = codeDigits + digits;
  if (digits.length < 7 || digits.length > 15) return { ok: false, error: BAD_NUMBER_TEXT };
  return { ok: true, value: '+' + digits };
}

export const phoneShown = (stored: string | null | undefined): string => {
  const { code, national } = readPhone(stored);
  return national ? `${code} ${national}` : '';
};

// ---- PATCH /api/me ----------------------------------------------------------------------

/** A field the cloud would refuse: "Could not save.", naming the field. */
export class MeBodyError extends Error {
  override readonly name = 'MeBodyError';
  constructor(readonly field: string) {
    super('Could not save.');
  }
}

function textOrNull(v: unknown, field: string): string | null {
  if (v === null) return null;
  if (typeof v !== 'string') throw new MeBodyError(field);
  const t = v.trim();
  return t === '' ? null : t;
}

function contactBody(v: unknown): Record<string, unknown> | undefined {
  if (!isPlainObject(v)) throw new MeBodyError('contact');
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(v)) {
    if (value === undefined) continue;
    if (key === 'mobile' || key === 'altEmail') out[key] = textOrNull(value, `contact.${key}`);
    else if (key === 'messaging') {
      if (value !== 'sms' && value !== 'whatsapp') throw new MeBodyError('contact.messaging');
      out.messaging = value;
    } else if (key === 'verified') continue; // only the cloud sets it
    else throw new MeBodyError(`contact.${key}`);
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

/** The body of PATCH /api/me for `fields`, or null when nothing remains to send. */
export function meBody(fields: Record<string, unknown>): Record<string, unknown> | null {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(fields)) {
    if (value === undefined) continue;
    switch (key) {
      case 'accessibleVehicles':
        if (!Array.isArray(value) || !value.every((x) => typeof x === 'string')) throw new MeBodyError(key);
        out[key] = [...value];
        break;
      case 'activeVehicleId':
        if (typeof value !== 'string' || value === '') throw new MeBodyError(key);
        out[key] = value;
        break;
      case 'startupMode':
        if (value !== 'default' && value !== 'last') throw new MeBodyError(key);
        out[key] = value;
        break;
      case 'contact': {
        const contact = contactBody(value);
        if (contact) out.contact = contact;
        break;
      }
      default:
        throw new MeBodyError(key);
    }
  }
  return Object.keys(out).length > 0 ? out : null;
}

// ---- API tokens ---------------------------------------------------------------------------

export const API_TOKENS_KEY = 'sh_api_tokens';

export interface ApiToken {
  token: string;
  label: string;
  createdAt: number;
}

/** The stored list; unreadable JSON, non-objects and entries without a token are dropped. */
export function readApiTokens(text: string | null | undefined): ApiToken[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? '');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: ApiToken[] = [];
  for (const e of parsed) {
    if (!isPlainObject(e) || typeof e.token !== 'string' || e.token === '') continue;
    out.push({
      token: e.token,
      label: typeof e.label === 'string' ? e.label : e.label === undefined || e.label === null ? '' : String(e.label),
      createdAt: typeof e.createdAt === 'number' && Number.isFinite(e.createdAt) ? e.createdAt : 0,
    });
  }
  return out;
}

/** `mgtl_` and 24 bytes of the cryptographic source as 48 lower-case hex digits. */
export function generateApiToken(random: SecureRandom = defaultRandom): string {
  return 'mgtl_' + [...random.randomBytes(24)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** The shortened form shown after the first time: first 9 characters, "…", last 4. */
export function shortToken(token: string): string {
  return token.length <= 13 ? token : `${token.slice(0, 9)}…${token.slice(-4)}`;
}

/** The list with a new entry appended (unless that token is listed already). */
export function withNewToken(list: readonly ApiToken[], token: string, label: string, now: number): ApiToken[] {
  if (list.some((t) => t.token === token)) return [...list];
  return [...list, { token, label: label.trim() || 'Untitled', createdAt: now }];
}
