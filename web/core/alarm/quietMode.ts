// Quiet mode: a per-account choice kept in the user's cloud document that silences every
// alarm, or every alarm but the emergency categories. The page holds the mode in memory
// only (it is never stored locally): it starts as "standard", follows every copy of the
// user document that configuration sync hands over, and returns to "standard" on sign-out.

import { cloudWrite, currentIdToken, type CloudCallOptions } from '../cloud/cloudClient';
import type { ConfigSyncNeeds } from '../configSync/configSyncSeams';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';

export type QuietMode = 'all' | 'non_emergency' | 'standard';

export const QUIET_MODES: readonly { value: QuietMode; label: string }[] = Object.freeze([
  { value: 'all', label: 'Silence all Alarms' },
  { value: 'non_emergency', label: 'Silence non-Emergency alarms' },
  { value: 'standard', label: 'Standard Notifications' },
]);

/** The alert categories that "non_emergency" still lets sound. */
export const EMERGENCY_CATEGORIES: readonly string[] = Object.freeze(['flood', 'security', 'security_zone', 'anchor']);

export const QUIET_MODE_CHANGED = WINDOW_EVENTS.quietModeChanged;

export const SIGN_IN_FIRST_TEXT = 'Sign in first.';

export function normalizeQuietMode(value: unknown): QuietMode {
  return value === 'all' || value === 'non_emergency' ? value : 'standard';
}

let held: QuietMode = 'standard';

export function getQuietMode(): QuietMode {
  return held;
}

/** Holds the user document's value; announces `quiet_mode_changed` only when it changed. */
export function applyQuietMode(value: unknown): void {
  const next = normalizeQuietMode(value);
  if (next === held) return;
  held = next;
  raiseWindowEvent(QUIET_MODE_CHANGED);
}

/** Signed out: no account, no quiet mode. */
export function resetQuietMode(): void {
  applyQuietMode('standard');
}

/** Whether quiet mode keeps an alarm of `category` from sounding. No category is not an emergency. */
export function quietModeSilences(category: string | null | undefined, mode: QuietMode = held): boolean {
  if (mode === 'all') return true;
  if (mode === 'non_emergency') return !(typeof category === 'string' && EMERGENCY_CATEGORIES.includes(category));
  return false;
}

/**
 * Saves the mode to the account (PATCH /api/me) and then holds it. Throws "Sign in first."
 * when nobody is signed in, and the cloud's failure (a `CloudWriteError`) otherwise; the
 * held mode is unchanged by a failure.
 */
export async function setQuietMode(mode: QuietMode, options: CloudCallOptions = {}): Promise<void> {
  const value = normalizeQuietMode(mode);
  if ((await currentIdToken(options.getIdToken)) === null) throw new Error(SIGN_IN_FIRST_TEXT);
  await cloudWrite('/api/me', { quietMode: value }, 'PATCH', options);
  applyQuietMode(value);
}

/**
 * Where the Quiet Mode screen's exit goes: back to the view it came from when there is one
 * (other than "quiet" itself, and for a member who sees only the social side, one open to
 * them); else "friends" for such a member and "systems" for everyone else.
 */
export function quietExitTarget(
  fromView: string | null | undefined,
  socialOnly: boolean,
  isOpenToSocial: (view: string) => boolean,
): string {
  if (fromView && fromView !== 'quiet' && (!socialOnly || isOpenToSocial(fromView))) return fromView;
  return socialOnly ? 'friends' : 'systems';
}

/** The alarm engine's configuration-sync seam: every new copy of the user document's `quietMode` comes here. */
export function quietModeConfigSyncSeams(): Pick<ConfigSyncNeeds, 'quietMode'> {
  return { quietMode: { receive: applyQuietMode } };
}
