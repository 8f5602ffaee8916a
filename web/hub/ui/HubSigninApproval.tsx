// The online app's dialog "Sign in to your hub", shown while a hub's request is held: it
// asks the cloud about the hub, shows who named it and the warnings that apply, takes the
// confirm code from the hub's screen, confirms the member's identity when the cloud asks,
// and sends the member back to the hub's copy once allowed.

import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';

import { firebaseReauthOps, reauthenticate, reauthMethodFor, type ReauthOps } from '../../core/signin/reauth';
import {
  clearHubSigninRequest,
  normaliseConfirmCode,
  onHubSigninRequestChange,
  readHubSigninRequest,
  type HandoffCreateAnswer,
  type HubSigninRequest,
} from '../hubHandoff';
import { approveHubHandoff, createHubHandoff } from '../hubHandoffCloud';
import {
  APPROVAL_TEXTS as T,
  CONFIRM_CODE_MAX_LENGTH,
  approvalHubLine,
  approvalTitle,
  approvalWarnings,
  cancelApproval,
  runApproveStep,
  runCreateStep,
  type ApprovalPorts,
  type ApprovalStep,
  type StepOutcome,
} from '../hubSigninApproval';

export interface HubSigninApprovalProps {
  signedIn: boolean;
  /** Replace the cloud calls, storage and navigation (tests). */
  ports?: ApprovalPorts;
  reauthOps?: ReauthOps;
}

function pagePorts(): ApprovalPorts {
  return {
    create: (state, returnUrl) => createHubHandoff(state, returnUrl),
    approve: (code, decision) => approveHubHandoff(code, decision),
    dropRequest: () => clearHubSigninRequest(),
    navigate: (url) => globalThis.location?.assign(url),
  };
}

type Phase =
  | { kind: 'creating' }
  | { kind: 'ready'; error: string | null; busy: boolean }
  | { kind: 'reauth'; step: ApprovalStep; error: string | null; busy: boolean }
  | { kind: 'error'; message: string }
  | { kind: 'done' };

function useHeldRequest(): HubSigninRequest | null {
  const [request, setRequest] = useState<HubSigninRequest | null>(() => readHubSigninRequest());
  useEffect(() => onHubSigninRequestChange(setRequest), []);
  return request;
}

export function HubSigninApproval({ signedIn, ports: givenPorts, reauthOps: givenReauth }: HubSigninApprovalProps) {
  const request = useHeldRequest();
  // The dialog outlives its request: a code mismatch drops the request at once, and the
  // error stays on screen until the member closes it.
  const [showing, setShowing] = useState<HubSigninRequest | null>(request);
  useEffect(() => {
    if (request) setShowing(request);
  }, [request]);
  if (!showing) return null;
  return (
    <ApprovalDialog
      key={showing.state}
      request={showing}
      signedIn={signedIn}
      givenPorts={givenPorts}
      givenReauth={givenReauth}
      onFinished={() => setShowing(null)}
    />
  );
}

function ApprovalDialog({
  request,
  signedIn,
  givenPorts,
  givenReauth,
  onFinished,
}: {
  request: HubSigninRequest;
  signedIn: boolean;
  givenPorts?: ApprovalPorts;
  givenReauth?: ReauthOps;
  onFinished: () => void;
}) {
  const ports = useMemo(() => givenPorts ?? pagePorts(), [givenPorts]);
  const reauthOps = useMemo(() => givenReauth ?? firebaseReauthOps(), [givenReauth]);
  const [phase, setPhase] = useState<Phase>({ kind: 'creating' });
  const [answer, setAnswer] = useState<HandoffCreateAnswer | null>(null);
  const [typed, setTyped] = useState('');
  const [password, setPassword] = useState('');
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const apply = (outcome: StepOutcome) => {
    if (!live.current) return;
    if (outcome.kind === 'ready') {
      setAnswer(outcome.answer);
      setPhase({ kind: 'ready', error: null, busy: false });
    } else if (outcome.kind === 'reauth') {
      setPassword('');
      setPhase({ kind: 'reauth', step: outcome.step, error: null, busy: false });
    } else if (outcome.kind === 'error') {
      setPhase(outcome.fatal ? { kind: 'error', message: outcome.message } : { kind: 'ready', error: outcome.message, busy: false });
    } else {
      setPhase({ kind: 'done' });
    }
  };

  const create = () => {
    setPhase({ kind: 'creating' });
    void runCreateStep(request, ports).then(apply);
  };
  const approve = (a: HandoffCreateAnswer) => {
    setPhase({ kind: 'ready', error: null, busy: true });
    void runApproveStep(request, a, typed, ports).then(apply);
  };

  const started = useRef(false);
  useEffect(() => {
    if (!signedIn || started.current) return;
    started.current = true;
    create();
    // Runs once the member is signed in; the steps after it are driven by the buttons.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn]);

  const cancel = () => {
    cancelApproval(answer, ports);
    onFinished();
  };
  const close = () => {
    ports.dropRequest();
    onFinished();
  };

  const onAllow = (e: FormEvent) => {
    e.preventDefault();
    if (answer && normaliseConfirmCode(typed) !== null) approve(answer);
  };

  const onConfirm = (e: FormEvent) => {
    e.preventDefault();
    if (phase.kind !== 'reauth') return;
    const step = phase.step;
    setPhase({ ...phase, busy: true, error: null });
    void reauthenticate(password, reauthOps).then((outcome) => {
      if (!live.current) return;
      if (!outcome.ok) {
        setPhase({ kind: 'reauth', step, busy: false, error: outcome.message });
        return;
      }
      if (step === 'create' || !answer) create();
      else approve(answer);
    });
  };

  let body;
  if (!signedIn) {
    body = (
      <>
        <p>{T.notSignedIn}</p>
        <button type="button" className="btn-secondary" onClick={cancel}>
          {T.cancel}
        </button>
      </>
    );
  } else if (phase.kind === 'creating' || phase.kind === 'done') {
    body = (
      <>
        <p role="status">{T.creating}</p>
        <button type="button" className="btn-secondary" onClick={cancel}>
          {T.cancel}
        </button>
      </>
    );
  } else if (phase.kind === 'error') {
    body = (
      <>
        <p role="alert" className="hub-handoff-error">
          {phase.message}
        </p>
        <button type="button" className="btn-secondary" onClick={close}>
          {T.close}
        </button>
      </>
    );
  } else if (phase.kind === 'reauth') {
    const method = reauthMethodFor(reauthOps.providerIds() ?? []);
    body = (
      <form onSubmit={onConfirm}>
        <p>{T.reauthIntro}</p>
        {method === 'password' && (
          <>
            <label className="form-label" htmlFor="hub-handoff-password">
              {T.password}
            </label>
            <input
              id="hub-handoff-password"
              className="form-input"
              type="password"
              autoComplete="current-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </>
        )}
        {phase.error && (
          <p role="alert" className="hub-handoff-error">
            {phase.error}
          </p>
        )}
        <button type="submit" className="btn-primary" disabled={phase.busy}>
          {phase.busy ? T.reauthBusy : T.reauthConfirm}
        </button>
        <button type="button" className="btn-secondary" onClick={cancel}>
          {T.cancel}
        </button>
      </form>
    );
  } else if (answer) {
    const wellFormed = normaliseConfirmCode(typed) !== null;
    body = (
      <form onSubmit={onAllow}>
        <p>{approvalHubLine(answer)}</p>
        {approvalWarnings(answer).map((w) => (
          <p key={w} className="hub-handoff-warning">
            {w}
          </p>
        ))}
        <label className="form-label" htmlFor="hub-handoff-code">
          {T.typeCode}
        </label>
        <input
          id="hub-handoff-code"
          className="form-input"
          maxLength={CONFIRM_CODE_MAX_LENGTH}
          placeholder={T.codePlaceholder}
          autoComplete="off"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {phase.error && (
          <p role="alert" className="hub-handoff-error">
            {phase.error}
          </p>
        )}
        <button type="submit" className="btn-primary" disabled={!wellFormed || phase.busy}>
          {phase.busy ? T.allowing : T.allow}
        </button>
        <button type="button" className="btn-secondary" onClick={cancel}>
          {T.cancel}
        </button>
      </form>
    );
  }

  return (
    <div className="glass-card hub-handoff" role="dialog" aria-label={T.dialogTitle}>
      <h2>{approvalTitle(answer)}</h2>
      {body}
    </div>
  );
}
