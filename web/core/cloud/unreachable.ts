// What the page says when the cloud cannot be reached: one table, so each situation reads
// the same wherever it happens.

export const CLOUD_UNREACHABLE_TEXTS = Object.freeze({
  /** A cloud call got no answer at all. */
  call: 'Could not reach the server. Check your connection and try again.',
  /** The same, as the reason inside a longer line ("… failed: could not reach the server"). */
  callReason: 'could not reach the server',
  /** The device has no network at all. */
  noConnection: 'No connection. Check your network and try again.',
  /** A step that only the cloud can do got no answer. */
  service: 'Could not reach Quaybright. Try again.',
  /** The same for a list the page loads from the cloud. */
  serviceCheckConnection: 'Could not reach Quaybright. Check the connection and try again.',
  /** The same on a network that may have no way out (a hub's sign-in, a fresh router). */
  serviceCheckInternet: 'Could not reach Quaybright. Check this network has internet access.',
  /** An anchor watch whose reports this phone cannot deliver; the phone's own alarm still sounds. */
  anchorAlarm:
    "This phone can't reach the cloud alarm right now, so nobody ashore will be alerted if the boat drifts. The alarm on this phone still works.",
  /** No answer, with what the platform said. */
  callWithDetail: (detail: string): string => `Could not reach the server (${detail}).`,
  /** An answer the cloud refused with an unexpected status. */
  refusedStatus: (status: number): string => `Could not reach the cloud (${status}).`,
  /** No answer, with what the platform said, after a colon. */
  cloudWithDetail: (detail: string): string => `Could not reach the cloud: ${detail}`,
});
