// Finishing at the hub's copy, with two pages of one hub origin on one broadcast channel.

import { afterEach, describe, expect, it, vi } from 'vitest';

import { answerSiblings, findSiblingUid } from '../core/cloud/cloudSiblings';
import { HANDOFF_TEXTS } from './hubHandoff';
import { finishHubSignin, startHubSignin, type FinishPorts } from './hubSigninFinish';

const STATE = 'st4te_' + 'x'.repeat(26);
const CODE = 'c'.repeat(43);
const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
const tokenFor = (uid: string) => `${enc({ alg: 'none' })}.${enc({ uid })}.`;

const stops: (() => void)[] = [];
afterEach(() => {
  for (const s of stops.splice(0)) s();
});

function ports(over: Partial<FinishPorts> & { stored?: string | null } = {}) {
  let stored: string | null = over.stored === undefined ? STATE : over.stored;
  const p = {
    readState: () => stored,
    clearState: () => void (stored = null),
    redeem: vi.fn(async () => tokenFor('olga')),
    otherTabUid: (uid: string) => findSiblingUid(uid, { tabId: 'this-tab' }),
    signIn: vi.fn(async () => {}),
    ...over,
  };
  return { p, stored: () => stored };
}

describe('finishing a hub sign-in', () => {
  it('signs in with the redeemed token and uses up the state', async () => {
    const { p, stored } = ports();
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'signed-in' });
    expect(p.redeem).toHaveBeenCalledWith(CODE, STATE);
    expect(p.signIn).toHaveBeenCalledWith(tokenFor('olga'));
    expect(stored()).toBeNull();
  });

  it.each([
    { name: 'no stored state', stored: null },
    { name: 'another state', stored: 'other_' + 'y'.repeat(26) },
  ])('refuses a return with $name before any request', async ({ stored }) => {
    const { p } = ports({ stored });
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'error', message: HANDOFF_TEXTS.notStartedHere });
    expect(p.redeem).not.toHaveBeenCalled();
  });

  it('refuses while a sibling tab is signed in with another account', async () => {
    stops.push(answerSiblings(() => 'mona', { tabId: 'sibling-tab' }));
    const { p } = ports();
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'error', message: HANDOFF_TEXTS.otherAccount });
    expect(p.signIn).not.toHaveBeenCalled();
  });

  it('goes ahead when the sibling tab holds the same account', async () => {
    stops.push(answerSiblings(() => 'olga', { tabId: 'sibling-tab' }));
    const { p } = ports();
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'signed-in' });
  });

  it('counts any signed-in sibling as another account when the token names nobody', async () => {
    stops.push(answerSiblings(() => 'olga', { tabId: 'sibling-tab' }));
    const { p } = ports({ redeem: vi.fn(async () => 'not-a-jwt') });
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'error', message: HANDOFF_TEXTS.otherAccount });
  });

  it('names a failed sign-in', async () => {
    const { p } = ports({ signIn: vi.fn(async () => Promise.reject(new Error('auth/invalid-custom-token'))) });
    expect(await finishHubSignin({ code: CODE, state: STATE }, p)).toEqual({ kind: 'error', message: 'Could not finish signing in. Try again.' });
  });
});

it('starts by keeping the state and going to the online app with this origin', () => {
  const saved: string[] = [];
  const went: string[] = [];
  startHubSignin(STATE, { saveState: (s) => void saved.push(s), origin: () => 'http://10.0.0.5:8080', go: (u) => void went.push(u) }, 'https://app.example.com');
  expect(saved).toEqual([STATE]);
  expect(went).toEqual([`https://app.example.com/?hubsignin=1&state=${STATE}&return=http%3A%2F%2F10.0.0.5%3A8080`]);
});
