// @vitest-environment jsdom
// The composition root's wiring, seen from outside: with its seams installed and the frame's
// own services, creating the first vessel in the first-run chooser starts the hub link's
// web-hook secret fetch, which reaches the fake cloud on 127.0.0.1.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startFakeCloud, makeEmulatorStyleToken, type FakeCloud } from '../../tests/fakes/cloud';
import { DATA_OWNER_KEY, DEFAULT_WORKER_URL } from '../core/base/constants';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { setDefaultIdTokenSource } from '../core/cloud/cloudClient';
import { resetCloudStartupState, updateCloudStartupState } from '../core/configSync/configSyncStartup';
import { hubTestPage, type HubTestPage } from '../hub/testing/hubTestKit';
import { installPageSeams } from './compose';
import { createFrameServices } from './frameServices';
import { RootFrame } from './RootFrame';
import { fakeServices, fakeUser } from './testing/frameTestKit';
import { button, cleanup, mountRoot } from '../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../tests/limits';

// The realtime feed and configuration sync dial the cloud; their own tests cover them.
vi.mock('../core/feed/FeedProvider', () => ({ FeedProvider: ({ children }: { children: React.ReactNode }) => children }));
vi.mock('../core/configSync/configSyncHooks', () => ({ useVehicleConfigSync: () => null }));

let host: HTMLDivElement;
let root: Root;
let page: HubTestPage;
let cloud: FakeCloud;
let uninstall: () => void;

beforeEach(async () => {
  ({ host, root } = mountRoot());
  page = hubTestPage();
  resetCloudStartupState();
  cloud = await startFakeCloud();
  // The page calls the configured API base; the test sends those calls to the fake cloud.
  const loopbackFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    if (!url.startsWith(DEFAULT_WORKER_URL + '/')) return Promise.reject(new Error(`unexpected address ${url}`));
    return loopbackFetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init);
  });
  setDefaultIdTokenSource(() => makeEmulatorStyleToken('u1'));
  uninstall = installPageSeams();
});
afterEach(async () => {
  cleanup();
  uninstall();
  setDefaultIdTokenSource(null);
  vi.unstubAllGlobals();
  page.done();
  await cloud.close();
});

const buttonNamed = (name: string) => button(name, { match: 'includes' });

async function click(name: string) {
  const b = buttonNamed(name);
  if (!b) throw new Error(`no button "${name}" in: ${host.textContent}`);
  await act(async () => b.dispatchEvent(new MouseEvent('click', { bubbles: true })));
}

describe('the composition root', () => {
  it('creating the first vessel asks the cloud for its web-hook secret', async () => {
    page.storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    const services = { ...fake.services, fetchWebhookSecret: createFrameServices().fetchWebhookSecret };
    await act(async () => root.render(<RootFrame services={services} />));
    await act(async () => {
      updateCloudStartupState({ list: 'loaded', listCount: 0, user: 'loaded' });
      raiseWindowEvent(WINDOW_EVENTS.cloudStartupResolved);
    });
    await click('Add my own boat');
    const input = host.querySelector('input[aria-label="Vessel name"]') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'Sea Breeze');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click('Create vessel');
    const vid = page.storage.getItem('lt_active_vehicle_id');
    expect(vid).toMatch(/^v_/);

    await vi.waitFor(() => expect(cloud.state.requests.some((r) => r.path === '/api/webhooksecret')).toBe(true), { timeout: WAIT_LIMIT_MS });
    expect(cloud.state.requests.filter((r) => r.path === '/api/webhooksecret')).toEqual([
      expect.objectContaining({ method: 'GET', query: { vid }, uid: 'u1' }),
    ]);
  });

  it('the Vessel view opens on the dashboard with the GPS health card on its rail', async () => {
    const vid = 'v_aaaaaaaaa';
    page.storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Sea Breeze', lt_vehicle_type: 'boat' } } }));
    page.storage.setItem('lt_active_vehicle_id', vid);
    page.storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    await act(async () => root.render(<RootFrame services={fake.services} />));
    await vi.waitFor(() => expect(host.textContent).toContain('No position yet. Add a GPS source in Settings › Devices.'), { timeout: WAIT_LIMIT_MS });
    expect(host.querySelector('nav.subnav button[aria-current="page"]')?.textContent).toContain('Dashboard');
  });

  it.each([
    { section: 'Location', shows: '⚓ Anchor alarm' },
    { section: 'Away Mode', shows: 'Position source: ' },
  ])('the $section section shows the watch screens’ cards', async ({ section, shows }) => {
    const vid = 'v_aaaaaaaaa';
    page.storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Sea Breeze', lt_vehicle_type: 'boat' } } }));
    page.storage.setItem('lt_active_vehicle_id', vid);
    page.storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    await act(async () => root.render(<RootFrame services={fake.services} />));
    await vi.waitFor(() => expect(host.querySelector('nav.subnav')?.textContent).toContain(section), { timeout: WAIT_LIMIT_MS });
    const button = [...host.querySelectorAll('nav.subnav button')].find((b) => b.textContent?.endsWith(section))!;
    await act(async () => button.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    await vi.waitFor(() => expect(host.textContent).toContain(shows), { timeout: WAIT_LIMIT_MS });
    expect(host.textContent).not.toContain('is not available yet in this version of the app.');
    // Nothing promised for later: the cards say what the watches do now.
    expect(host.textContent).not.toMatch(/(not|n't|n’t) available yet/i);
  });
});
