// The page that completes the links of account e-mails. Page start-up renders it instead
// of the application when the address holds an action (parseEmailActionLink).

import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';

import {
  completePasswordReset,
  openEmailAction,
  resetFormError,
  type EmailActionOps,
  type EmailActionRequest,
  type EmailActionState,
} from './emailActionLink';
import { firebaseEmailActionOps } from './identityOps';

export interface EmailActionScreenProps {
  request: EmailActionRequest;
  /** Replaces the identity client (tests). */
  ops?: EmailActionOps;
}

export function EmailActionScreen({ request, ops: given }: EmailActionScreenProps) {
  const ops = useMemo(() => given ?? firebaseEmailActionOps(), [given]);
  const [state, setState] = useState<EmailActionState>({ kind: 'checking' });
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [formError, setFormError] = useState<string | null>(null);
  const [email, setEmail] = useState('');
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    setState({ kind: 'checking' });
    void openEmailAction(request, ops).then((s) => {
      if (!alive.current) return;
      if (s.kind === 'form') setEmail(s.email);
      setState(s);
    });
    return () => {
      alive.current = false;
    };
  }, [request, ops]);

  const onSubmit = async (e: FormEvent) => {
    e.preventDefault();
    const broken = resetFormError(password, confirm);
    setFormError(broken);
    if (broken) return;
    setState({ kind: 'working' });
    const next = await completePasswordReset(request, password, ops);
    if (alive.current) setState(next);
  };

  return (
    <div style={{ maxWidth: 420, margin: '40px auto', padding: '0 16px' }}>
      <h1>Quaybright</h1>
      <div className="glass-card">
        {state.kind === 'checking' && <p role="status">Checking your link…</p>}
        {(state.kind === 'form' || state.kind === 'working') && (
          <form onSubmit={(e) => void onSubmit(e)}>
            <h2>Choose a new password</h2>
            <p>For {email}</p>
            <label className="form-label">
              New password (min 6)
              <input
                className="form-input"
                type="password"
                name="new-password"
                autoComplete="new-password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
            <label className="form-label">
              Confirm password
              <input
                className="form-input"
                type="password"
                name="confirm-password"
                autoComplete="new-password"
                value={confirm}
                onChange={(e) => setConfirm(e.target.value)}
              />
            </label>
            {formError && (
              <p role="alert" style={{ color: 'var(--accent-red)' }}>
                {formError}
              </p>
            )}
            <button type="submit" className="btn-primary" disabled={state.kind === 'working'}>
              {state.kind === 'working' ? 'Saving…' : 'Set password'}
            </button>
          </form>
        )}
        {state.kind === 'done' && <p role="status">{state.message}</p>}
        {state.kind === 'error' && (
          <p role="alert" style={{ color: 'var(--accent-red)' }}>
            {state.message}
          </p>
        )}
        {(state.kind === 'done' || state.kind === 'error') && <a href="/">Go to the app</a>}
      </div>
    </div>
  );
}

export default EmailActionScreen;
