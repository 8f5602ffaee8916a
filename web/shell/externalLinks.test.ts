import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeShellIpc, shellWindow } from './testing/fakeShellIpc';
import {
  FORUM_BASE_URL,
  FORUM_CATEGORIES,
  FORUM_ROADMAP_TOPIC,
  forumCategoryUrl,
  forumTopicUrl,
  openExternalUrl,
  openWithShell,
} from './externalLinks';

afterEach(() => vi.unstubAllGlobals());

describe('openWithShell', () => {
  it('asks the shell-open plug-in, and passes its refusal on unchanged', async () => {
    const ipc = new FakeShellIpc().handle('plugin:shell|open', (args) => {
      if (String(args.url).startsWith('file:')) throw 'Refusing to open file:///etc/passwd';
      return null;
    });
    vi.stubGlobal('window', shellWindow(ipc));
    await openWithShell('https://example.org/a');
    await openWithShell('https://example.org/b', 'firefox');
    expect(ipc.callsOf('plugin:shell|open').map((c) => c.args)).toEqual([
      { url: 'https://example.org/a' },
      { url: 'https://example.org/b', with: 'firefox' },
    ]);
    await expect(openWithShell('file:///etc/passwd')).rejects.toBe('Refusing to open file:///etc/passwd');
  });
});

describe('openExternalUrl', () => {
  it.each([
    { name: 'desktop shell opens it', desktop: true, shellFails: false, want: { shell: 1, window: 0 } },
    { name: 'desktop shell refuses: a new window', desktop: true, shellFails: true, want: { shell: 1, window: 1 } },
    { name: 'a browser: a new window only', desktop: false, shellFails: false, want: { shell: 0, window: 1 } },
  ])('$name', async ({ desktop, shellFails, want }) => {
    const shell = vi.fn(async () => {
      if (shellFails) throw 'No application is registered for this link.';
    });
    const openWindow = vi.fn();
    await openExternalUrl('https://example.org/x', { isDesktopShell: () => desktop, openWithShell: shell, openWindow });
    expect({ shell: shell.mock.calls.length, window: openWindow.mock.calls.length }).toEqual(want);
    for (const call of [...shell.mock.calls, ...openWindow.mock.calls] as unknown[][]) expect(call[0]).toBe('https://example.org/x');
  });

  it('opens a new window without a handle on this page', async () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    await openExternalUrl(undefined, { isDesktopShell: () => false });
    expect(open).toHaveBeenCalledWith(FORUM_BASE_URL, '_blank', 'noopener');
  });
});

describe('forum links', () => {
  it('builds category and topic addresses on the forum base', () => {
    expect(FORUM_CATEGORIES.map((c) => forumCategoryUrl(c, 'https://forum.example'))).toEqual([
      'https://forum.example/c/device-configs/5',
      'https://forum.example/c/wiring-installs/6',
    ]);
    expect(forumTopicUrl(FORUM_ROADMAP_TOPIC, 'https://forum.example')).toBe(
      'https://forum.example/t/quaybright-is-in-beta-new-site-public-roadmap-and-where-this-is-going/21',
    );
    expect(FORUM_BASE_URL).not.toMatch(/\/$/);
  });
});
