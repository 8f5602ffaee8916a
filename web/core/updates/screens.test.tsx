// @vitest-environment jsdom
// The stop for an unsafe version and the web build's ready bar.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { UpdateReadyBar } from './UpdateReadyBar';
import { DEFAULT_CRITICAL_NOTE, UpdateRequiredDialog } from './UpdateRequiredDialog';
import type { UpdatePlatform } from './platform';
import { cleanup, mountRoot, text } from '../base/testing/dom';

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

describe('UpdateRequiredDialog', () => {
  it('says what is required, with the built-in sentence for a blank note', () => {
    act(() => root.render(<UpdateRequiredDialog note="  " minVersion="1.0.120" appVersion="1.0.119" reload={() => {}} platform="desktop" />));
    const dialog = host.querySelector('[role="alertdialog"]');
    expect(dialog?.getAttribute('aria-label')).toBe('Update required');
    expect(text()).toContain('🛟');
    expect(text()).toContain(DEFAULT_CRITICAL_NOTE);
    expect(text()).toContain('You are running v1.0.119 — v1.0.120 or newer is required.');
    const link = host.querySelector('a');
    expect(link?.textContent).toBe('⬇️ Get the latest version');
    expect(link?.getAttribute('target')).toBe('_blank');
    expect(link?.getAttribute('rel')).toContain('noreferrer');
  });

  it('names an unknown version and no minimum plainly', () => {
    act(() => root.render(<UpdateRequiredDialog note="Pumps may not start." minVersion={null} appVersion="" reload={() => {}} platform="desktop" />));
    expect(text()).toContain('Pumps may not start.');
    expect(text()).toContain('You are running vunknown.');
  });

  it.each<[UpdatePlatform, string]>([
    ['web', '⬆️ Reload & update now'],
    ['ios', "Open the App Store and update Quaybright from your account's Purchased list, or search for it there."],
    ['android', 'Update in Google Play'],
    ['desktop', '⬇️ Get the latest version'],
  ])('offers the %s way out', (platform, want) => {
    const reload = vi.fn();
    act(() => root.render(<UpdateRequiredDialog note={null} minVersion="1.0.120" appVersion="1.0.119" reload={reload} platform={platform} />));
    expect(text()).toContain(want);
    if (platform === 'android') expect(text()).toContain('Installed it from our website? Download the latest version');
    if (platform === 'web') {
      act(() => host.querySelector('button')?.click());
      expect(reload).toHaveBeenCalledTimes(1);
    }
  });
});

describe('UpdateReadyBar', () => {
  it('offers the reload until dismissed', () => {
    const reload = vi.fn();
    act(() => root.render(<UpdateReadyBar needRefresh reload={reload} />));
    expect(text()).toContain('⬆️ A new version of Quaybright is ready.');
    act(() => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Reload to update')?.click());
    expect(reload).toHaveBeenCalledTimes(1);
    act(() => (host.querySelector('[aria-label="Dismiss update notice"]') as HTMLButtonElement).click());
    expect(text()).toBe('');
  });

  it('shows nothing without a waiting version', () => {
    act(() => root.render(<UpdateReadyBar needRefresh={false} reload={() => {}} />));
    expect(text()).toBe('');
  });
});
