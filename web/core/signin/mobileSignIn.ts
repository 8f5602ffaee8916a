// What the sign-in screen expects from the mobile builds' sign-in plug-in. This desktop
// build has none; a mobile build's entry module installs it before the screen mounts.

export interface MobileSignInAnswer {
  idToken?: string | null;
  /** Apple: the nonce whose hash the token carries. */
  rawNonce?: string | null;
  /** Whether the provider's sign-in created the account, when the plug-in knows. */
  isNewUser?: boolean | null;
}

export interface MobileSignInPlugin {
  /** On Android the plug-in's credential manager is switched off (`useCredentialManager: false`). */
  signInWithGoogle(opts: { useCredentialManager: boolean }): Promise<MobileSignInAnswer>;
  signInWithApple(): Promise<MobileSignInAnswer>;
  signOut(): Promise<void>;
}

let installed: MobileSignInPlugin | null = null;

export function setMobileSignIn(plugin: MobileSignInPlugin | null): void {
  installed = plugin;
}

export function getMobileSignIn(): MobileSignInPlugin | null {
  return installed;
}

export const MOBILE_GOOGLE_NO_TOKEN = 'Failed to obtain Google ID Token from Native Auth';
