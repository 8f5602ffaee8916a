// The sign-in screens' operations bound to the identity client of the cloud session
// (cloudAuth.ts), looked up when an operation runs.

import {
  applyActionCode,
  checkActionCode,
  confirmPasswordReset,
  createUserWithEmailAndPassword,
  deleteUser,
  getAdditionalUserInfo,
  getRedirectResult,
  GoogleAuthProvider,
  linkWithCredential,
  OAuthProvider,
  signInWithCredential,
  signInWithEmailAndPassword,
  signInWithPopup,
  signInWithRedirect,
  signOut,
  verifyPasswordResetCode,
  type AuthCredential,
  type AuthProvider,
  type User,
  type UserCredential,
} from 'firebase/auth';

import { identityClient } from '../cloud/cloudAuth';
import type { EmailActionOps } from './emailActionLink';
import type { FederatedProvider } from './signinErrors';
import type { IdentityOps, KnownCredential, ProviderSignInResult, SignInUser } from './signInFlow';

function providerFor(provider: FederatedProvider): AuthProvider {
  if (provider === 'Google') {
    const google = new GoogleAuthProvider();
    google.addScope('email');
    google.addScope('profile');
    return google;
  }
  const apple = new OAuthProvider('apple.com');
  apple.addScope('email');
  apple.addScope('name');
  return apple;
}

function providerName(providerId: string | null | undefined): FederatedProvider | null {
  if (providerId === 'google.com') return 'Google';
  if (providerId === 'apple.com') return 'Apple';
  return null;
}

function signedIn(cred: UserCredential): ProviderSignInResult {
  const info = getAdditionalUserInfo(cred);
  return { user: cred.user, isNewUser: info ? info.isNewUser : null };
}

// The identity client's user is structurally a SignInUser; the client's own methods need
// the real object, so a SignInUser handed back is always one the client gave out.
const asUser = (u: SignInUser) => u as unknown as User;

export function firebaseIdentityOps(): IdentityOps {
  return {
    signInWithEmail: async (email, password) => (await signInWithEmailAndPassword(identityClient(), email, password)).user,
    createAccountWithEmail: async (email, password) => (await createUserWithEmailAndPassword(identityClient(), email, password)).user,
    googleCredential: (idToken) => GoogleAuthProvider.credential(idToken),
    appleCredential: (idToken, rawNonce) => new OAuthProvider('apple.com').credential({ idToken, rawNonce }),
    signInWithCredential: async (credential) => signedIn(await signInWithCredential(identityClient(), credential as AuthCredential)),
    signInWithPopup: async (provider) => signedIn(await signInWithPopup(identityClient(), providerFor(provider))),
    signInWithRedirect: (provider) => signInWithRedirect(identityClient(), providerFor(provider)),
    redirectResult: async () => {
      try {
        const cred = await getRedirectResult(identityClient());
        if (!cred) return null;
        const provider = providerName(cred.providerId) ?? 'Google';
        return { kind: 'signed-in', provider, result: signedIn(cred) };
      } catch (error) {
        const apple = OAuthProvider.credentialFromError(error as never);
        const provider: FederatedProvider = apple?.providerId === 'apple.com' ? 'Apple' : 'Google';
        return { kind: 'failed', provider, error };
      }
    },
    credentialFromError: (provider, err): KnownCredential | null => {
      const credential =
        provider === 'Google'
          ? GoogleAuthProvider.credentialFromError(err as never)
          : OAuthProvider.credentialFromError(err as never);
      return credential ? { credential, idToken: credential.idToken ?? null } : null;
    },
    linkCredential: async (user, credential) => {
      await linkWithCredential(asUser(user), credential as AuthCredential);
    },
    deleteUser: (user) => deleteUser(asUser(user)),
    signOut: () => signOut(identityClient()),
    currentUser: () => identityClient().currentUser,
    ready: () => identityClient().authStateReady(),
  };
}

export function firebaseEmailActionOps(): EmailActionOps {
  return {
    verifyPasswordResetCode: (code) => verifyPasswordResetCode(identityClient(), code),
    confirmPasswordReset: (code, password) => confirmPasswordReset(identityClient(), code, password),
    applyActionCode: (code) => applyActionCode(identityClient(), code),
    checkActionCode: async (code) => {
      const info = await checkActionCode(identityClient(), code);
      return { email: info.data.email ?? null };
    },
  };
}
