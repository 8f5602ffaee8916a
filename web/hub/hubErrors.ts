// The hub link's failures: one error type for an answer a hub (or the relay, or a router's
// agent) refused, with the sentence the user sees, and the two internal kinds that decide
// the door choice. Pure: no fetch, no storage.

export type HubDoor = 'lan' | 'relay' | 'hub-lite';

const SERVER_TEXT_LIMIT = 200;

/**
 * What the server said, for a sentence: the answer trimmed; when it is JSON with a string
 * `error`, that string alone; cut to its first 200 characters.
 */
export function serverText(text: string | null | undefined): string {
  let t = String(text ?? '').trim();
  if (t.startsWith('{')) {
    try {
      const parsed = JSON.parse(t) as unknown;
      const error = (parsed as { error?: unknown } | null)?.error;
      if (typeof error === 'string') t = error;
    } catch {
      // Not JSON after all: the text itself is the message.
    }
  }
  return t.slice(0, SERVER_TEXT_LIMIT);
}

/** The sentence for a hub's refusal (the message of every `HubHttpError`). */
export function hubErrorText(status: number, text?: string | null): string {
  const said = serverText(text);
  switch (status) {
    case 401:
      return 'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.';
    case 403:
      return said || 'Your role on this vessel does not allow that.';
    case 404:
      return 'That hub does not offer this — it may be running an older version.';
    case 503:
      return said || 'No hub is connected for this vessel right now.';
    case 504:
      return said || 'The hub did not answer in time.';
    default:
      return said ? `The hub refused: ${said} (HTTP ${status})` : `The hub refused the request (HTTP ${status}).`;
  }
}

/** The sentence for a refusal by a router's management door. */
export function hubLiteErrorText(status: number, text?: string | null): string {
  const said = serverText(text);
  switch (status) {
    case 401:
      return 'This router did not recognise the app’s management key. If it was set up moments ago, give it a few minutes to sync with the cloud.';
    case 404:
      return 'This router’s hub-lite does not offer that — it is running an older version (0.14.3 added this door, 0.15.0 the /api/hub routes).';
    case 503:
      return said || 'This router has not collected its management key from the cloud yet.';
    default:
      return said ? `The router refused: ${said} (HTTP ${status})` : `The router refused the request (HTTP ${status}).`;
  }
}

/** A hub, the relay or a router's agent answered and refused. */
export class HubHttpError extends Error {
  override readonly name = 'HubHttpError';
  readonly status: number;
  /** The raw answer text. */
  readonly detail: string;
  readonly door?: HubDoor;

  constructor(status: number, detail: string, door?: HubDoor) {
    super(hubErrorText(status, detail));
    this.status = status;
    this.detail = detail;
    this.door = door;
  }
}

export function isHubHttpError(e: unknown): e is HubHttpError {
  return e instanceof HubHttpError;
}

/** A request to a LAN door failed in transport; the door choice then uses the relay. */
export class LanUnreachableError extends Error {
  override readonly name = 'LanUnreachableError';
}

/** A call that may only use a LAN door found none. */
export class LanOnlyError extends Error {
  override readonly name = 'LanOnlyError';
  constructor(path: string) {
    super(`the hub is not reachable on this network (${path.split('?')[0]})`);
  }
}

/** Our own time limit on a LAN request ran out. */
export class LanTimeLimitError extends Error {
  override readonly name = 'LanTimeLimitError';
  constructor(ms: number) {
    super(`no answer after ${ms} ms`);
  }
}

/**
 * Whether a failure of the LAN fetch means "no answer came" (refused connection, time
 * limit, no route, the native guard's refusal). `nativeFetch` keeps the transport's own
 * failure as the error's `cause` when it rewords it, and the platform's fetch reports a
 * network failure as a TypeError (with the socket error as its cause where it has one);
 * aborts and time-outs name themselves. Anything else is a fault of ours and is passed on.
 */
export function isTransportFailure(e: unknown): boolean {
  if (e instanceof LanTimeLimitError) return true;
  if (typeof e !== 'object' || e === null) return false;
  const name = (e as { name?: unknown }).name;
  if (name === 'AbortError' || name === 'TimeoutError') return true;
  if ('cause' in e && (e as { cause?: unknown }).cause !== undefined) return true;
  return e instanceof TypeError;
}
