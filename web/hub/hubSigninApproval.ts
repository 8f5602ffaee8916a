// The online app's half of the hand-off, apart from its dialog: the create and approve
// steps with what each outcome means for the held request, Cancel, and the dialog's
// sentences chosen from the create answer.

import { HANDOFF_TEXTS, HandoffError, bareOrigin, handoffReturnAddress, normaliseConfirmCode, type HandoffCreateAnswer, type HubSigninRequest } from './hubHandoff';
import { messageOf } from '../core/base/guards';

export const APPROVAL_TEXTS = Object.freeze({
  dialogTitle: 'Sign in to your hub',
  notSignedIn: 'Sign in to continue signing in to your boat’s hub.',
  creating: 'Checking that hub…',
  titleBeforeAnswer: 'Sign in to your boat’s hub',
  notOwner:
    'You’re not this boat’s owner. Allowing this signs your ' + 'whole Quaybright account' + ' in on a device the boat’s owner controls.',
  notSameNetwork:
    'You are not on this boat’s network. Only continue if you’re sure this request came from the hub in front of you.',
  typeCode: 'Type the code shown on your hub’s screen:',
  codePlaceholder: 'XXX-XXX',
  allow: 'Allow',
  allowing: 'Signing in…',
  cancel: 'Cancel',
  close: 'Close',
  reauthIntro: 'For your security, confirm it’s you before signing in a hub.',
  reauthConfirm: 'Confirm it’s you',
  reauthBusy: 'Confirming…',
  password: 'Password',
});

export const CONFIRM_CODE_MAX_LENGTH = 9;

export function approvalTitle(answer: HandoffCreateAnswer | null): string {
  return answer ? `Sign in to Quaybright on your boat’s hub at ${answer.host}?` : APPROVAL_TEXTS.titleBeforeAnswer;
}

export function approvalHubLine(answer: HandoffCreateAnswer): string {
  const vessel = answer.vesselName ? ` on ${answer.vesselName}` : '';
  return `Hub: ${answer.hubName ?? 'unnamed hub'}${vessel} (names set by the boat’s crew)`;
}

/** The warnings shown above the code field, in order. */
export function approvalWarnings(answer: HandoffCreateAnswer): string[] {
  const out: string[] = [];
  if (!answer.callerIsOwner) out.push(APPROVAL_TEXTS.notOwner);
  if (answer.sameNetwork === false) out.push(APPROVAL_TEXTS.notSameNetwork);
  return out;
}

export interface ApprovalPorts {
  create(state: string, returnUrl: string): Promise<HandoffCreateAnswer>;
  approve(code: string, decision: { allow: true; confirmCode: string } | { allow: false }): Promise<void>;
  /** Drops the held request (session storage). */
  dropRequest(): void;
  /** Leaves the online app for the hub's copy. */
  navigate(url: string): void;
}

export type ApprovalStep = 'create' | 'approve';

export type StepOutcome =
  | { kind: 'ready'; answer: HandoffCreateAnswer }
  | { kind: 'reauth'; step: ApprovalStep }
  /** `fatal`: the request is gone and only "Close" is left. */
  | { kind: 'error'; message: string; fatal: boolean }
  | { kind: 'done' };

const REAUTH_REQUIRED = 'reauth_required';
const CODE_MISMATCH = 'confirm_code_mismatch';

/**
 * Whether the answer sends the code back to the origin that asked. The one-time code signs
 * the member's whole account in wherever it lands, so only the request's own return origin
 * may receive it, never one the cloud's answer names instead.
 */
export function answersTheRequest(request: HubSigninRequest, answer: HandoffCreateAnswer): boolean {
  const asked = bareOrigin(request.returnUrl);
  return asked !== null && asked === answer.returnOrigin;
}

/** Asks the cloud about the hub behind the request. */
export async function runCreateStep(request: HubSigninRequest, ports: ApprovalPorts): Promise<StepOutcome> {
  try {
    const answer = await ports.create(request.state, request.returnUrl);
    if (!answersTheRequest(request, answer)) {
      cancelApproval(answer, ports);
      return { kind: 'error', message: HANDOFF_TEXTS.otherReturn, fatal: true };
    }
    return { kind: 'ready', answer };
  } catch (e) {
    if (e instanceof HandoffError && e.reason === REAUTH_REQUIRED) return { kind: 'reauth', step: 'create' };
    return { kind: 'error', message: messageOf(e, HANDOFF_TEXTS.createFailed), fatal: true };
  }
}

/**
 * Allows the hand-off with the typed code. Success drops the request and goes back to the
 * hub's copy with the one-time code; a code mismatch drops the request, so the member
 * starts again from the hub.
 */
export async function runApproveStep(
  request: HubSigninRequest,
  answer: HandoffCreateAnswer,
  typed: string,
  ports: ApprovalPorts,
): Promise<StepOutcome> {
  if (!answersTheRequest(request, answer)) {
    cancelApproval(answer, ports);
    return { kind: 'error', message: HANDOFF_TEXTS.otherReturn, fatal: true };
  }
  const confirmCode = normaliseConfirmCode(typed);
  if (confirmCode === null) return { kind: 'error', message: HANDOFF_TEXTS.approveFailed, fatal: false };
  try {
    await ports.approve(answer.code, { allow: true, confirmCode });
  } catch (e) {
    if (e instanceof HandoffError && e.reason === REAUTH_REQUIRED) return { kind: 'reauth', step: 'approve' };
    const message = messageOf(e, HANDOFF_TEXTS.approveFailed);
    if (e instanceof HandoffError && e.reason === CODE_MISMATCH) {
      ports.dropRequest();
      return { kind: 'error', message, fatal: true };
    }
    return { kind: 'error', message, fatal: false };
  }
  ports.dropRequest();
  ports.navigate(handoffReturnAddress(answer.returnOrigin, answer.code, request.state));
  return { kind: 'done' };
}

/** Drops the request and, when the cloud issued a code, refuses it without waiting. */
export function cancelApproval(answer: HandoffCreateAnswer | null, ports: ApprovalPorts): void {
  ports.dropRequest();
  if (answer) {
    ports.approve(answer.code, { allow: false }).catch(() => {
      // The code expires on its own; nothing is shown for a refusal that did not arrive.
    });
  }
}
