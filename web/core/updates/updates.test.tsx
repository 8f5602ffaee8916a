// @vitest-environment jsdom
// The version rules, the manifest, the gate, the web build's prompt and the desktop updater.

import { readFileSync } from 'node:fs';
import { act, createElement } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';
import { formatDownloadProgress, useAppUpdater, type DownloadEvent, type UpdaterShell } from './appUpdater';
import { fetchReleaseManifest, isOlderVersion, parseReleaseManifest, parseVersion, type ReleaseManifest } from './releaseManifest';
import { useSwUpdatePrompt, type SwUpdateDeps } from './swUpdate';
import { updateGateState, useUpdateGate, type UpdateGateDeps } from './updateGate';
import { getAppVersion, getBuiltVersion } from './versionFacts';
import { cleanup, mountRoot } from '../base/testing/dom';

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Renders a hook and answers a getter of its latest value. */
async function renderHook<T>(use: () => T): Promise<() => T> {
  let latest: T;
  function Probe() {
    latest = use();
    return null;
  }
  await act(async () => root.render(createElement(Probe)));
  return () => latest;
}

const manifest = (m: Partial<ReleaseManifest> & Record<string, unknown>) => parseReleaseManifest({ version: '1.0.120', ...m });

describe('version text', () => {
  it.each([
    ['1.0.119', [1, 0, 119]],
    [' v1.0.120 ', [1, 0, 120]],
    ['V2.0.0', [2, 0, 0]],
    ['1.0', null],
    ['1.0.120-beta', null],
    ['1.0.0.1', null],
    ['dev', null],
    [42, null],
  ])('%j parses to %j', (text, want) => expect(parseVersion(text)).toEqual(want));

  it.each([
    ['1.0.99', '1.0.100', true],
    ['1.0.100', '1.0.99', false],
    ['1.0.119', '1.1.0', true],
    ['1.0.119', 'v1.0.119', false],
    ['dev', '1.0.120', false],
  ])('%s older than %s: %s', (a, b, want) => expect(isOlderVersion(a, b)).toBe(want));

  it('the page is built as the project version CMake names', () => {
    // The suites run from the top of the checkout.
    const cmake = readFileSync('CMakeLists.txt', 'utf8');
    expect(getBuiltVersion()).toBe(/project\(quaybright VERSION ([0-9.]+)/.exec(cmake)?.[1]);
    expect(getAppVersion()).toBe('1.0.119');
  });
});

describe('the update gate', () => {
  it.each([
    ['1.0.120', true],
    ['1.0.119', false],
    ['v1.0.119', false],
    ['1.0', false],
    ['1.0.120-beta', false],
    ['1.1.0', true],
    ['v1.1.0', true],
  ])('minimum %s for 1.0.119 → required %s', (min, required) => {
    expect(updateGateState(manifest({ minSupportedVersion: min }), '1.0.119').required).toBe(required);
  });

  it('never gates a build without a version, nor without a manifest or minimum', () => {
    expect(updateGateState(manifest({ minSupportedVersion: '9.9.9' }), 'dev').required).toBe(false);
    expect(updateGateState(null, '1.0.119')).toEqual({ required: false, note: null, minSupportedVersion: null });
    expect(updateGateState(manifest({}), '1.0.119').required).toBe(false);
  });

  it('reads the note trimmed, and blanks as none', () => {
    expect(updateGateState(manifest({ minSupportedVersion: 'v1.0.120', criticalNote: '  Fix the bilge alarm.  ' }), '1.0.119')).toEqual({
      required: true,
      note: 'Fix the bilge alarm.',
      minSupportedVersion: '1.0.120',
    });
    expect(manifest({ criticalNote: '   ' })?.criticalNote).toBeNull();
    expect(parseReleaseManifest({ version: ' v1.0.121 ' })?.version).toBe('1.0.121');
    expect(parseReleaseManifest([1])).toBeNull();
  });

  it('fetches once at mount, follows later manifests, and keeps a required gate through a failed fetch', async () => {
    const fetchManifest = vi.fn(async () => manifest({ minSupportedVersion: '1.0.120', criticalNote: 'Now.' }));
    const deps: UpdateGateDeps = { fetchManifest, appVersion: '1.0.119' };
    const gate = await renderHook(() => useUpdateGate(deps));
    expect(gate()).toEqual({ required: true, note: 'Now.', minSupportedVersion: '1.0.120' });
    expect(fetchManifest).toHaveBeenCalledTimes(1);

    // Someone else's fetch fails: nothing is raised and nothing changes.
    const failed = await fetchReleaseManifest('https://dl.test/stable/latest.json', {
      isNative: () => true,
      fetch: async () => {
        throw new TypeError('offline');
      },
    });
    expect(failed).toBeNull();
    expect(gate().required).toBe(true);

    // A manifest that lowered the minimum, fetched by anyone, reaches every gate.
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.updateManifest, manifest({ minSupportedVersion: '1.0.100' })));
    expect(gate().required).toBe(false);
  });
});

describe('fetching the manifest', () => {
  const ok = (body: unknown, status = 200) =>
    vi.fn(async (_url: string, _init?: RequestInit) => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));

  it('asks without the cache and raises what it parsed', async () => {
    const fetch = ok({ version: '1.0.120', minSupportedVersion: '1.0.110' });
    const seen: unknown[] = [];
    window.addEventListener(WINDOW_EVENTS.updateManifest, (e) => seen.push((e as CustomEvent).detail));
    const m = await fetchReleaseManifest('https://dl.test/stable/latest.json', { isNative: () => true, fetch: fetch as never });
    expect(m).toEqual({ version: '1.0.120', minSupportedVersion: '1.0.110', criticalNote: null });
    expect(fetch).toHaveBeenCalledWith('https://dl.test/stable/latest.json', { cache: 'no-store' });
    expect(seen).toEqual([m]);
  });

  it.each([
    ['a 404', ok({ version: '1.0.120' }, 404)],
    ['a body that is not JSON', ok('<html>')],
    ['JSON that is not an object', ok('[1,2]')],
  ])('answers null for %s', async (_name, fetch) => {
    expect(await fetchReleaseManifest('https://dl.test/x', { isNative: () => true, fetch: fetch as never })).toBeNull();
  });

  it('fetches nothing outside the native build', async () => {
    const fetch = ok({ version: '1.0.120' });
    expect(await fetchReleaseManifest('https://dl.test/x', { isNative: () => false, fetch: fetch as never })).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('download progress', () => {
  it.each([
    [0, 10_485_760, 'Starting download…'],
    [-5, null, 'Starting download…'],
    [5_242_880, null, 'Downloading… 5.0 MB'],
    [5_242_880, 0, 'Downloading… 5.0 MB'],
    [5_242_880, 10_485_760, 'Downloading… 50% (5.0 / 10.0 MB)'],
    [12_000_000, 10_485_760, 'Downloading… 100% (11.4 / 10.0 MB)'],
  ])('%d of %s → %s', (bytes, total, want) => expect(formatDownloadProgress(bytes, total)).toBe(want));
});

describe('the desktop updater', () => {
  function scripted(opts: { check: () => Promise<unknown>; events?: DownloadEvent[]; install?: () => Promise<void>; relaunch?: () => Promise<void> }) {
    const relaunch = vi.fn(opts.relaunch ?? (async () => {}));
    const shell: UpdaterShell = {
      available: () => true,
      check: async () => {
        const v = (await opts.check()) as string | null;
        return v === null
          ? null
          : {
              version: v,
              async downloadAndInstall(onEvent) {
                for (const e of opts.events ?? []) onEvent(e);
                await (opts.install ?? (async () => {}))();
              },
            };
      },
      relaunch,
    };
    return { shell, relaunch };
  }

  it('checks, downloads with progress, installs and relaunches', async () => {
    let finish = () => {};
    const s = scripted({
      check: async () => '1.0.120',
      events: [
        { event: 'Started', data: { contentLength: 10_485_760 } },
        { event: 'Progress', data: { chunkLength: 2_621_440 } },
        { event: 'Progress', data: { chunkLength: 2_621_440 } },
        { event: 'Progress', data: {} },
      ],
      install: () => new Promise<void>((resolve) => (finish = resolve)),
    });
    const u = await renderHook(() => useAppUpdater(s.shell));
    expect(u().status).toBe('idle');
    await act(async () => u().checkForUpdate());
    expect(u()).toMatchObject({ status: 'available', version: '1.0.120', error: null });
    await act(async () => void u().installUpdate());
    expect(u()).toMatchObject({ status: 'downloading', progressText: 'Downloading… 50% (5.0 / 10.0 MB)' });
    expect(s.relaunch).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(u()).toMatchObject({ status: 'ready', progressText: 'Update installed — restart to finish.' });
    expect(s.relaunch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no update', { check: async () => null }, { status: 'idle', version: null, error: null }],
    ['a sentence', { check: async () => Promise.reject('The update feed is not a JSON object.') }, { status: 'error', error: 'The update feed is not a JSON object.' }],
    ['a silent failure', { check: async () => Promise.reject({}) }, { status: 'error', error: 'Update check failed' }],
  ])('a check with %s', async (_name, script, want) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const u = await renderHook(() => useAppUpdater(scripted(script).shell));
    await act(async () => u().checkForUpdate());
    expect(u()).toMatchObject(want);
  });

  it.each([
    ['an install that fails', { install: () => Promise.reject(new Error('The update’s signature is for another release.')) }, 'The update’s signature is for another release.'],
    ['a relaunch that fails', { relaunch: () => Promise.reject('Quaybright could not restart: No such file.') }, 'Quaybright could not restart: No such file.'],
    ['a failure without a message', { install: () => Promise.reject(null) }, 'Update install failed'],
  ])('%s is an install error', async (_name, script, error) => {
    const s = scripted({ check: async () => '1.0.120', ...script });
    const u = await renderHook(() => useAppUpdater(s.shell));
    await act(async () => u().checkForUpdate());
    await act(async () => u().installUpdate());
    expect(u()).toMatchObject({ status: 'install-error', error });
  });

  it('is unsupported outside the desktop shell', async () => {
    const u = await renderHook(() => useAppUpdater());
    await act(async () => u().checkForUpdate());
    expect(u().status).toBe('unsupported');
  });
});

describe('the web build’s prompt', () => {
  it('offers nothing in the native build and registers nothing', async () => {
    const loadRegister = vi.fn();
    const reload = vi.fn();
    const p = await renderHook(() => useSwUpdatePrompt({ isWebBuild: () => false, loadRegister, reload }));
    expect(p().needRefresh).toBe(false);
    expect(loadRegister).not.toHaveBeenCalled();
    p().reloadToUpdate();
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('warns that the registration module is unavailable in a web build without one', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const p = await renderHook(() => useSwUpdatePrompt({ isWebBuild: () => true }));
    expect(p().needRefresh).toBe(false);
    expect(warn.mock.calls[0][0]).toBe('[useSwUpdatePrompt] virtual:pwa-register unavailable:');
  });

  it('shows a waiting version and activates it, reloading plainly when that fails', async () => {
    let needRefresh = () => {};
    const update = vi.fn(async () => Promise.reject(new Error('no waiting worker')));
    const reload = vi.fn();
    const deps: SwUpdateDeps = {
      isWebBuild: () => true,
      reload,
      loadRegister: async () => (opts) => {
        needRefresh = opts.onNeedRefresh;
        return update;
      },
    };
    const p = await renderHook(() => useSwUpdatePrompt(deps));
    await act(async () => needRefresh());
    expect(p().needRefresh).toBe(true);
    await act(async () => p().reloadToUpdate());
    expect(update).toHaveBeenCalledWith(true);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('a bundle built without an update endpoint', () => {
  it('checks nothing', async () => {
    const fetch = vi.fn();
    expect(await fetchReleaseManifest('', { isNative: () => true, fetch: fetch as never })).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });
});
