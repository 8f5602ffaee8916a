// What the root frame, the account screen and the hub link use of sign-in.

export { default as LoginScreen } from './LoginScreen';
export { SignInScreen, defaultFlowDeps, type SignInScreenProps } from './SignInScreen';
export { EmailActionScreen, type EmailActionScreenProps } from './EmailActionScreen';
export {
  APPLE_DESKTOP_SIGN_IN_ENABLED,
  APPLE_PRIVATE_RELAY_DOMAIN,
  APPLE_RELAY_INVITE_WARNING,
  APPLE_SIGN_IN_ENABLED,
  appleDesktopSignIn,
  appleSignInSupported,
  isApplePrivateRelayEmail,
  showAppleSignIn,
  type AppleDesktopAnswer,
} from './appleSignIn';
export { googleDesktopSignIn } from './googleDesktopSignIn';
export { shellOAuthBridge, type OAuthBridge, type OAuthStartConfig } from './oauthLoopback';
export { requestPasswordReset, sendViaWorker, resetSentMessage, type ResetResult } from './passwordReset';
export { requestWelcomeEmail } from './welcomeEmail';
export { changePassword, changePasswordErrorText, newPasswordRuleError, type PasswordChange } from './changePassword';
export { parseEmailActionLink, type EmailActionMode, type EmailActionRequest } from './emailActionLink';
export {
  FEDERATED_PENDING_KEY,
  FEDERATED_PENDING_WINDOW_MS,
  LOGIN_ERROR_KEY,
  UNCONFIRMED_SIGNUP_KEY,
  isFederatedSigninPending,
  isUnconfirmedSignup,
} from './federatedState';
export { noAccountPrompt } from './signinErrors';
export { termsUrl, privacyUrl, LOOPBACK_PORT } from './signinSettings';
export { accountLoginPatch, type AccountLoginPatch } from './newAccountRecord';
export { installSignInNeeds, signInNeeds, type SignInNeeds } from './needs';
export { setMobileSignIn, getMobileSignIn, type MobileSignInPlugin } from './mobileSignIn';
export { SIGNUP_CODE_KEY } from './signupCode';
export { WEB_APP_URL, webAppHost, hubCopyReauthText } from './webAppUrl';
export {
  REAUTH_TEXTS,
  firebaseReauthOps,
  reauthErrorText,
  reauthMethodFor,
  reauthenticate,
  type ReauthMethod,
  type ReauthOps,
  type ReauthOutcome,
} from './reauth';
export { signInWithHandoffToken, signedInUid, signOutHere } from './handoffIdentity';
