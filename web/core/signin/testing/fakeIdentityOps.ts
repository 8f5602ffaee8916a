// A fake identity client for the sign-in tests: every call answers at once with a plain
// user, and a test overrides the calls it is about.
import { vi } from 'vitest';

import type { IdentityOps, SignInUser } from '../signInFlow';

export const user = (uid: string, email: string | null, providerId = 'google.com'): SignInUser => ({
  uid,
  email,
  providerData: [{ providerId }],
});

export function fakeOps(over: Partial<IdentityOps> = {}): IdentityOps {
  return {
    signInWithEmail: vi.fn(async (email: string) => user('uid-pw', email, 'password')),
    createAccountWithEmail: vi.fn(async (email: string) => user('uid-new', email, 'password')),
    googleCredential: (idToken) => ({ provider: 'google.com', idToken }),
    appleCredential: (idToken, rawNonce) => ({ provider: 'apple.com', idToken, rawNonce }),
    signInWithCredential: vi.fn(async () => ({ user: user('uid-g', 'rosa@example.com'), isNewUser: false })),
    signInWithPopup: vi.fn(async () => ({ user: user('uid-g', 'rosa@example.com'), isNewUser: false })),
    signInWithRedirect: vi.fn(async () => {}),
    redirectResult: vi.fn(async () => null),
    credentialFromError: () => null,
    linkCredential: vi.fn(async () => {}),
    deleteUser: vi.fn(async () => {}),
    signOut: vi.fn(async () => {}),
    currentUser: () => null,
    ...over,
  };
}
