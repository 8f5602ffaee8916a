// The hub's copy's half of the hand-off, apart from its page: starting (a new state, kept
// in this tab, and the trip to the online app) and finishing (the returned code checked
// against this tab's state, redeemed, and signed in unless a sibling tab holds another
// account).

import { findSiblingUid } from '../core/cloud/cloudSiblings';
import { signInWithHandoffToken } from '../core/signin/handoffIdentity';
import { WEB_APP_URL } from '../core/signin/webAppUrl';
import {
  HANDOFF_TEXTS,
  clearHandoffState,
  hubSigninUrl,
  readHandoffState,
  saveHandoffState,
  uidFromIdToken,
  type HandoffReturn,
} from './hubHandoff';
import { redeemHubHandoff } from './hubHandoffCloud';
import { messageOf } from '../core/base/guards';

export const HUB_SIGNIN_TEXTS = Object.freeze({
  title: 'Quaybright Login',
  start: 'Sign in with Quaybright',
  finishing: 'Finishing sign-in…',
  tryAgain: 'Try again',
});

export function signInOnText(webAppHost: string): string {
  return `You’ll sign in on ${webAppHost}, then come straight back here.`;
}

export function confirmCodeText(code: string): string {
  return 'Your confirm code is' + ' ' + code + '.' + ' ' + 'Check that the next page shows the same code before you allow it.';
}

export interface StartPorts {
  saveState(state: string): void;
  /** This page's origin (the return address). */
  origin(): string;
  go(url: string): void;
}

/** Keeps the state in this tab and leaves for the online app. */
export function startHubSignin(state: string, ports: StartPorts, webAppUrl: string = WEB_APP_URL): void {
  ports.saveState(state);
  ports.go(hubSigninUrl(state, ports.origin(), webAppUrl));
}

export interface FinishPorts {
  readState(): string | null;
  clearState(): void;
  redeem(code: string, state: string): Promise<string>;
  /** Another tab's signed-in uid that differs from `uid` (any uid when '' is given), or null. */
  otherTabUid(uid: string): Promise<string | null>;
  signIn(customToken: string): Promise<void>;
}

export type FinishOutcome = { kind: 'signed-in' } | { kind: 'error'; message: string };

/**
 * Finishes a return. The stored state is used up whatever happens, so a code can only be
 * redeemed by the tab that started its hand-off, and only once.
 */
export async function finishHubSignin(ret: HandoffReturn, ports: FinishPorts): Promise<FinishOutcome> {
  const stored = ports.readState();
  ports.clearState();
  if (stored === null || stored !== ret.state) return { kind: 'error', message: HANDOFF_TEXTS.notStartedHere };

  let token: string;
  try {
    token = await ports.redeem(ret.code, ret.state);
  } catch (e) {
    return { kind: 'error', message: messageOf(e, HANDOFF_TEXTS.redeemFailed) };
  }
  // Without a readable uid the account is unknown, so any signed-in sibling counts as another.
  const uid = uidFromIdToken(token) ?? '';
  let other: string | null;
  try {
    other = await ports.otherTabUid(uid);
  } catch {
    other = null;
  }
  if (other !== null) return { kind: 'error', message: HANDOFF_TEXTS.otherAccount };
  try {
    await ports.signIn(token);
  } catch {
    return { kind: 'error', message: HANDOFF_TEXTS.finishFailed };
  }
  return { kind: 'signed-in' };
}

export function pageFinishPorts(): FinishPorts {
  return {
    readState: () => readHandoffState(),
    clearState: () => clearHandoffState(),
    redeem: (code, state) => redeemHubHandoff(code, state),
    otherTabUid: (uid) => findSiblingUid(uid),
    signIn: async (token) => {
      await signInWithHandoffToken(token);
    },
  };
}

export function pageStartPorts(): StartPorts {
  return {
    saveState: (state) => saveHandoffState(state),
    origin: () => globalThis.location?.origin ?? '',
    go: (url) => globalThis.location?.assign(url),
  };
}
