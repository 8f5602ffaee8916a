// The sign-in form: e-mail and password (Sign In / Sign Up), Google and Apple, the
// password reset panel, the "Create a new account?" card of a federated sign-in that made
// a new account, and the pending-link card. The steps are in signInFlow.ts; this component
// holds the screen's state and shows one line for errors and notices.

import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';

import { isDesktopShell } from '../../shell/index';
import { usesIdentityEmulator } from '../cloud/cloudAuth';
import { isAndroidApp, isMobileApp } from '../cloud/cloudEnvironment';
import { getWebStorage } from '../base/webStorage';
import { verifyStart } from './verifyContact';
import { isDemoTestDomainEmail } from './emailVerification';
import { APPLE_DESKTOP_SIGN_IN_ENABLED, APPLE_SIGN_IN_ENABLED, showAppleSignIn } from './appleSignIn';
import { isUnconfirmedSignup, pageSessionStorage, takeLoginError } from './federatedState';
import { firebaseIdentityOps } from './identityOps';
import { getMobileSignIn } from './mobileSignIn';
import { shellOAuthBridge } from './oauthLoopback';
import { requestPasswordReset, resetSentMessage } from './passwordReset';
import type { PendingLink } from './pendingLink';
import {
  accountExistsText,
  noAccountPrompt,
  pendingLinkCard,
  WRONG_GOOGLE_ACCOUNT_HINT,
  type FederatedProvider,
  type SignInMode,
} from './signinErrors';
import {
  confirmNewAccount,
  discardNewAccount,
  readRedirectResult,
  runFederatedSignIn,
  submitEmailForm,
  unconfirmedCard,
  type FlowDeps,
  type FlowOutcome,
  type Platform,
  type SignInUser,
} from './signInFlow';
import { privacyUrl, termsUrl } from './signinSettings';

export function pagePlatform(): Platform {
  if (isDesktopShell()) return { kind: 'desktop', bridge: () => shellOAuthBridge() };
  const plugin = getMobileSignIn();
  if (isMobileApp() && plugin) return { kind: 'mobile', plugin, android: isAndroidApp() };
  return { kind: 'browser' };
}

export function defaultFlowDeps(): FlowDeps {
  return {
    ops: firebaseIdentityOps(),
    session: pageSessionStorage(),
    web: getWebStorage(),
    now: () => Date.now(),
    platform: pagePlatform(),
    sendSignupCode: () => verifyStart('email'),
    isTestDomain: (email) => isDemoTestDomainEmail(email),
    localIdentity: usesIdentityEmulator(),
  };
}

export interface SignInScreenProps {
  /** Replaces the identity client and platform services (tests). */
  deps?: FlowDeps;
  /** Shown as a "Cancel" button when the screen is opened in place (the account screen). */
  onCancel?: () => void;
}

function Agreement({ checked, onChange, mobileApp }: { checked: boolean; onChange: (v: boolean) => void; mobileApp: boolean }) {
  return (
    <label className="form-label" style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        I agree to the{' '}
        <a href={termsUrl({ mobileApp })} target="_blank" rel="noreferrer">
          Terms of Service
        </a>{' '}
        and{' '}
        <a href={privacyUrl({ mobileApp })} target="_blank" rel="noreferrer">
          Privacy Policy
        </a>
      </span>
    </label>
  );
}

function Card({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="glass-card" role="dialog" aria-label={title} style={{ marginBottom: 16 }}>
      <h3>{title}</h3>
      {children}
    </div>
  );
}

export function SignInScreen({ deps: given, onCancel }: SignInScreenProps) {
  const deps = useMemo(() => given ?? defaultFlowDeps(), [given]);
  const mobileApp = deps.platform.kind === 'mobile';

  const [mode, setMode] = useState<SignInMode>('signin');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [agreed, setAgreed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ user: SignInUser; provider: FederatedProvider | null } | null>(null);
  const [confirmAgreed, setConfirmAgreed] = useState(false);
  const [pendingLink, setPendingLink] = useState<PendingLink | null>(null);
  const [resetOpen, setResetOpen] = useState(false);
  const [resetBusy, setResetBusy] = useState(false);
  const [resetResult, setResetResult] = useState<{ ok: boolean; text: string } | null>(null);

  // Results that arrive after the screen was left are dropped.
  const alive = useRef(true);
  const linkRef = useRef<PendingLink | null>(null);
  linkRef.current = pendingLink;

  const apply = (o: FlowOutcome | null) => {
    if (!o || !alive.current) return;
    setLine(o.line);
    if (o.confirm) {
      setConfirm(o.confirm);
      setConfirmAgreed(false);
    }
    if (o.pendingLink !== undefined) setPendingLink(o.pendingLink);
    if (!o.leftPage) setBusy(false);
  };

  useEffect(() => {
    alive.current = true;
    const left = takeLoginError(deps.session);
    if (left) setLine(left);
    void (async () => {
      // After a reload the identity client restores the signed-in user a moment later.
      await deps.ops.ready?.().catch(() => {});
      const user = deps.ops.currentUser();
      apply(unconfirmedCard(user, isUnconfirmedSignup(deps.web, user?.uid)));
      if (deps.platform.kind === 'browser') apply(await readRedirectResult(linkRef.current, deps));
    })();
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per mount
  }, [deps]);

  const signUp = mode === 'signup';
  const submitDisabled = busy || (signUp && !agreed);

  const onSubmit = async (e: FormEvent) => {
    e.preventDefault();
    if (busy) return;
    setBusy(true);
    setLine(null);
    apply(await submitEmailForm({ mode, email, password, agreed }, linkRef.current, deps));
  };

  const onFederated = async (provider: FederatedProvider) => {
    if (busy) return;
    setBusy(true);
    setLine(null);
    apply(await runFederatedSignIn(provider, linkRef.current, deps));
  };

  const onCreateAccount = () => {
    apply(confirmNewAccount(deps));
    setConfirm(null);
  };

  const onDiscardAccount = async () => {
    if (!confirm) return;
    setBusy(true);
    const outcome = await discardNewAccount(confirm.user, deps);
    if (!alive.current) return;
    setConfirm(null);
    apply(outcome);
  };

  const onNotNow = () => {
    if (!pendingLink) return;
    setLine(accountExistsText(pendingLink.provider, pendingLink.email));
    setPendingLink(null);
  };

  // The desktop app signs in with Google or Apple through the provider's own page in the
  // system browser, whose answer a local stand-in of the identity service cannot take.
  const federated = !(deps.localIdentity === true && deps.platform.kind === 'desktop');

  const onReset = async () => {
    setResetBusy(true);
    setResetResult(null);
    const r = await requestPasswordReset(email);
    if (!alive.current) return;
    setResetBusy(false);
    setResetResult(r.ok ? { ok: true, text: resetSentMessage({ google: federated }) } : { ok: false, text: r.error });
  };
  const showApple =
    federated && APPLE_SIGN_IN_ENABLED && showAppleSignIn() && (deps.platform.kind !== 'desktop' || APPLE_DESKTOP_SIGN_IN_ENABLED);

  return (
    <div className="signin-screen" style={{ maxWidth: 420, margin: '40px auto', padding: '0 16px' }}>
      {confirm && (
        <Card title="Create a new account?">
          <p>{noAccountPrompt(confirm.user.email)}</p>
          <p>{WRONG_GOOGLE_ACCOUNT_HINT}</p>
          <Agreement checked={confirmAgreed} onChange={setConfirmAgreed} mobileApp={mobileApp} />
          <div style={{ display: 'flex', gap: 8 }}>
            <button type="button" className="btn-primary" disabled={!confirmAgreed} onClick={onCreateAccount}>
              Create account
            </button>
            <button type="button" className="btn-secondary" onClick={() => void onDiscardAccount()}>
              Cancel
            </button>
          </div>
        </Card>
      )}

      {pendingLink && (
        <Card title={pendingLinkCard(pendingLink.provider, pendingLink.email).title}>
          <p>{pendingLinkCard(pendingLink.provider, pendingLink.email).body}</p>
          <button type="button" className="btn-secondary" onClick={onNotNow}>
            Not now
          </button>
        </Card>
      )}

      <div className="glass-card">
        <h2>{signUp ? 'Create Account' : 'Quaybright Login'}</h2>
        {line && (
          <p role="alert" className="signin-error" style={{ color: 'var(--accent-red)' }}>
            {line}
          </p>
        )}
        <form onSubmit={(e) => void onSubmit(e)}>
          <label className="form-label">
            Email
            <input
              className="form-input"
              type="email"
              name="email"
              autoComplete="email"
              required
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label className="form-label">
            Password
            <input
              className="form-input"
              type="password"
              name="password"
              autoComplete={signUp ? 'new-password' : 'current-password'}
              required
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          {signUp && <Agreement checked={agreed} onChange={setAgreed} mobileApp={mobileApp} />}
          <button type="submit" className="btn-primary" disabled={submitDisabled} style={{ width: '100%' }}>
            {busy ? 'Processing...' : signUp ? 'Sign Up' : 'Sign In'}
          </button>
        </form>

        {!signUp && !resetOpen && (
          <button type="button" className="btn-secondary" onClick={() => setResetOpen(true)}>
            Forgot your password?
          </button>
        )}
        {!signUp && resetOpen && (
          <div className="signin-reset" style={{ marginTop: 12 }}>
            <h3>Reset your password</h3>
            <p>We'll email a link to the address you sign in with.</p>
            <div style={{ display: 'flex', gap: 8 }}>
              <button type="button" className="btn-primary" disabled={resetBusy} onClick={() => void onReset()}>
                {resetBusy ? 'Sending…' : 'Send reset link'}
              </button>
              <button
                type="button"
                className="btn-secondary"
                onClick={() => {
                  setResetOpen(false);
                  setResetResult(null);
                }}
              >
                Cancel
              </button>
            </div>
            {resetResult && (
              <p role="status" style={{ color: resetResult.ok ? 'var(--accent-emerald)' : 'var(--accent-red)' }}>
                {resetResult.text}
              </p>
            )}
          </div>
        )}

        <div style={{ display: 'flex', flexDirection: 'column', gap: 8, marginTop: 16 }}>
          {federated && (
            <button type="button" className="btn-secondary" disabled={submitDisabled} onClick={() => void onFederated('Google')}>
              Continue with Google
            </button>
          )}
          {showApple && (
            <button type="button" className="btn-secondary" disabled={submitDisabled} onClick={() => void onFederated('Apple')}>
              Continue with Apple
            </button>
          )}
        </div>

        <button
          type="button"
          className="btn-secondary"
          style={{ marginTop: 16 }}
          onClick={() => {
            setMode(signUp ? 'signin' : 'signup');
            setLine(null);
          }}
        >
          {signUp ? 'Already have an account? Sign In' : 'Need an account? Sign Up'}
        </button>
        {onCancel && (
          <button type="button" className="btn-secondary" style={{ marginTop: 8 }} onClick={onCancel}>
            Cancel
          </button>
        )}
      </div>
    </div>
  );
}

export default SignInScreen;
