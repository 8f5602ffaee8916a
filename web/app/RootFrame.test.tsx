// @vitest-environment jsdom
// The root frame with fake services: which screen it shows for each sign-in and start-up
// state, what it sends after a sign-in, and how it routes. The rules behind it are tested
// on their own (routing, signInGate); this catches the wiring between them.

import { act, type ReactNode } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';

import { resetCloudStartupState, updateCloudStartupState } from '../core/configSync/configSyncStartup';
import { DATA_OWNER_KEY } from '../core/base/constants';
import { FEDERATED_PENDING_KEY } from '../core/signin/federatedState';
import { MemoryStorage, setWebStorage } from '../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../core/base/windowEvents';
import { readValveLiveState } from '../devices';
import { FakeShellIpc } from '../shell/testing/fakeShellIpc';
import { runningFloodWatch } from '../core/alarm';
import { startStoredFloodWatch } from './floodWatchService';
import { RootFrame } from './RootFrame';
import { DEMO_UNAVAILABLE, SIGN_IN_SLOW } from './routing';
import { fakeServices, fakeUser, type Fake } from './testing/frameTestKit';
import { button, cleanup, mountRoot, text, until as waitUntil } from '../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../tests/limits';

// The realtime feed and configuration sync dial the cloud; their own tests cover them.
vi.mock('../core/feed/FeedProvider', () => ({ FeedProvider: ({ children }: { children: ReactNode }) => children }));
vi.mock('../core/configSync/configSyncHooks', () => ({
  useVehicleConfigSync: () => null,
  useCloudVehicles: () => ({
    user: { status: 'loaded', value: null, error: null },
    vehicles: { status: 'loaded', value: [], error: null, partial: false, live: true },
    activeVehicle: { status: 'loaded', value: null, error: null, vid: '' },
    updateUserConfig: async () => undefined,
    updateVehicleConfig: async () => null,
    createVehicleConfig: async () => undefined,
    deleteVessel: null,
  }),
}));
vi.mock('../core/signin/LoginScreen', () => ({ default: () => <form aria-label="sign-in form" /> }));

let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;

beforeEach(() => {
  ({ host, root } = mountRoot());
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetCloudStartupState();
  // Nothing here may reach a network.
  vi.stubGlobal('fetch', () => Promise.reject(new Error('no network in page tests')));
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
  vi.unstubAllGlobals();
});

async function render(fake: Fake) {
  await act(async () => root.render(<RootFrame services={fake.services} />));
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** Lets lazily loaded screens arrive until `check` holds. */
const until = (check: () => boolean) => waitUntil(check, 'the page', { ms: WAIT_LIMIT_MS, every: 25 });
const buttonNamed = (name: string) => button(name, { match: 'includes', aria: true });

async function click(name: string) {
  const b = buttonNamed(name);
  if (!b) throw new Error(`no button "${name}" in: ${text()}`);
  await act(async () => b.dispatchEvent(new MouseEvent('click', { bubbles: true })));
}

function ownVessel(vid = 'v_aaaaaaaaa', name = 'Sea Breeze', owner = 'u1') {
  storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: name, lt_vehicle_type: 'boat' } } }));
  storage.setItem('lt_active_vehicle_id', vid);
  storage.setItem(DATA_OWNER_KEY, owner);
}

describe('waiting for the sign-in state', () => {
  it('shows "Loading..." and, after 20 s, a way to reload', async () => {
    const fake = fakeServices({ wipe: new Promise(() => {}) });
    await render(fake);
    expect(text()).toBe('Loading...');
    await act(async () => fake.clock.advance(19_999));
    expect(text()).toBe('Loading...');
    await act(async () => fake.clock.advance(1));
    expect(text()).toContain(SIGN_IN_SLOW);
    await click('Try again');
    expect(fake.reload).toHaveBeenCalledTimes(1);
  });
});

describe('which screen for which state', () => {
  it('signed out: the sign-in screen, the demo offer, and the demo’s failure sentence', async () => {
    const fake = fakeServices();
    let fail: (e: unknown) => void = () => {};
    fake.signInDemo.mockImplementation(() => new Promise((_, reject) => (fail = reject)));
    await render(fake);
    await settle();
    expect(text()).toContain('Sign in to access your vessels.');
    expect(host.querySelector('form[aria-label="sign-in form"]')).not.toBeNull();
    await click('🎬 Try the live demo — no sign-up');
    expect(buttonNamed('Opening demo…')?.disabled).toBe(true);
    await act(async () => fail({ code: 'auth/user-not-found' }));
    expect(text()).toContain(DEMO_UNAVAILABLE);
    expect(buttonNamed('🎬 Try the live demo')?.disabled).toBe(false);
    expect(fake.patches).toEqual([]);
  });

  it('a password account whose address is not verified: only the confirmation panel', async () => {
    ownVessel();
    await render(fakeServices({ user: fakeUser('u1', { emailVerified: false }) }));
    await settle();
    expect(text()).toContain('Enter the 6-digit code we sent to u1@example.com');
    expect(host.querySelector('nav.tabbar')).toBeNull();
  });

  it('signed in without a vessel: the splash, then the first-run chooser; the demo boat enters the application', async () => {
    storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    await render(fake);
    await settle();
    expect(text()).toContain('Loading your boats…');
    await act(async () => {
      updateCloudStartupState({ list: 'loaded', listCount: 0, user: 'loaded' });
      raiseWindowEvent(WINDOW_EVENTS.cloudStartupResolved);
    });
    expect(text()).toContain("You're signed in. How do you want to start?");
    await click('Load the demo boat');
    expect(host.querySelector('nav.tabbar')).not.toBeNull();
    expect(host.querySelector('[aria-label="Vessel and account menu"]')?.getAttribute('title')).toBe('📍 Demo Vehicle');
  });

  it('a vessel list that does not arrive in 10 s offers Retry and Sign out', async () => {
    storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    await render(fake);
    await settle();
    await act(async () => fake.clock.advance(10_000));
    expect(text()).toContain('We couldn’t load your boats from the cloud.');
    await click('Retry');
    expect(text()).toContain('Loading your boats…');
    await act(async () => fake.clock.advance(10_000));
    await click('Sign out');
    expect(fake.signOut).toHaveBeenCalledTimes(1);
  });

  it('a new boat of one’s own opens the community view with the vessel active', async () => {
    storage.setItem(DATA_OWNER_KEY, 'u1');
    const fake = fakeServices({ user: fakeUser('u1') });
    await render(fake);
    await settle();
    await act(async () => {
      updateCloudStartupState({ list: 'loaded', listCount: 0, user: 'loaded' });
      raiseWindowEvent(WINDOW_EVENTS.cloudStartupResolved);
    });
    await click('Add my own boat');
    expect(buttonNamed('Create vessel')?.disabled).toBe(true);
    const input = host.querySelector('input[aria-label="Vessel name"]') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '  Sea Breeze ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click('Create vessel');
    await until(() => text().includes('Find your marina'));
    const vessels = JSON.parse(storage.getItem('lt_vehicles')!) as Record<string, { config: Record<string, string> }>;
    expect(Object.values(vessels).map((v) => [v.config.lt_vessel_name, v.config.lt_vehicle_type])).toEqual([['Sea Breeze', 'boat']]);
  });
});

describe('after a sign-in', () => {
  it('records the login once and asks for the welcome mail, even when the sign-in is reported twice', async () => {
    ownVessel();
    const fake = fakeServices({ user: fakeUser('u1', { email: ' Skipper@Example.COM ', displayName: 'Skip' }) });
    await render(fake);
    await settle();
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.federatedSigninResolved));
    await settle();
    expect(fake.patches).toEqual([{ lastLoginAt: fake.clock.now(), email: 'skipper@example.com', displayName: 'Skip' }]);
    expect(fake.welcomes).toEqual(['u1']);
    expect(fake.reload).not.toHaveBeenCalled();
  });

  it('a failed login record raises cloud_sync_error and keeps the application open', async () => {
    ownVessel();
    const fake = fakeServices({ user: fakeUser('u1') });
    fake.services.patchMe = () => Promise.reject(new Error('The server refused this (HTTP 500).'));
    const seen: string[] = [];
    const stop = onWindowEvent(WINDOW_EVENTS.cloudSyncError, (d) => seen.push(d));
    await render(fake);
    await settle();
    stop();
    expect(seen).toEqual(['Account sync failed: The server refused this (HTTP 500).']);
    expect(host.querySelector('nav.tabbar')).not.toBeNull();
  });

  it('leaves the demo vessel for the user’s own', async () => {
    storage.setItem(
      'lt_vehicles',
      JSON.stringify({
        'demo-vehicle': { id: 'demo-vehicle', config: { lt_vessel_name: 'Demo Vehicle' } },
        v_own: { id: 'v_own', config: { lt_vessel_name: 'Tern', lt_vehicle_type: 'boat' } },
      }),
    );
    storage.setItem('lt_active_vehicle_id', 'demo-vehicle');
    storage.setItem(DATA_OWNER_KEY, 'u1');
    await render(fakeServices({ user: fakeUser('u1') }));
    await settle();
    expect(storage.getItem('lt_active_vehicle_id')).toBe('v_own');
    expect(host.querySelector('[aria-label="Vessel and account menu"]')?.getAttribute('title')).toBe('⛵ Tern');
  });

  it('another account’s data: wiped, hub keys cleared, reloaded, and nothing sent', async () => {
    ownVessel('v_a', 'Alpha', 'uA');
    const fake = fakeServices({ user: fakeUser('uB') });
    await render(fake);
    await settle();
    expect(fake.reload).toHaveBeenCalledTimes(1);
    expect(fake.clearHubKeys).toHaveBeenCalledTimes(1);
    expect(storage.getItem('lt_vehicles')).toBeNull();
    expect(fake.patches).toEqual([]);
    expect(text()).toBe('Loading...');
  });

  it('a federated sign-in still pending: the sign-in screen, no wipe and no login record', async () => {
    ownVessel('v_a', 'Alpha', 'uA');
    const session = new MemoryStorage();
    const fake = fakeServices({ user: fakeUser('uB'), session });
    session.setItem(FEDERATED_PENDING_KEY, String(fake.clock.now() - 60_000));
    await render(fake);
    await settle();
    expect(host.querySelector('form[aria-label="sign-in form"]')).not.toBeNull();
    expect(storage.getItem('lt_vehicles')).not.toBeNull();
    expect(fake.patches).toEqual([]);
    expect(fake.reload).not.toHaveBeenCalled();
  });
});

describe('routing in the application frame', () => {
  async function openApp(href?: string) {
    ownVessel();
    const fake = fakeServices({ user: fakeUser('u1'), href });
    await render(fake);
    await settle();
    return fake;
  }
  const activeTab = () => host.querySelector('nav.tabbar button[aria-current="page"]')?.textContent;

  it('starts on the view named by the address and follows navigate_view words only', async () => {
    await openApp('https://app.example/index.html?view=alerts');
    // The Alerts screen is loaded lazily.
    await vi.waitFor(() => expect(text()).toContain('🔔 Notification preferences'), { timeout: WAIT_LIMIT_MS });
    expect(activeTab()).toContain('Vessel');
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.navigateView, { view: 'hub' } as unknown as string));
    expect(text()).toContain('🔔 Notification preferences');
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'no-such-word'));
    expect(text()).toContain('🔔 Notification preferences');
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'trip_settings'));
    await vi.waitFor(() => expect(text()).toContain('Planner settings'), { timeout: WAIT_LIMIT_MS });
    expect(activeTab()).toContain('Trips');
  });

  it('a mode screen has no header and no tab bar, and its way out goes to the location section', async () => {
    await openApp();
    expect(host.querySelector('header')?.textContent).toContain('QUAYBRIGHT');
    await click('Vessel and account menu');
    await click('Anchor Watch Mode');
    expect(host.querySelector('[role="menu"]')).toBeNull();
    expect(host.querySelector('header')).toBeNull();
    expect(host.querySelector('nav.tabbar')).toBeNull();
    // The Anchor Watch screen is loaded lazily; its own way out is "✕".
    await vi.waitFor(() => expect(buttonNamed('Exit Anchor Watch')).toBeDefined(), { timeout: WAIT_LIMIT_MS });
    await click('Exit Anchor Watch');
    expect(activeTab()).toContain('Vessel');
    expect(host.querySelector('header')).not.toBeNull();
  });

  it('a valve is watched on every tab while signed in, with the Vessel view not drawn', async () => {
    const valve = { id: 'mgt_lt_abc', name: 'Fresh water', type: 'linktap_valve', role: 'Valve', linktapDeviceId: 'LT-VALVE-01' };
    storage.setItem('lt_devices', JSON.stringify([valve]));
    await openApp('https://app.example/index.html?view=friends');
    expect(activeTab()).toContain('Community');
    expect(host.querySelector('nav.subnav')).toBeNull();
    expect(host.querySelector('section[data-valve]')).toBeNull();
    // The watch publishes what it reads of the valve for the dashboard's tile.
    await vi.waitFor(() => expect(readValveLiveState(valve.id)).not.toBeNull());
    // The Vessel view draws the card (hidden behind the Dashboard); leaving it takes the card away.
    await click('Vessel');
    await vi.waitFor(() => expect(host.querySelector('section[data-valve]')).not.toBeNull(), { timeout: WAIT_LIMIT_MS });
    await click('Community');
    await vi.waitFor(() => expect(activeTab()).toContain('Community'));
    await vi.waitFor(() => expect(host.querySelector('section[data-valve]')).toBeNull(), { timeout: WAIT_LIMIT_MS });
    expect(readValveLiveState(valve.id)).not.toBeNull();
  });

  it('the tab bar moves between the three tabs; full-screen tabs drop the header', async () => {
    await openApp();
    await click('Community');
    expect(activeTab()).toContain('Community');
    expect(host.querySelector('header')).toBeNull();
    await click('Vessel');
    await vi.waitFor(() => expect(host.querySelector('nav.subnav')?.textContent).toContain('📊Dashboard'));
    expect(text()).not.toContain('not available yet');
  });

  it('removes handled demo=1 from the address; signed in, no demo is opened', async () => {
    const fake = await openApp('https://app.example/index.html?x=1&demo=1#top');
    expect(fake.replaced).toEqual(['/index.html?x=1#top']);
    expect(fake.signInDemo).not.toHaveBeenCalled();
  });

  it('signed out with demo=1: the demo opens', async () => {
    const fake = fakeServices({ href: 'https://app.example/?demo=1' });
    await render(fake);
    await settle();
    expect(fake.replaced).toEqual(['/']);
    expect(fake.signInDemo).toHaveBeenCalledTimes(1);
  });
});

describe('a page loaded again after its web process ended', () => {
  const FLOOD = JSON.stringify([{ id: 'f_lost', vid: 'v_aaaaaaaaa', startedAt: 1_700_000_000_000, sources: ['flood-alarm'] }]);
  afterEach(() => {
    delete window.__QB_IPC__;
    delete window.__QB_SHELL__;
  });

  it.each([
    { what: 'the shell says it crashed', end: { reason: 'crashed', at: 1_700_000_100_000 }, tab: 'Trips', line: /^Quaybright reloaded this page at .+ because its web process crashed; the view you had open is back\. The flood alarm is still active and has not been acknowledged\.$/ },
    { what: 'the shell says nothing (a plain reload)', end: null, tab: 'Vessel', line: null },
  ])('$what: the flood comes back unacknowledged; the view and the line only after an ending', async ({ end, tab, line }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    ownVessel();
    storage.setItem('lt_open_view', JSON.stringify({ view: 'trips', section: 'dashboard', tab: 'vehicle' }));
    storage.setItem('lt_flood_alarm', FLOOD);
    window.__QB_IPC__ = new FakeShellIpc().handle('plugin:process|last_page_end', () => end);
    await render(fakeServices({ user: fakeUser('u1') }));
    await settle();
    await vi.waitFor(() => expect(host.querySelector('[data-testid="flood-overlay"]')).not.toBeNull());
    await vi.waitFor(() => expect(host.querySelector('nav.tabbar button[aria-current="page"]')?.textContent).toContain(tab));
    if (line) await vi.waitFor(() => expect(host.querySelector('[data-testid="page-reloaded"] span')?.textContent).toMatch(line));
    else expect(host.querySelector('[data-testid="page-reloaded"]')).toBeNull();
    // One click anywhere acknowledges it, and it is no longer kept.
    await act(async () => host.querySelector<HTMLElement>('[data-testid="alarm-mute-layer"]')!.click());
    expect(host.querySelector('[data-testid="flood-overlay"]')).toBeNull();
    expect(storage.getItem('lt_flood_alarm')).toBeNull();
  });
});

describe('a stored flood while the sign-in is restored', () => {
  const FLOOD = JSON.stringify([{ id: 'f_lost', vid: 'v_aaaaaaaaa', startedAt: 1_700_000_000_000, sources: ['flood-alarm'] }]);
  afterEach(() => act(() => runningFloodWatch()?.stop()));

  it.each([
    { what: 'the member is the one who had it', owner: 'u1', user: 'u1', kept: true },
    { what: 'nobody is signed in', owner: '', user: null, kept: false },
  ])('sounds and shows before the sign-in is known; $what', async ({ owner, user, kept }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    ownVessel('v_aaaaaaaaa', 'Sea Breeze', owner);
    if (!owner) storage.removeItem(DATA_OWNER_KEY);
    storage.setItem('lt_flood_alarm', FLOOD);
    // The identity client has not answered yet: the gate waits on the start-up wipe here.
    let signInKnown!: () => void;
    const wipe = new Promise<{ siblingSignedIn: boolean }>((resolve) => {
      signInKnown = () => resolve({ siblingSignedIn: false });
    });
    startStoredFloodWatch(storage, false);
    const early = runningFloodWatch();
    expect(early?.state().episodes.map((e) => e.id)).toEqual(['f_lost']);
    await render(fakeServices({ user: user ? fakeUser(user) : null, wipe }));
    await settle();
    expect(host.querySelector('[data-testid="flood-overlay"]')).not.toBeNull();
    expect(host.querySelector('[data-testid="alarm-active-banner"]')).not.toBeNull();
    expect(runningFloodWatch()).toBe(early);

    await act(async () => signInKnown());
    await settle();
    if (kept) {
      // The same watch goes on (the alarm is not started a second time).
      await vi.waitFor(() => expect(host.querySelector('nav.tabbar')).not.toBeNull());
      expect(runningFloodWatch()).toBe(early);
      expect(host.querySelector('[data-testid="flood-overlay"]')).not.toBeNull();
    } else {
      await vi.waitFor(() => expect(runningFloodWatch()).toBeNull());
      expect(host.querySelector('[data-testid="flood-overlay"]')).toBeNull();
    }
  });
});

describe('a social-only member', () => {
  it('is held to the open views and offered a vessel from the menu', async () => {
    storage.setItem(DATA_OWNER_KEY, 'u1');
    storage.setItem('lt_social_member', '1');
    await render(fakeServices({ user: fakeUser('u1'), href: 'https://app.example/?view=settings' }));
    await settle();
    await until(() => text().includes('A home marina belongs to a vessel'));
    expect([...host.querySelectorAll('nav.tabbar button')].map((b) => b.textContent)).toEqual(['🧭Community', '🗺️Trips']);
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'account'));
    await until(() => text().includes('Contact details'));
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'alerts'));
    await until(() => text().includes('A home marina belongs to a vessel'));
    // The social hub draws the vessel menu too; its "Add a vessel" leaves the state.
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.exitSocialMember));
    expect(storage.getItem('lt_social_member')).toBeNull();
    expect(text()).toContain('Loading your boats…');
  });
});
