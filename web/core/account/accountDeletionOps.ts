// The account deletion's steps bound to the identity client, the cloud and this device's
// storage. The Apple sign-in that yields a token to revoke needs the mobile builds' sign-in
// plug-in; this desktop build has none, so its Apple step answers "unsupported".

import { deleteUser, signOut } from 'firebase/auth';

import { getWebStorage } from '../base/webStorage';
import { identityClient } from '../cloud/cloudAuth';
import { pageSessionStorage } from '../signin/federatedState';
import type { AccountDeletionSteps } from './accountDeletion';
import { hasAppleProvider } from './appleRevocation';
import { deleteAccountDataViaRoute } from './deletion';

export function identityAccountDeletionSteps(providerIds: readonly string[]): AccountDeletionSteps {
  return {
    hasApple: hasAppleProvider(providerIds),
    // No plug-in here says Apple sign-in can be opened.
    appleSupported: undefined,
    appleSignIn: async () => null,
    revokeApple: async () => undefined,
    deleteAccountData: () => deleteAccountDataViaRoute(),
    deleteIdentityUser: async () => {
      const user = identityClient().currentUser;
      if (!user) throw new Error('no user is signed in');
      await deleteUser(user);
    },
    clearStorage: () => {
      for (const s of [getWebStorage(), pageSessionStorage()]) {
        try {
          s?.clear();
        } catch {
          // A storage that cannot be cleared has nothing more to give.
        }
      }
    },
    signOut: () => signOut(identityClient()),
    reload: () => globalThis.location?.reload(),
  };
}
