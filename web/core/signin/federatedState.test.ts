import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { onWindowEvent, WINDOW_EVENTS } from '../base/windowEvents';
import {
  FEDERATED_PENDING_KEY,
  isFederatedSigninPending,
  isUnconfirmedSignup,
  leaveLoginError,
  settleFederatedSignin,
  takeLoginError,
  UNCONFIRMED_SIGNUP_KEY,
} from './federatedState';

const NOW = 1_767_225_600_000;
const MIN = 60_000;

describe('a federated sign-in under way', () => {
  it.each([
    { stored: String(NOW - 15 * MIN + 1), pending: true, why: '1 ms short of 15 minutes' },
    { stored: String(NOW - 15 * MIN), pending: false, why: 'exactly 15 minutes old' },
    { stored: String(NOW - 16 * MIN), pending: false, why: 'older' },
    { stored: String(NOW), pending: true, why: 'just pressed' },
    { stored: 'soon', pending: false, why: 'not a number' },
    { stored: '', pending: false, why: 'empty' },
    { stored: '0', pending: false, why: 'zero' },
    { stored: '-5', pending: false, why: 'negative' },
    { stored: 'Infinity', pending: false, why: 'not finite' },
    { stored: null, pending: false, why: 'missing' },
  ])('$why → $pending', ({ stored, pending }) => {
    const session = new MemoryStorage();
    if (stored !== null) session.setItem(FEDERATED_PENDING_KEY, stored);
    expect(isFederatedSigninPending(session, NOW)).toBe(pending);
  });

  it('settling removes the start time and tells the root frame', () => {
    const session = new MemoryStorage();
    session.setItem(FEDERATED_PENDING_KEY, String(NOW));
    let heard = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.federatedSigninResolved, () => heard++);
    settleFederatedSignin(session);
    stop();
    expect(session.getItem(FEDERATED_PENDING_KEY)).toBeNull();
    expect(heard).toBe(1);
  });
});

describe('an unconfirmed new account', () => {
  it('holds only the user whose uid is stored', () => {
    const web = new MemoryStorage();
    web.setItem(UNCONFIRMED_SIGNUP_KEY, 'uid-1');
    expect(isUnconfirmedSignup(web, 'uid-1')).toBe(true);
    expect(isUnconfirmedSignup(web, 'uid-2')).toBe(false);
    expect(isUnconfirmedSignup(web, null)).toBe(false);
    expect(isUnconfirmedSignup(new MemoryStorage(), 'uid-1')).toBe(false);
  });
});

it('a sentence left for the sign-in screen is shown once', () => {
  const session = new MemoryStorage();
  leaveLoginError(session, 'No account was created.');
  expect(takeLoginError(session)).toBe('No account was created.');
  expect(takeLoginError(session)).toBeNull();
});
