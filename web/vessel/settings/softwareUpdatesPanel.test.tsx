// @vitest-environment jsdom
// The Software Updates panel and the Settings screen's updates tab.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { AppUpdaterState, UpdaterShell } from '../../core/updates';
import { SettingsScreen, type SettingsCloud } from './SettingsScreen';
import { SettingsUpdatesPanel, SoftwareUpdatesPanel, useSettingsUpdates } from './SoftwareUpdatesPanel';
import { cleanup, mountRoot, text } from '../../core/base/testing/dom';

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
  setWebStorage(new MemoryStorage());
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
});

const idle: AppUpdaterState & { installUpdate(): void } = { status: 'idle', version: null, progressText: null, error: null, installUpdate: () => {} };

function panel(latest: string | null, updater: Partial<AppUpdaterState> = {}) {
  act(() =>
    root.render(<SoftwareUpdatesPanel appVersion="1.0.119" latestVersion={latest} updater={{ ...idle, ...updater }} uid="u1" buildSha="abc1234" iosApp={false} />),
  );
}

describe('SoftwareUpdatesPanel', () => {
  it.each([
    ['1.0.120', true],
    ['1.0.118', true], // any difference is offered, an older release too
    ['1.0.119', false],
    [null, false],
  ])('latest %s → new update shown %s', (latest, newer) => {
    panel(latest);
    expect(text()).toContain('Software Updates');
    expect(text().includes('🎉 New Update Available!')).toBe(newer);
    if (newer) {
      expect(text()).toContain(`Version ${latest} is ready to download.`);
      expect(text()).toContain('You are currently running v1.0.119 · build abc1234');
      expect(text()).toContain('⬇️ Download Update');
    } else {
      expect(text()).toContain('Current Version: Quaybright v1.0.119 · build abc1234');
      expect(text().includes('You are up to date!')).toBe(latest === '1.0.119');
      expect(text()).toContain('🔄 Get the latest build');
    }
  });

  it.each([
    [{ status: 'available', version: '1.0.120' }, '⬇️ Download & Install v1.0.120'],
    [{ status: 'downloading', progressText: 'Downloading… 50% (5.0 / 10.0 MB)' }, 'Downloading… 50% (5.0 / 10.0 MB)'],
    [{ status: 'ready', progressText: 'Update installed — restart to finish.' }, 'Update installed — restart to finish.'],
    [{ status: 'install-error', error: 'The update’s signature is for another release.' }, 'Update install failed: The update’s signature is for another release.'],
  ] as const)('updater %j shows %s instead of the download page', (updater, want) => {
    panel('1.0.120', updater);
    expect(text()).toContain(want);
    expect(text()).not.toContain('⬇️ Download Update');
  });

  it('links the support page with the version', () => {
    panel(null);
    const report = [...host.querySelectorAll('a')].find((a) => a.textContent === '💬 Report a problem');
    expect(report?.getAttribute('href')).toContain('v=1.0.119');
    expect(text()).toContain('Opens the account portal. Your app version is included automatically.');
  });
});

describe('the Settings updates tab', () => {
  const cloud: SettingsCloud = { userDoc: {}, vessels: [], activeDoc: null, listLoaded: true, updateUserConfig: async () => undefined };

  it('in a browser: one latest-version fetch, the red dot for a different release, the updater unsupported', async () => {
    let fetches = 0;
    const browser: UpdaterShell = { available: () => false, check: async () => null, relaunch: async () => {} };
    const useUpdates = () =>
      useSettingsUpdates({
        fetchLatest: async () => {
          fetches += 1;
          return '1.0.120';
        },
        shell: browser,
      });
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="updates" useUpdates={useUpdates} />));
    const tab = [...host.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Updates'));
    expect(tab?.textContent).toBe('Updates 🔴');
    expect(fetches).toBe(1);
    // Unsupported: no updater action, the download page instead.
    expect(text()).toContain('⬇️ Download Update');
    expect(text()).not.toContain('Download & Install');
  });
});

describe('a failed update check', () => {
  function Tab({ shell }: { shell: UpdaterShell }) {
    const updates = useSettingsUpdates({ fetchLatest: async () => null, shell });
    return <SettingsUpdatesPanel uid="u1" updates={updates} />;
  }

  it.each([
    {
      what: 'the server answers 500',
      error: new Error('The download of the update feed from downloads.quaybright.test failed: the server answered 500.'),
      want: 'Update check failed: The download of the update feed from downloads.quaybright.test failed: the server answered 500.',
    },
    {
      what: 'the server is unreachable',
      error: new Error('The download of the update feed from downloads.quaybright.test failed: Failed to connect to downloads.quaybright.test port 443.'),
      want: 'Update check failed: The download of the update feed from downloads.quaybright.test failed: Failed to connect to downloads.quaybright.test port 443.',
    },
    { what: 'nothing is said', error: {}, want: 'Update check failed.' },
  ])('shows why when $what', async ({ error, want }) => {
    const failing: UpdaterShell = { available: () => true, check: () => Promise.reject(error), relaunch: async () => {} };
    await act(async () => root.render(<Tab shell={failing} />));
    const line = host.querySelector('[role=alert]');
    expect(line?.textContent).toBe(want);
    // The download page stays offered beside the sentence.
    expect(text()).toContain('🔄 Get the latest build');
  });
});
