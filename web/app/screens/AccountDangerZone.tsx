// The Account view's deletion card, bound to the identity client and the hub-copy rule.

import { identityAccountDeletionSteps } from '../../core/account';
import { isHubServed } from '../../core/cloud/cloudEnvironment';
import { WEB_APP_URL, webAppHost } from '../../hub';
import { AccountDeletionCard } from '../../vessel/screens';
import type { FrameUser } from '../frameTypes';

export function AccountDangerZone({ user }: { user: FrameUser }) {
  const hubCopy = isHubServed()
    ? `Deleting your account can't be done from the hub's copy of the app. Use the online app at ${webAppHost(WEB_APP_URL)}.`
    : null;
  return (
    <AccountDeletionCard
      user={user}
      hubCopyText={hubCopy}
      steps={identityAccountDeletionSteps(user.providerData.map((p) => p.providerId))}
      intro="This permanently deletes your account, the vessels you solely own, and removes you from any shared vessels."
    />
  );
}
