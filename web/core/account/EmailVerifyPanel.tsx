// Holds a new e-mail-and-password account on one full screen until its address is proven
// with a six-digit code. The root frame shows it instead of the application while
// `needsEmailVerification` holds.

import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';

import { pageSessionStorage } from '../signin/federatedState';
import { signupCodeInFlight, takeSignupCodeMark, type SignupCodeOutcome } from '../signin/signupCode';
import type { StorageLike } from '../base/webStorage';
import {
  ACCOUNT_LOCKED_NOTE,
  codeInput,
  confirmErrorText,
  failedSendNotice,
  panelIntro,
  SEND_CODE_FAILED,
  type PanelSendState,
} from '../signin/emailVerification';
import { verifyConfirm, verifyStart, type VerifyResult } from '../signin/verifyContact';

/** The part of the identity client's user the panel needs. */
export interface PanelUser {
  email: string | null;
  reload(): Promise<void>;
  getIdToken(forceRefresh?: boolean): Promise<string>;
}

export interface EmailVerifyPanelDeps {
  verifyStart(): Promise<VerifyResult>;
  verifyConfirm(code: string): Promise<VerifyResult>;
  session: StorageLike | null;
  reloadPage(): void;
  /** Sign-out with push unregistration. */
  signOut(): Promise<void> | void;
}

export interface EmailVerifyPanelProps {
  user: PanelUser;
  /** Sign-out with push unregistration (the root frame's). */
  onSignOut: () => Promise<void> | void;
  /** Replaces the cloud calls, storage and page reload (tests). */
  deps?: Partial<EmailVerifyPanelDeps>;
}

export function EmailVerifyPanel({ user, onSignOut, deps: given }: EmailVerifyPanelProps) {
  const deps: EmailVerifyPanelDeps = useMemo(
    () => ({
      verifyStart: () => verifyStart('email'),
      verifyConfirm: (code) => verifyConfirm('email', code),
      session: pageSessionStorage(),
      reloadPage: () => globalThis.location?.reload(),
      signOut: onSignOut,
      ...given,
    }),
    [given, onSignOut],
  );
  const email = user.email ?? '';
  const [sendState, setSendState] = useState<PanelSendState>({ kind: 'none' });
  const [notice, setNotice] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [sending, setSending] = useState(false);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);

  // One request per press; the sign-up's own send, when it still runs, is waited on.
  const send = async (running?: Promise<SignupCodeOutcome>) => {
    setSending(true);
    setError(null);
    setNotice(null);
    const r = await (running ?? deps.verifyStart());
    if (!alive.current) return;
    setSending(false);
    if (r.ok) {
      setSendState({ kind: 'sent', to: typeof r.sentTo === 'string' ? r.sentTo : '' });
    } else {
      setSendState({ kind: 'failed' });
      setError(r.error || SEND_CODE_FAILED);
    }
  };

  useEffect(() => {
    alive.current = true;
    const mark = takeSignupCodeMark(deps.session);
    // Pending: the sign-up's send still runs in this page (wait for it: a second send would
    // replace the code on its way), or a reload cut it off (send it here).
    if (mark?.kind === 'pending') void send(signupCodeInFlight() ?? undefined);
    if (mark?.kind === 'failed') {
      setSendState({ kind: 'failed' });
      setNotice(failedSendNotice(mark.reason));
    }
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per mount
  }, []);

  const onConfirm = async (e?: FormEvent) => {
    e?.preventDefault();
    if (code.length !== 6 || checking) return;
    setChecking(true);
    setError(null);
    const r = await deps.verifyConfirm(code);
    if (!alive.current) return;
    if (r.ok) {
      // The cloud marked the address verified; the identity client learns it from a
      // reloaded user and a fresh token, and the page starts again as a verified account.
      await user.reload().catch(() => {});
      await user.getIdToken(true).catch(() => '');
      deps.reloadPage();
      return;
    }
    setChecking(false);
    setError(confirmErrorText(r.error));
  };

  return (
    <div className="email-verify-panel" style={{ maxWidth: 440, margin: '40px auto', padding: '0 16px', textAlign: 'center' }}>
      <img src="./app_icon_192.png" alt="" width={72} height={72} style={{ borderRadius: 16 }} />
      <div className="glass-card" style={{ marginTop: 16 }}>
        <h2>Confirm your email</h2>
        <p>{panelIntro(sendState, email)}</p>
        <p>{ACCOUNT_LOCKED_NOTE}</p>
        {notice && <p role="status">{notice}</p>}
        <form onSubmit={(e) => void onConfirm(e)}>
          <input
            className="form-input"
            name="code"
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="123456"
            value={code}
            onChange={(e) => setCode(codeInput(e.target.value))}
          />
          {error && (
            <p role="alert" style={{ color: 'var(--accent-red)' }}>
              {error}
            </p>
          )}
          <div style={{ display: 'flex', gap: 8, justifyContent: 'center', marginTop: 12 }}>
            <button type="submit" className="btn-primary" disabled={code.length !== 6 || checking}>
              {checking ? 'Checking…' : 'Confirm'}
            </button>
            <button type="button" className="btn-secondary" disabled={sending} onClick={() => void send()}>
              {sending ? 'Sending…' : sendState.kind === 'sent' ? 'Send a new code' : 'Send code'}
            </button>
          </div>
        </form>
        <button type="button" className="btn-secondary" style={{ marginTop: 16 }} onClick={() => void deps.signOut()}>
          Sign out
        </button>
      </div>
    </div>
  );
}

export default EmailVerifyPanel;
