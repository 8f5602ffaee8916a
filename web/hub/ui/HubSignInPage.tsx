// The sign-in screen of the hub's own copy of the page: it shows the confirm code of a new
// hand-off and sends the member to the online app, and, when the member comes back with a
// one-time code, finishes the sign-in in this tab.

import { useEffect, useState } from 'react';

import { webAppHost } from '../../core/signin/webAppUrl';
import { handoffCheckCode, newHandoffState, takeHandoffReturn, type HandoffReturn } from '../hubHandoff';
import {
  HUB_SIGNIN_TEXTS as T,
  confirmCodeText,
  finishHubSignin,
  pageFinishPorts,
  pageStartPorts,
  signInOnText,
  startHubSignin,
  type FinishOutcome,
  type FinishPorts,
  type StartPorts,
} from '../hubSigninFinish';

export interface HubSignInPageProps {
  finishPorts?: FinishPorts;
  startPorts?: StartPorts;
  /** Default: the setting's web-app address. */
  webAppUrl?: string;
}

// One finish per returned code, even when the page is drawn twice (strict mode) or the
// screen is mounted again while the first attempt is still under way.
let current: { ret: HandoffReturn; outcome: Promise<FinishOutcome> | null; settled: boolean } | null = null;

function takeReturnOnce(): HandoffReturn | null {
  const ret = takeHandoffReturn();
  if (ret) {
    current = { ret, outcome: null, settled: false };
    return ret;
  }
  return current && !current.settled ? current.ret : null;
}

function finishOnce(ret: HandoffReturn, ports: FinishPorts): Promise<FinishOutcome> {
  if (!current || current.ret !== ret) current = { ret, outcome: null, settled: false };
  const entry = current;
  entry.outcome ??= finishHubSignin(ret, ports).finally(() => {
    entry.settled = true;
  });
  return entry.outcome;
}

type Phase = { kind: 'start'; state: string } | { kind: 'finishing'; ret: HandoffReturn } | { kind: 'error'; message: string };

export function HubSignInPage({ finishPorts, startPorts, webAppUrl }: HubSignInPageProps) {
  const [phase, setPhase] = useState<Phase>(() => {
    const ret = takeReturnOnce();
    return ret ? { kind: 'finishing', ret } : { kind: 'start', state: newHandoffState() };
  });

  useEffect(() => {
    if (phase.kind !== 'finishing') return;
    let live = true;
    void finishOnce(phase.ret, finishPorts ?? pageFinishPorts()).then((outcome) => {
      // A signed-in tab leaves this screen when the identity client reports the user.
      if (live && outcome.kind === 'error') setPhase({ kind: 'error', message: outcome.message });
    });
    return () => {
      live = false;
    };
  }, [phase, finishPorts]);

  let body;
  if (phase.kind === 'finishing') {
    body = <p role="status">{T.finishing}</p>;
  } else if (phase.kind === 'error') {
    body = (
      <>
        <p role="alert" className="hub-handoff-error">
          {phase.message}
        </p>
        <button type="button" className="btn-primary" onClick={() => setPhase({ kind: 'start', state: newHandoffState() })}>
          {T.tryAgain}
        </button>
      </>
    );
  } else {
    const host = webAppUrl ? webAppHost(webAppUrl) : webAppHost();
    body = (
      <>
        <p>{signInOnText(host)}</p>
        <p>{confirmCodeText(handoffCheckCode(phase.state))}</p>
        <button
          type="button"
          className="btn-primary"
          onClick={() => startHubSignin(phase.state, startPorts ?? pageStartPorts(), webAppUrl)}
        >
          {T.start}
        </button>
      </>
    );
  }

  return (
    <div className="glass-card hub-handoff">
      <h2>{T.title}</h2>
      {body}
    </div>
  );
}
