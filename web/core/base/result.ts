// Answers that can fail without throwing: the caller branches on `ok`, and a failure carries
// the sentence the user is shown.

/** A failure: the sentence, and whatever named fields the caller also reads (`unreachable`). */
export type Failure<F extends object = object> = { ok: false; error: string } & F;

/** One value, or the sentence saying why there is none. */
export type Result<T> = { ok: true; value: T } | Failure;

/**
 * A success that carries its named fields beside `ok` (`{ok: true, hubId}`), for answers
 * whose callers and stored forms already read them there.
 */
export type Outcome<T extends object = object, F extends object = object> = ({ ok: true } & T) | Failure<F>;

/** The abort reason of a time-out: named TimeoutError, as the platform's own time-out signal is. */
export function timeoutReason(message = 'The request took too long.'): DOMException {
  return new DOMException(message, 'TimeoutError');
}
