// The sign-in screens' operations bound to the identity client (`auth` of the cloud
// client). Importing this module sets the client up (cloudAuth.ts).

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

import { auth } from '../cloud/cloudAuth';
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
    signInWithEmail: async (email, password) => (await signInWithEmailAndPassword(auth, email, password)).user,
    createAccountWithEmail: async (email, password) => (await createUserWithEmailAndPassword(auth, email, password)).user,
    googleCredential: (idToken) => GoogleAuthProvider.credential(idToken),
    appleCredential: (idToken, rawNonce) => new OAuthProvider('apple.com').credential({ idToken, rawNonce }),
    signInWithCredential: async (credential) => signedIn(await signInWithCredential(auth, credential as AuthCredential)),
    signInWithPopup: async (provider) => signedIn(await signInWithPopup(auth, providerFor(provider))),
    signInWithRedirect: (provider) => signInWithRedirect(auth, providerFor(provider)),
    redirectResult: async () => {
      try {
        const cred = await getRedirectResult(auth);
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
    signOut: () => signOut(auth),
    currentUser: () => auth.currentUser,
    ready: () => auth.authStateReady(),
  };
}

export function firebaseEmailActionOps(): EmailActionOps {
  return {
    verifyPasswordResetCode: (code) => verifyPasswordResetCode(auth, code),
    confirmPasswordReset: (code, password) => confirmPasswordReset(auth, code, password),
    applyActionCode: (code) => applyActionCode(auth, code),
    checkActionCode: async (code) => {
      const info = await checkActionCode(auth, code);
      return { email: info.data.email ?? null };
    },
  };
}
