// The strip a hub's copy of the page shows while a member is signed in there, so that
// nobody leaves their account signed in on the boat's shared screen by mistake.

import { signOutHere } from '../../core/signin/handoffIdentity';

export const HUB_SESSION_TEXTS = Object.freeze({
  region: 'Hub session',
  note: 'You’re signed in on this boat’s hub. ' + 'Sign out when you leave.',
  signOut: 'Sign out',
});

export interface HubSessionBadgeProps {
  signedIn: boolean;
  /** Default: signs this tab out of the identity client. */
  onSignOut?: () => void | Promise<void>;
}

export function HubSessionBadge({ signedIn, onSignOut }: HubSessionBadgeProps) {
  if (!signedIn) return null;
  const signOut = () => {
    void Promise.resolve()
      .then(() => (onSignOut ? onSignOut() : signOutHere()))
      .catch((e: unknown) => console.warn('[hub] sign-out from the hub session failed', e));
  };
  return (
    <div className="hub-session-badge" role="region" aria-label={HUB_SESSION_TEXTS.region}>
      <span>{HUB_SESSION_TEXTS.note}</span>
      <button type="button" className="btn-secondary" onClick={signOut}>
        {HUB_SESSION_TEXTS.signOut}
      </button>
    </div>
  );
}
