// Signing the hub's copy of the page in with the custom token a hand-off produced. The
// sign-in is kept in this tab's session storage (the hub-session kind), so it ends with
// the tab and never outlives the visitor on a shared device.

import { browserSessionPersistence, setPersistence, signInWithCustomToken, signOut } from 'firebase/auth';

import { identityClient } from '../cloud/cloudAuth';

/** Signs in with the custom token; answers the signed-in uid. */
export async function signInWithHandoffToken(customToken: string): Promise<string> {
  const auth = identityClient();
  await setPersistence(auth, browserSessionPersistence);
  const cred = await signInWithCustomToken(auth, customToken);
  return cred.user.uid;
}

/** The uid signed in in this tab, or null. */
export function signedInUid(): string | null {
  return identityClient().currentUser?.uid ?? null;
}

/** Signs this tab out of the identity client (the hub session strip's default). */
export async function signOutHere(): Promise<void> {
  await signOut(identityClient());
}
