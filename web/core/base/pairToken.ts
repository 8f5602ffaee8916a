// Pairing link tokens: the opaque value a pairing link carries in its `pair` query key.
// Only a token of the exact form is ever parked or sent to the cloud, so a mistyped or
// crafted link is dropped on the page.

const PAIR_TOKEN = /^[A-Za-z0-9_-]{22}$/;

/** The token trimmed when it is 22 characters of A–Z, a–z, 0–9, "_" and "-", else "". */
export function validPairToken(value: unknown): string {
  if (typeof value !== 'string') return '';
  const token = value.trim();
  return PAIR_TOKEN.test(token) ? token : '';
}

export function isValidPairToken(value: unknown): boolean {
  return validPairToken(value) !== '';
}
