// The cloud's refusals of the LoRaWAN calls, in the words the screens show. The service
// answers its machine words in `error` (`already_added`, "forbidden: …", "devEui …"), so
// each rule reads the beginning of that text (or the `code`, when one came).

import { isMissingRouteError, type DocksFailure } from '../../core/cloud/docksApi';
import { LORA_TEXTS as T, tooManyTries } from './loraTexts';

const errorText = (f: DocksFailure) => (typeof f.error === 'string' ? f.error.trim() : '');

/** The service's word `word` starts the error text (or is its code). */
export function loraErrorIs(f: DocksFailure, word: string): boolean {
  const e = errorText(f);
  return f.code === word || e === word || (e.startsWith(word) && !/\w/.test(e.charAt(word.length)));
}

const startsWithWord = (f: DocksFailure, word: string) => new RegExp(`^${word}\\b`).test(errorText(f));

/**
 * An answer from a server that does not offer LoRa yet: an unknown route (404 or 400 whose
 * text says "unknown" and later "route"), or the marina handler's parameter refusal.
 */
export function isLoraNotYet(f: DocksFailure): boolean {
  if (isMissingRouteError(f)) return true;
  return f.status === 400 && /^missing or invalid (vid|marinaId)$/i.test(errorText(f));
}

/** Signed out, or no answer at all. */
function noAnswerText(f: DocksFailure): string {
  return f.error === T.signInFirst ? T.signInFirst : T.unreachable;
}

/** The field a refusal names ("devEui …", "appKey …", "name …"), as the field's own sentence. */
function fieldSentence(f: DocksFailure): string | null {
  if (startsWithWord(f, 'devEui')) return T.badDevEui;
  if (startsWithWord(f, 'appKey')) return T.badAppKey;
  if (startsWithWord(f, 'name')) return T.nameTooLong;
  return null;
}

const isDemoRefusal = (f: DocksFailure) => f.status === 403 && /demo vessel/i.test(errorText(f));
const isForbidden = (f: DocksFailure) => f.status === 403 && /^forbidden/i.test(errorText(f));

export type AddForm = 'scan' | 'keys';

export type AddOutcome =
  /** 409: the list decides which of the two sentences fits. */
  | { kind: 'already_added' }
  /** Another maker's sensor: the keys form takes over. */
  | { kind: 'not_ours'; text: string }
  /** One of the maker's sensors sent with keys: back to the scan form. */
  | { kind: 'scan_to_add'; text: string }
  | { kind: 'text'; text: string };

const say = (text: string): AddOutcome => ({ kind: 'text', text });

/** What a refused add means, on the form it was sent from. */
export function addRefusal(f: DocksFailure, form: AddForm): AddOutcome {
  if (f.status === 0) return say(noAnswerText(f));
  if (isLoraNotYet(f)) return say(T.notYet);
  if (form === 'scan') {
    if (f.status === 409 && loraErrorIs(f, 'already_added')) return { kind: 'already_added' };
    if (f.status === 404 && loraErrorIs(f, 'not_ours')) return { kind: 'not_ours', text: T.notOurs };
    if (f.status === 429 && loraErrorIs(f, 'rate_limited')) {
      const secs = f.retryAfterSec;
      return say(typeof secs === 'number' && Number.isFinite(secs) && secs > 0 ? tooManyTries(Math.ceil(secs / 60)) : T.addFailed);
    }
    // A scan sends no keys or model, so these can only be the service's own confusion.
    if (f.status === 400 && ['appKey_and_claimToken', 'catalog_mismatch', 'unknown_catalog_id'].some((w) => loraErrorIs(f, w))) {
      return say(T.addFailed);
    }
  }
  if (f.status === 409 && loraErrorIs(f, 'scan_to_add')) return { kind: 'scan_to_add', text: T.scanToAdd };
  if (f.status === 409 && loraErrorIs(f, 'eui_registered')) return say(T.euiRegistered);
  if (f.status === 400) {
    if (loraErrorIs(f, 'unknown_catalog_id')) return say(T.unknownCatalogId);
    if (loraErrorIs(f, 'weak_app_key')) return say(T.weakAppKey);
    if (loraErrorIs(f, 'tracker_not_for_boats')) return say(T.trackerNotForBoats);
    const field = fieldSentence(f);
    if (field) return say(field);
  }
  if (isDemoRefusal(f)) return say(T.demoReadOnly);
  if (isForbidden(f)) return say(T.addForbidden);
  if (f.status === 503) return say(T.addUnavailable);
  return say(T.addFailed);
}

export interface ManageOutcome {
  text: string;
  /** The sensor is gone: the list is read again. */
  reload: boolean;
}

/** A refused rename or remove. */
export function manageRefusal(f: DocksFailure, action: 'rename' | 'remove'): ManageOutcome {
  const text = (t: string, reload = false): ManageOutcome => ({ text: t, reload });
  if (isLoraNotYet(f)) return text(T.notYet);
  if (f.status === 404 && loraErrorIs(f, 'no_such_device')) return text(T.noSuchDevice, true);
  if (f.status === 400 && startsWithWord(f, 'name')) return text(T.nameTooLong);
  if (isDemoRefusal(f)) return text(T.demoReadOnly);
  if (isForbidden(f)) return text(T.manageForbidden);
  return text(action === 'rename' ? T.renameFailed : T.removeFailed);
}

/** A refused relay switch. */
export function relayRefusal(f: DocksFailure): ManageOutcome {
  const text = (t: string, reload = false): ManageOutcome => ({ text: t, reload });
  if (isLoraNotYet(f)) return text(T.notYet);
  if (f.status === 404 && loraErrorIs(f, 'no_such_device')) return text(T.noSuchDevice, true);
  if (f.status === 400 && loraErrorIs(f, 'not_switchable')) return text(T.notSwitchable);
  if (isDemoRefusal(f)) return text(T.demoReadOnly);
  if (isForbidden(f)) return text(T.relayForbidden);
  return text(T.switchFailed);
}
