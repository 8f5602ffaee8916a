// The share card's list logic: which shares are running, which friends no running share
// covers, how a share's end reads, and the list after a share starts or stops.

import {
  DEFAULT_SHARE_MS,
  isOpenEndedShare,
  isShareActive,
  SHARE_DURATIONS,
  shareTimeLeftText,
  type LocationShare,
} from '../../navigation/index';

export const activeShares = (shares: readonly LocationShare[], now: number): LocationShare[] => shares.filter((s) => isShareActive(s, now));

/** The vessel's friends that no running friend share covers. */
export function friendsToOffer<F extends { uid: string }>(friends: readonly F[], shares: readonly LocationShare[], now: number): F[] {
  const covered = new Set(activeShares(shares, now).filter((s) => s.kind === 'friend').map((s) => s.id));
  return friends.filter((f) => !covered.has(f.uid));
}

export function shareEndText(share: Pick<LocationShare, 'expiresAt'>, now: number, formatWhen: (ms: number) => string): string {
  if (isOpenEndedShare(share.expiresAt)) return 'Shares until you turn it off';
  return `${shareTimeLeftText(share.expiresAt, now)} · ends ${formatWhen(share.expiresAt as number)}`;
}

/** The list with the new friend share in place of any earlier one for the same friend. */
export function withFriendShare(shares: readonly LocationShare[], share: LocationShare): LocationShare[] {
  return [share, ...shares.filter((s) => !(s.kind === 'friend' && s.id === share.id))];
}

export const withoutShare = (shares: readonly LocationShare[], share: Pick<LocationShare, 'id' | 'kind'>): LocationShare[] =>
  shares.filter((s) => !(s.id === share.id && s.kind === share.kind));

/** The "For" select's value of a duration: its ms as text, "indefinite" for the open-ended one. */
export const durationValue = (ms: number | null): string => (ms === null ? 'indefinite' : String(ms));

export function durationFromValue(value: string): number | null {
  if (value === 'indefinite') return null;
  const hit = SHARE_DURATIONS.find((d) => d.ms !== null && String(d.ms) === value);
  return hit ? hit.ms : DEFAULT_SHARE_MS;
}
