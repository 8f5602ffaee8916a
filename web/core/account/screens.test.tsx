// @vitest-environment jsdom
// The e-mail confirmation hold rendered with fake services: what the user sees and can press.

import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { SIGNUP_CODE_KEY, sendSignupCode } from '../signin/signupCode';
import { EmailVerifyPanel } from './EmailVerifyPanel';
import { button, cleanup, mountRoot, press as click, render, type, until } from '../base/testing/dom';

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

describe('EmailVerifyPanel', () => {
  const user = { email: 'nora@example.com', reload: vi.fn(async () => {}), getIdToken: vi.fn(async () => 't') };

  it('after a failed send at sign-up it gives the reason and offers "Send code"', async () => {
    const session = new MemoryStorage();
    session.setItem(SIGNUP_CODE_KEY, 'failed:Mail is resting.');
    await render(<EmailVerifyPanel user={user} onSignOut={() => {}} deps={{ session }} />);
    expect(host.textContent).toContain('We could not send a code to nora@example.com automatically.');
    expect(host.textContent).toContain('Mail is resting. Press "Send code" to try again.');
    expect(button('Send code')).toBeDefined();
    expect(session.getItem(SIGNUP_CODE_KEY)).toBeNull();
  });

  it('mounted while the sign-up’s send still runs, it waits for that send: one code is asked for, not two', async () => {
    const session = new MemoryStorage();
    let answer!: (r: { ok: boolean; sentTo?: string }) => void;
    const signUpSend = vi.fn(() => new Promise<{ ok: boolean; sentTo?: string }>((r) => (answer = r)));
    const signingUp = sendSignupCode(session, signUpSend, () => false);
    const verifyStart = vi.fn(async () => ({ ok: true as const, reached: true as const, sentTo: 'nora@example.com' }));
    await render(<EmailVerifyPanel user={user} onSignOut={() => {}} deps={{ session, verifyStart }} />);
    expect(button('Sending…')?.disabled).toBe(true);
    answer({ ok: true, sentTo: 'nora@example.com' });
    await signingUp;
    await until(() => host.textContent!.includes('We sent a 6-digit code to nora@example.com.'), 'the code sent');
    expect(signUpSend).toHaveBeenCalledTimes(1);
    expect(verifyStart).not.toHaveBeenCalled();
    // The user asks for another: one request per press.
    await click('Send a new code');
    expect(verifyStart).toHaveBeenCalledTimes(1);
  });

  it('after a reload cut the sign-up’s send off, it sends the code once itself', async () => {
    const session = new MemoryStorage();
    session.setItem(SIGNUP_CODE_KEY, 'pending:');
    const verifyStart = vi.fn(async () => ({ ok: true as const, reached: true as const }));
    await render(<EmailVerifyPanel user={user} onSignOut={() => {}} deps={{ session, verifyStart }} />);
    await until(() => host.textContent!.includes('We sent a 6-digit code to nora@example.com.'), 'the code sent');
    expect(verifyStart).toHaveBeenCalledTimes(1);
  });

  it('takes six digits, shows a wrong code’s sentence, and reloads once confirmed', async () => {
    const verifyConfirm = vi
      .fn()
      .mockResolvedValueOnce({ ok: false, reached: true, error: 'mismatch' })
      .mockResolvedValueOnce({ ok: true, reached: true });
    const reloadPage = vi.fn();
    await render(
      <EmailVerifyPanel user={user} onSignOut={() => {}} deps={{ session: new MemoryStorage(), verifyConfirm, reloadPage }} />,
    );
    await type('input[name=code]', '12 34-5');
    expect(button('Confirm')?.disabled).toBe(true);
    await type('input[name=code]', '1234567');
    expect((host.querySelector('input[name=code]') as HTMLInputElement).value).toBe('123456');
    await click('Confirm');
    expect(host.querySelector('[role=alert]')?.textContent).toBe("That code doesn't match — check it and try again.");
    await click('Confirm');
    expect(verifyConfirm).toHaveBeenLastCalledWith('123456');
    expect(user.getIdToken).toHaveBeenCalledWith(true);
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });
});
