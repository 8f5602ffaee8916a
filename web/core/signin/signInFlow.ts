// The sign-in screen's steps, apart from React: the e-mail form, Google and Apple on the
// desktop (loopback plug-in and system browser), in the mobile builds (their sign-in
// plug-in) and in a browser (pop-up, else redirect), the confirmation of an account that
// a federated sign-in created, and the pending link. Every outside service is handed in
// (`FlowDeps`), so the rules run in tests against fakes; identityOps.ts binds them to the
// identity client.

import type { StorageLike } from '../base/webStorage';
import { APPLE_NO_ID_TOKEN, appleDesktopSignIn, isApplePrivateRelayEmail, APPLE_RELAY_INVITE_WARNING } from './appleSignIn';
import {
  clearUnconfirmedSignup,
  leaveLoginError,
  markFederatedSigninPending,
  markUnconfirmedSignup,
  settleFederatedSignin,
} from './federatedState';
import { googleDesktopSignIn } from './googleDesktopSignIn';
import { MOBILE_GOOGLE_NO_TOKEN, type MobileSignInPlugin } from './mobileSignIn';
import type { OAuthBridge } from './oauthLoopback';
import { finishPendingLink, pendingLinkFromError, type PendingLink } from './pendingLink';
import {
  AGREEMENT_REQUIRED,
  discardedAccountMessage,
  emailAuthErrorText,
  errorCode,
  federatedErrorText,
  type FederatedProvider,
  type SignInMode,
} from './signinErrors';
import { sendSignupCode } from './signupCode';

export interface SignInUser {
  uid: string;
  email: string | null;
  providerData: readonly { providerId: string }[];
}

export interface ProviderSignInResult {
  user: SignInUser;
  /** Whether this sign-in created the account; null when the service did not say. */
  isNewUser: boolean | null;
}

/** A provider credential with the ID token it was made of, when known. */
export interface KnownCredential {
  credential: unknown;
  idToken: string | null;
}

export type RedirectOutcome =
  | { kind: 'signed-in'; provider: FederatedProvider; result: ProviderSignInResult }
  | { kind: 'failed'; provider: FederatedProvider; error: unknown };

/** The identity client as the sign-in screen uses it. */
export interface IdentityOps {
  signInWithEmail(email: string, password: string): Promise<SignInUser>;
  createAccountWithEmail(email: string, password: string): Promise<SignInUser>;
  googleCredential(idToken: string): unknown;
  appleCredential(idToken: string, rawNonce: string): unknown;
  signInWithCredential(credential: unknown): Promise<ProviderSignInResult>;
  signInWithPopup(provider: FederatedProvider): Promise<ProviderSignInResult>;
  /** Leaves the page on success. */
  signInWithRedirect(provider: FederatedProvider): Promise<void>;
  /** The result of a redirect sign-in that returned to this page, or null. */
  redirectResult(): Promise<RedirectOutcome | null>;
  /** The credential a failed provider sign-in carried, when the service hands it back. */
  credentialFromError(provider: FederatedProvider, err: unknown): KnownCredential | null;
  linkCredential(user: SignInUser, credential: unknown): Promise<void>;
  deleteUser(user: SignInUser): Promise<void>;
  signOut(): Promise<void>;
  currentUser(): SignInUser | null;
  /** Settles once a persisted sign-in has been restored (so `currentUser` can be trusted). */
  ready?(): Promise<void>;
}

export type Platform =
  | { kind: 'desktop'; bridge: () => OAuthBridge }
  | { kind: 'mobile'; plugin: MobileSignInPlugin; android: boolean }
  | { kind: 'browser' };

export interface FlowDeps {
  ops: IdentityOps;
  /** The page's session storage (pending start time, sign-up code outcome, login_error). */
  session: StorageLike | null;
  /** Web storage (`lt_unconfirmed_signup`). */
  web: StorageLike | null;
  now(): number;
  platform: Platform;
  /** Sends the sign-up verification code (`verifyStart("email")`). */
  sendSignupCode(): Promise<{ ok: boolean; error?: string }>;
  /** Addresses on the demo account's test domain get no code. */
  isTestDomain(email: string): boolean;
  desktopGoogle?: (bridge: OAuthBridge) => Promise<string>;
  desktopApple?: (bridge: OAuthBridge) => Promise<{ idToken: string; rawNonce: string }>;
  /** Sign-ins go to a local stand-in of the identity service, which no provider reaches. */
  localIdentity?: boolean;
}

/** What the screen shows after a step. */
export interface FlowOutcome {
  /** The one error line (also used for notices); null clears it. */
  line: string | null;
  /** Show the "Create a new account?" card for this user. */
  confirm?: { user: SignInUser; provider: FederatedProvider | null };
  /** The pending link to hold from now on (undefined leaves it as it is). */
  pendingLink?: PendingLink | null;
  /** The provider's sign-in left the page (a redirect). */
  leftPage?: boolean;
}

export interface EmailForm {
  mode: SignInMode;
  email: string;
  password: string;
  agreed: boolean;
}

async function afterSignIn(user: SignInUser, link: PendingLink | null, deps: FlowDeps): Promise<string | null> {
  if (!link) return null;
  return finishPendingLink(link, user.email, (c) => deps.ops.linkCredential(user, c));
}

/** Sign In or Sign Up with the form; a pending link is finished after a sign-in. */
export async function submitEmailForm(form: EmailForm, link: PendingLink | null, deps: FlowDeps): Promise<FlowOutcome> {
  if (form.mode === 'signup' && !form.agreed) return { line: AGREEMENT_REQUIRED };
  try {
    if (form.mode === 'signin') {
      const user = await deps.ops.signInWithEmail(form.email, form.password);
      const line = await afterSignIn(user, link, deps);
      return { line, pendingLink: link ? null : undefined };
    }
    const user = await deps.ops.createAccountWithEmail(form.email, form.password);
    if (!deps.isTestDomain(user.email ?? form.email)) {
      await sendSignupCode(deps.session, deps.sendSignupCode);
    }
    return { line: null };
  } catch (e) {
    return { line: emailAuthErrorText(form.mode, e) };
  }
}

function providerOf(providerId: string | null | undefined): FederatedProvider | null {
  if (providerId === 'google.com') return 'Google';
  if (providerId === 'apple.com') return 'Apple';
  return null;
}

/**
 * After the identity client accepted a provider's credential: finish a pending link, then
 * hold a new account for confirmation, or settle the sign-in.
 */
export async function afterFederatedCredential(
  provider: FederatedProvider,
  result: ProviderSignInResult,
  link: PendingLink | null,
  deps: FlowDeps,
): Promise<FlowOutcome> {
  const linkLine = await afterSignIn(result.user, link, deps);
  const pendingLink = link ? null : undefined;
  if (result.isNewUser === true) {
    markUnconfirmedSignup(deps.web, result.user.uid);
    return { line: linkLine, confirm: { user: result.user, provider }, pendingLink };
  }
  settleFederatedSignin(deps.session);
  const relay = provider === 'Apple' && isApplePrivateRelayEmail(result.user.email) ? APPLE_RELAY_INVITE_WARNING : null;
  return { line: linkLine ?? relay, pendingLink };
}

/** "Create account" on the confirmation card. */
export function confirmNewAccount(deps: FlowDeps): FlowOutcome {
  clearUnconfirmedSignup(deps.web);
  settleFederatedSignin(deps.session);
  return { line: null };
}

/** "Cancel" on the confirmation card: the new account is discarded. */
export async function discardNewAccount(user: SignInUser, deps: FlowDeps): Promise<FlowOutcome> {
  const message = discardedAccountMessage(user.providerData[0]?.providerId);
  leaveLoginError(deps.session, message);
  clearUnconfirmedSignup(deps.web);
  try {
    await deps.ops.deleteUser(user);
  } catch {
    // An account that cannot be deleted (no recent sign-in, no connection) must not stay
    // signed in: without confirmation it is not the user's account.
    await deps.ops.signOut().catch(() => {});
  }
  if (deps.platform.kind === 'mobile') await deps.platform.plugin.signOut().catch(() => {});
  settleFederatedSignin(deps.session);
  return { line: message };
}

/** Any failure of a federated sign-in: settle first, then offer a link or say why. */
export function federatedFailure(
  provider: FederatedProvider,
  err: unknown,
  known: KnownCredential | null,
  deps: FlowDeps,
): FlowOutcome {
  settleFederatedSignin(deps.session);
  const link = pendingLinkFromError(err, provider, known ?? deps.ops.credentialFromError(provider, err));
  if (link) return { line: null, pendingLink: link };
  return { line: federatedErrorText(err, provider) };
}

const POPUP_FALLBACK_CODES = new Set([
  'auth/popup-blocked',
  'auth/cancelled-popup-request',
  'auth/operation-not-supported-in-this-environment',
]);

/** "Continue with Google" / "Continue with Apple". */
export async function runFederatedSignIn(
  provider: FederatedProvider,
  link: PendingLink | null,
  deps: FlowDeps,
): Promise<FlowOutcome> {
  markFederatedSigninPending(deps.session, deps.now());
  let known: KnownCredential | null = null;
  try {
    const platform = deps.platform;
    let result: ProviderSignInResult;
    if (platform.kind === 'desktop') {
      if (provider === 'Google') {
        const idToken = await (deps.desktopGoogle ?? googleDesktopSignIn)(platform.bridge());
        known = { credential: deps.ops.googleCredential(idToken), idToken };
      } else {
        const answer = await (deps.desktopApple ?? appleDesktopSignIn)(platform.bridge());
        if (!answer.idToken) throw new Error(APPLE_NO_ID_TOKEN);
        known = { credential: deps.ops.appleCredential(answer.idToken, answer.rawNonce), idToken: answer.idToken };
      }
      result = await deps.ops.signInWithCredential(known.credential);
    } else if (platform.kind === 'mobile') {
      const answer =
        provider === 'Google'
          ? await platform.plugin.signInWithGoogle({ useCredentialManager: !platform.android })
          : await platform.plugin.signInWithApple();
      if (!answer.idToken) throw new Error(provider === 'Google' ? MOBILE_GOOGLE_NO_TOKEN : APPLE_NO_ID_TOKEN);
      const credential =
        provider === 'Google'
          ? deps.ops.googleCredential(answer.idToken)
          : deps.ops.appleCredential(answer.idToken, answer.rawNonce ?? '');
      known = { credential, idToken: answer.idToken };
      const signedIn = await deps.ops.signInWithCredential(credential);
      result = { user: signedIn.user, isNewUser: typeof answer.isNewUser === 'boolean' ? answer.isNewUser : signedIn.isNewUser };
    } else {
      try {
        result = await deps.ops.signInWithPopup(provider);
      } catch (e) {
        if (errorCode(e) === 'auth/popup-closed-by-user') {
          settleFederatedSignin(deps.session);
          return { line: null };
        }
        if (!POPUP_FALLBACK_CODES.has(errorCode(e))) throw e;
        // The pending mark stays: the page leaves for the provider and reads the result
        // when it comes back (`readRedirectResult`).
        await deps.ops.signInWithRedirect(provider);
        return { line: null, leftPage: true };
      }
    }
    return await afterFederatedCredential(provider, result, link, deps);
  } catch (e) {
    return federatedFailure(provider, e, known, deps);
  }
}

/** On mount in a browser: a redirect sign-in that came back is handled like a pop-up. */
export async function readRedirectResult(link: PendingLink | null, deps: FlowDeps): Promise<FlowOutcome | null> {
  let outcome: RedirectOutcome | null;
  try {
    outcome = await deps.ops.redirectResult();
  } catch (e) {
    // A failure the service could not attribute to a provider.
    settleFederatedSignin(deps.session);
    return { line: federatedErrorText(e, 'Google') };
  }
  if (!outcome) return null;
  if (outcome.kind === 'failed') return federatedFailure(outcome.provider, outcome.error, null, deps);
  return afterFederatedCredential(outcome.provider, outcome.result, link, deps);
}

/** On mount with a signed-in user still awaiting confirmation: the card comes back. */
export function unconfirmedCard(user: SignInUser | null, isUnconfirmed: boolean): FlowOutcome | null {
  if (!user || !isUnconfirmed) return null;
  return { line: null, confirm: { user, provider: providerOf(user.providerData[0]?.providerId) } };
}
