// Handing a pairing code on: the share sheet where there is one (dismissing it counts as
// shared), else the clipboard, which WebKitGTK's window has and its share sheet has not.

import { afterEach, describe, expect, it } from 'vitest';

import { setCommunityEnvironment, type ShareData } from '../communityEnvironment';
import { sharePairingCode } from './sharePairingCode';

let undo: () => void = () => {};
afterEach(() => undo());

describe('sharing a pairing code', () => {
  it.each([
    { name: 'a completed share', share: async () => {}, want: 'shared' },
    { name: 'a dismissed share', share: () => Promise.reject(Object.assign(new Error('x'), { name: 'AbortError' })), want: 'shared' },
  ])('$name', async ({ share, want }) => {
    const sent: ShareData[] = [];
    undo = setCommunityEnvironment({ share: (d) => (sent.push(d), share()), copyText: () => Promise.reject(new Error('not used')) });
    expect(await sharePairingCode('SE4G', '  ')).toBe(want);
    expect(sent).toEqual([{ text: 'Add my vessel on Quaybright with pairing code SE4G' }]);
  });

  it.each([
    { name: 'no share sheet: the bare code is copied', copy: async () => {}, want: 'copied' },
    { name: 'no share sheet and a refusing clipboard', copy: () => Promise.reject(new Error('denied')), want: 'failed' },
  ])('$name', async ({ copy, want }) => {
    const copied: string[] = [];
    undo = setCommunityEnvironment({ share: null, copyText: (t) => (copied.push(t), copy()) });
    expect(await sharePairingCode('SE4G', 'Tern')).toBe(want);
    expect(copied).toEqual(['SE4G']);
  });
});
