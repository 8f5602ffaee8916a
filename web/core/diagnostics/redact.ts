// What the diagnostic capture keeps of a text, an address or a thrown value: tokens,
// secret fields, e-mail addresses, positions and phone numbers are removed before anything
// is stored. The rules run in a fixed order, each over every occurrence; they over-redact
// on purpose (any long token, any "key=" value), which is the price of never keeping a secret.

/** Each letter of `word` in either case, for patterns that must stay case-sensitive elsewhere. */
function anyCase(word: string): string {
  return [...word].map((c) => (/[a-z]/i.test(c) ? `[${c.toLowerCase()}${c.toUpperCase()}]` : c)).join('');
}

/** The same, with its first letter upper case only (a word starting inside camelCase). */
function capitalised(word: string): string {
  return word[0].toUpperCase() + anyCase(word.slice(1));
}

const SECRET_WORDS = [
  ['api', 'key'],
  ['access', 'token'],
  ['id', 'token'],
  ['refresh', 'token'],
  ['token'],
  ['secret'],
  ['password'],
  ['passwd'],
  ['passphrase'],
  ['pass'],
  ['pwd'],
  ['psk'],
  ['pin', 'code'],
  ['hash'],
  ['sid'],
  ['auth'],
  ['signature'],
  ['sig'],
  ['key'],
];

function secretWords(first: (w: string) => string): string {
  return SECRET_WORDS.map(([a, b]) => (b ? `${first(a)}[_-]?${anyCase(b)}` : first(a))).join('|');
}

// A field name starts a word after anything but a letter or digit ("_" and "-" included,
// so `sh_local_password` and `DEVICE_TOKEN` count), after an escaped "&" or "?" of an
// address inside an address, or where a lower-case letter meets an upper-case one
// (`hubKey`). `monkey` does not. The separator may be escaped as well ("%3D", "%3A").
const WORD_START = '(?:(?<![A-Za-z0-9])|(?<=%26|%3[Ff]))';
const SEPARATOR = '(?:[:=]|%3[DdAa])';
const SECRET_FIELD = new RegExp(
  `((?:${WORD_START}(?:${secretWords(anyCase)})|(?<=[a-z])(?:${secretWords(capitalised)}))["']?\\s*${SEPARATOR}\\s*["']?)[^\\s"'&,;}]+`,
  'g',
);

// The web-hook receiver's secret travels as `k=` in its addresses (escaped too when the
// address is itself a parameter).
const WEBHOOK_SECRET = new RegExp(`(${WORD_START}[kK](?:=|%3[Dd]))[^\\s"'&,;}]+`, 'g');

// Degrees with minutes (48°07.038'N, 48° 07' 02.3" N), degrees with a hemisphere (43.65° N;
// not 21°C), and the NMEA field form (4807.038,N).
const DEGREES_MINUTES =
  /-?\d{1,3}\s*°\s*\d{1,2}(?:[.,]\d+)?\s*['′’]?(?:\s*\d{1,2}(?:[.,]\d+)?\s*(?:["″]|''))?(?:\s*[NSEW](?![A-Za-z]))?/g;
const DEGREES_HEMISPHERE = /-?\d{1,3}(?:[.,]\d+)?\s*°\s*[NSEW](?![A-Za-z])/g;
const NMEA_FIELD = /(?<![\d.])\d{4,5}\.\d+\s*,?\s*[NSEW](?![A-Za-z])/g;

const RULES: readonly [RegExp, string][] = [
  // An unsigned token (`alg: none`, the identity emulator's) ends in an empty signature.
  [/eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*/g, '[jwt]'],
  [/\b(bearer\s+)[^\s"',]+/gi, '$1[redacted]'],
  // Basic credentials: after an Authorization name, or a run of eight or more that looks
  // like base64 (a digit, "+", "/", "=" or a capital after its first character).
  [/(authorization["']?\s*[:=]\s*["']?\s*basic\s+)[^\s"',;]+/gi, '$1[redacted]'],
  [/\b([Bb][Aa][Ss][Ii][Cc]\s+)(?=[A-Za-z0-9+/][A-Za-z0-9+/]*[0-9+/=A-Z])[A-Za-z0-9+/]{8,}={0,2}/g, '$1[redacted]'],
  // A digest answer is a hash of the password.
  [/(\bresponse\s*=\s*["']?)[0-9a-fA-F]{16,}/gi, '$1[redacted]'],
  [SECRET_FIELD, '$1[redacted]'],
  [WEBHOOK_SECRET, '$1[redacted]'],
  [/[A-Za-z0-9._%+-]+(?:@|%40)[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '[email]'],
  // A whole NMEA or AIS sentence: its fields are a position, a time, a ship.
  [/[$!][A-Z]{5},[^\s"']*/g, '[nmea]'],
  [/(["']?(?:latitude|longitude|lat|lon|lng)["']?\s*[:=]\s*["']?)-?\d+(?:\.\d+)?/gi, '$1[location]'],
  [DEGREES_MINUTES, '[location]'],
  [DEGREES_HEMISPHERE, '[location]'],
  [NMEA_FIELD, '[location]'],
  [/(?<![\d.])-?\d{1,3}\.\d{3,}(?:\s*,\s*|\s+)-?\d{1,3}\.\d{3,}/g, '[location]'],
  [/\+\d[\d\s().-]{7,}\d|\(?\b\d{3}\)?[\s.-]\d{3}[\s.-]\d{4}\b/g, '[phone]'],
  // An international number dialled with 00, and a bare run of 8 to 12 digits (a mobile
  // number written without spaces); a millisecond time has 13.
  [/(?<![\d.])00\d{1,3}[\s.-]?\d[\d\s().-]{5,}\d(?![\d.])/g, '[phone]'],
  [/(?<![A-Za-z0-9_.])\d{8,12}(?![A-Za-z0-9_.])/g, '[phone]'],
  [/(?<![A-Za-z0-9_-])[A-Za-z0-9_-]{40,}(?![A-Za-z0-9_-])/g, '[redacted]'],
];

export function redactText(text: string): string {
  let out = String(text);
  for (const [pattern, replacement] of RULES) out = out.replace(pattern, replacement);
  return out;
}

function pageOrigin(): string {
  try {
    const origin = (globalThis as { location?: { origin?: string } }).location?.origin;
    return origin && origin !== 'null' ? origin : 'http://localhost';
  } catch {
    return 'http://localhost';
  }
}

function secretSegment(segment: string): boolean {
  if (segment.length >= 40 || segment.includes('@')) return true;
  try {
    return decodeURIComponent(segment).includes('@');
  } catch {
    return false;
  }
}

/** The origin and path of an address, long or "@" segments hidden, query and fragment dropped. */
export function redactUrl(url: string, base: string = pageOrigin()): string {
  try {
    const u = new URL(url, base);
    const path = u.pathname
      .split('/')
      .map((s) => (secretSegment(s) ? '[redacted]' : s))
      .join('/');
    return (u.origin === 'null' ? `${u.protocol}` : u.origin) + path;
  } catch {
    return '[unparseable]';
  }
}

function isErrorLike(v: unknown): v is { name?: unknown; message?: unknown; stack?: unknown } {
  return v instanceof Error || (typeof v === 'object' && v !== null && typeof (v as { message?: unknown }).message === 'string' && 'name' in v);
}

/** A thrown value as one line: an error's name, message and the top of its stack. */
export function describeError(value: unknown): string {
  if (isErrorLike(value)) {
    let text = `${String(value.name)}: ${String(value.message)}`;
    const lines = typeof value.stack === 'string' ? value.stack.split('\n') : [];
    if (lines.length > 1) text += ' @ ' + lines.slice(1, 4).map((l) => l.trim()).join(' | ');
    return text;
  }
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (typeof json === 'string') return json;
  } catch {
    // Cycles and the like: the plain text form below.
  }
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}
