// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { LAST_PAGE_END_COMMAND, lastPageEnd, parsePageEnd } from './pageEnd';
import { FakeShellIpc } from './testing/fakeShellIpc';

afterEach(() => {
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
});

describe('how the page last ended', () => {
  it.each([
    { answer: { reason: 'crashed', at: 1_700_000_000_000 }, want: { reason: 'crashed', at: 1_700_000_000_000 } },
    { answer: { reason: 'memory', at: 5 }, want: { reason: 'memory', at: 5 } },
    { answer: { reason: 'ended', at: 5, extra: 1 }, want: { reason: 'ended', at: 5 } },
    { answer: null, want: null },
    { answer: { reason: 'bored', at: 5 }, want: null },
    { answer: { reason: 'crashed', at: '5' }, want: null },
    { answer: { reason: 'crashed', at: 0 }, want: null },
    { answer: 'crashed', want: null },
  ])('the shell answering $answer reads as $want', async ({ answer, want }) => {
    expect(parsePageEnd(answer)).toEqual(want);
    const ipc = new FakeShellIpc().handle(LAST_PAGE_END_COMMAND, () => answer);
    window.__QB_IPC__ = ipc;
    expect(await lastPageEnd()).toEqual(want);
    expect(ipc.callsOf(LAST_PAGE_END_COMMAND)).toHaveLength(1);
  });

  it('a shell that refuses the command, and a plain browser, answer null', async () => {
    window.__QB_IPC__ = new FakeShellIpc();
    expect(await lastPageEnd()).toBeNull();
    delete window.__QB_IPC__;
    expect(await lastPageEnd()).toBeNull();
  });
});
