// The first code's send when the page unloads under it (the reload right after the first
// sign-in): nothing was reported, so the mark must still say `pending:` for the panel.

import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { sendSignupCode, SIGNUP_CODE_KEY } from './signupCode';

const cutOff = async (): Promise<{ ok: boolean; error?: string }> => {
  throw new TypeError('Failed to fetch');
};

describe('sendSignupCode', () => {
  it.each([
    { name: 'cut off while the page unloads', send: cutOff, unloading: true, mark: 'pending:' },
    { name: 'refused while the page unloads', send: async () => ({ ok: false, error: 'Mail is down.' }), unloading: true, mark: 'pending:' },
    { name: 'sent while the page unloads', send: async () => ({ ok: true }), unloading: true, mark: null },
    { name: 'cut off on a page that stays', send: cutOff, unloading: false, mark: 'failed:Failed to fetch' },
  ])('$name', async ({ send, unloading, mark }) => {
    const session = new MemoryStorage();
    await sendSignupCode(session, send, () => unloading);
    expect(session.getItem(SIGNUP_CODE_KEY)).toBe(mark);
  });
});
