// The sentence a marina service answer carries for the user, read by the stay and service
// screens alike.

import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT, type DocksFailure } from '../../core/cloud/docksApi';

/**
 * The service's own sentence in a refusal: its error when that reads as words (a blank in
 * it) and is not the bare "Failed (<status>)"; a machine word or a bare status is none.
 */
export function answerSentence(answer: { error?: unknown }): string | null {
  const own = typeof answer.error === 'string' ? answer.error.trim() : '';
  return /\s/.test(own) && !/^Failed \(\d+\)$/.test(own) ? own : null;
}

/** A failed call's sentence where a screen has its own fallback: the unknown-route text, the service's words, else the fallback. */
export function callErrorText(answer: DocksFailure, fallback: string): string {
  if (isMissingRouteError(answer)) return NEXT_SERVER_UPDATE_TEXT;
  return answerSentence(answer) ?? fallback;
}
