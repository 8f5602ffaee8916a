// Small readers of unknown values that every room needs.

/** A plain object: not null, not a list. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/**
 * The sentence of a thrown value: an Error's message, a thrown text, or a `message` member.
 * With a fallback, a value that says nothing (no text, or only blanks) gives the fallback.
 */
export function messageOf(e: unknown, fallback?: string): string {
  const said = e instanceof Error ? e.message : typeof e === 'string' ? e : (e as { message?: unknown } | null)?.message;
  if (fallback !== undefined) return typeof said === 'string' && said.trim() !== '' ? said : fallback;
  return typeof said === 'string' ? said : String(e ?? '');
}
