// Why the shell last had to load the page again. When the page's web process ends (it
// crashed, ran out of memory, or ended for another reason) the shell loads the page anew and
// remembers why; the plug-in command "plugin:process|last_page_end" answers that record, or
// null when this page was loaded normally. Outside the desktop shell there is no such record.

import { invokeNative, isDesktopShell } from './bridge';

export const LAST_PAGE_END_COMMAND = 'plugin:process|last_page_end';

export type PageEndReason = 'crashed' | 'memory' | 'ended';

export interface PageEnd {
  reason: PageEndReason;
  /** When the web process ended, ms since the epoch. */
  at: number;
}

const REASONS: readonly string[] = ['crashed', 'memory', 'ended'];

/** The shell's answer read strictly: anything that is not a well-formed record is null. */
export function parsePageEnd(answer: unknown): PageEnd | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { reason, at } = answer as { reason?: unknown; at?: unknown };
  if (typeof reason !== 'string' || !REASONS.includes(reason)) return null;
  if (typeof at !== 'number' || !Number.isFinite(at) || at <= 0) return null;
  return { reason: reason as PageEndReason, at };
}

/**
 * How the page's previous web process ended, when the shell loaded this page again because
 * of it; null otherwise, outside the desktop shell, and when the shell cannot say.
 */
export async function lastPageEnd(): Promise<PageEnd | null> {
  if (!isDesktopShell()) return null;
  try {
    return parsePageEnd(await invokeNative<unknown>(LAST_PAGE_END_COMMAND));
  } catch {
    return null;
  }
}
