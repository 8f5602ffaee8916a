// Redeems a parked status-page link whenever someone becomes signed in. Draws nothing.

import { useEffect } from 'react';

import { redeemPendingStatusPage } from '../statusPageLink';

export function StatusPageLinkHandler({ signedIn }: { signedIn: boolean }) {
  useEffect(() => {
    if (signedIn) void redeemPendingStatusPage();
  }, [signedIn]);
  return null;
}
