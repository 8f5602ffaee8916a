// @vitest-environment jsdom
// The Hub Service screen and its Settings card: the service commands answered by the
// shell's stand-in (FakeShellIpc, which also carries lan_http_request to a fake hub on
// 127.0.0.1), the hub link's real calls, and the screen's timers on a manual clock.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { startFakeHub, type FakeHub, type FakeHubOptions } from '../../tests/fakes/hub/index';
import { WINDOW_EVENTS, announceSettingsUpdated, onWindowEvent } from '../core/base/windowEvents';
import { saveVehiclesMap } from '../core/store/VehicleManager';
import { FakeShellIpc } from '../shell/testing/fakeShellIpc';
import { hubBootstrap, type StaleVesselResult } from './hubApi';
import { messageOf } from '../core/base/guards';
import { takePendingDeviceLink } from './deviceDeepLink';
import { setHubPort } from './hubKeyStore';
import { HubServiceCard } from './HubServiceCard';
import { ADD_DEVICE_LIMITED, CHECKING, HubServiceScreen, type HubServiceDeps } from './HubServiceScreen';
import type { HubServiceStatus } from './hubService';
import { hubTestPage, type HubTestPage } from './testing/hubTestKit';
import { button as findButton, cleanup, mountRoot, text, until } from '../core/base/testing/dom';

const VID = 'v_tern00001';
const KEY = 'k-member-1';
const LINUX_DETAIL = 'This computer does not run the hub’s background service.';
const linux: HubServiceStatus = {
  supported: false,
  installed: false,
  running: false,
  auto_start: false,
  auto_start_note: '',
  auto_start_off_blocked: '',
  start_blocked: '',
  detail: LINUX_DETAIL,
};
const NOTE = 'Off also stops the hub. macOS will not keep a disabled service loaded, so it stays stopped — and cannot be started — until you switch this back on.';
const OFF_BLOCKED = 'Stop the hub first, with the button above. On macOS switching this off also stops it, and a running hub must not be stopped by a settings change.';
const SWITCH_ON_FIRST = 'Switch on “Start the hub with this computer” first — macOS will not load a disabled service, so starting it is not possible while that is off.';
const mac = (fields: Partial<HubServiceStatus>): HubServiceStatus => ({
  ...linux,
  supported: true,
  auto_start_note: NOTE,
  detail: '',
  ...fields,
});

let page: HubTestPage;
let ipc: FakeShellIpc;
let hub: FakeHub | null;
let host: HTMLElement;
let root: Root;
// Beside the screen's own deps, the ones a test gives (none = the hub link's real calls).
const noDeps: Partial<HubServiceDeps> = { beforeNativeCall: async () => {} };

/** The shell stand-in carries lan_http_request to whatever listens on loopback. */
function shellWithLan(): FakeShellIpc {
  return new FakeShellIpc().handle('lan_http_request', async (a) => {
    let res: Response;
    try {
      res = await fetch(String(a.url), {
        method: String(a.method ?? 'GET'),
        headers: (a.headers as Record<string, string> | null) ?? undefined,
        body: (a.body as string | null) ?? undefined,
      });
    } catch {
      throw `Failed to connect to ${new URL(String(a.url)).host}: Connection refused`;
    }
    return { status: res.status, body: await res.text(), headers: Object.fromEntries(res.headers) };
  });
}

async function startHub(opts: FakeHubOptions = {}): Promise<FakeHub> {
  hub = await startFakeHub({ memberKeys: [KEY], ...opts });
  setHubPort(hub.port);
  return hub;
}

beforeEach(() => {
  page = hubTestPage();
  page.storage.setItem('lt_active_vehicle_id', VID);
  saveVehiclesMap({ [VID]: { id: VID, config: {} } } as never);
  page.storage.setItem('lt_vessel_name', 'Tern');
  page.storage.setItem('lt_my_role', 'coowner');
  page.storage.setItem(`lt_hub_key_${VID}`, KEY);
  ipc = shellWithLan();
  window.__QB_IPC__ = ipc;
  hub = null;
  ({ host, root } = mountRoot());
});
afterEach(async () => {
  cleanup();
  delete window.__QB_IPC__;
  await hub?.close();
  page.done();
});

const button = (label: string) => findButton(label, { match: 'trimmed' });
const click = (label: string) =>
  act(async () => {
    const b = button(label);
    if (!b) throw new Error(`no button ${label} in: ${text()}`);
    b.click();
  });
const checkbox = () => host.querySelector('input[type="checkbox"]') as HTMLInputElement;
const message = () => host.querySelector('.hub-service-message') as HTMLElement | null;

/** Waits, in real time, for what the fake hub's answers bring to the screen. */
const shows = (fragment: string) => until(() => text().includes(fragment), fragment);

async function mount(deps: Partial<HubServiceDeps> = noDeps, onBack = () => {}) {
  await act(async () => root.render(<HubServiceScreen onBack={onBack} deps={deps} />));
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('HubServiceScreen', () => {
  it('says it is checking until a ping and a service status exist', async () => {
    await startHub();
    const status = deferred<HubServiceStatus>();
    ipc.handle('hub_service_status', () => status.promise);
    await mount();
    expect(text()).toContain('Tern — the always-on computer that carries it');
    await until(() => hub!.requestsTo('/api/hub/status').length > 0, 'the probe');
    expect(text()).toContain(CHECKING);
    await act(async () => status.resolve(linux));
    await shows('Step 1');
    expect(text()).not.toContain(CHECKING);
  });

  it('on Linux: step 1 shows the native detail, and a hub running here can still be signed', async () => {
    const h = await startHub();
    ipc.handle('hub_service_status', () => linux);
    const bootstrap = vi.fn(async (name: string) => {
      h.state.registered = true;
      h.state.vid = VID;
      h.state.name = name;
      return { ok: true, hubId: h.state.hubId };
    });
    await mount({ ...noDeps, bootstrapHub: bootstrap });
    await shows('▶ Step 2 — Sign this hub to Tern');
    expect(text()).toContain('— Step 1 — Install the background service');
    expect(text()).toContain(LINUX_DETAIL);
    expect(button('Install the background service')).toBeUndefined();
    expect((host.querySelector('[data-step="1"]') as HTMLElement).style.opacity).not.toBe('');
    expect(text()).toContain('The hub is running but not signed to a vessel yet.');
    expect((host.querySelector('#hub-service-name') as HTMLInputElement).value).toBe('Hub — this computer');

    await click('Sign this hub to the vessel');
    expect(bootstrap).toHaveBeenCalledWith('Hub — this computer');
    await shows('✅ Step 2');
    expect(message()!.textContent).toBe('Hub signed — it now appears under Systems → Connectivity.');
    expect(message()!.style.color).toBe('var(--accent-cyan)');
    expect(text()).toContain('Hub — this computer is signed to this vehicle and running here (hub_fake000001)');
    expect(text()).toContain('Reports every 60s · v2.4.0 on linux · knows 1 member');
    // The reachable hub's record was reconciled into the vessel's devices.
    expect(JSON.parse(page.storage.getItem('lt_devices') ?? '[]')).toMatchObject([{ id: 'hub_fake000001', hubRole: true }]);

    // The configuration button leaves the hub's row as the link and opens Settings → Devices.
    const views: unknown[] = [];
    const off = onWindowEvent(WINDOW_EVENTS.navigateView, (d) => views.push(d));
    await click('Open this hub’s configuration →');
    off();
    expect(views).toEqual(['devices']);
    expect(takePendingDeviceLink()).toBe('hub_fake000001');
  });

  it('without add_device, signing, re-issuing and removing are disabled and it says why', async () => {
    page.storage.setItem('lt_my_role', 'monitor');
    await startHub();
    ipc.handle('hub_service_status', () => linux);
    await mount();
    await shows('▶ Step 2');
    expect(text()).toContain(ADD_DEVICE_LIMITED);
    expect(button('Sign this hub to the vessel')!.disabled).toBe(true);

    hub!.state.registered = true;
    hub!.state.vid = VID;
    await act(async () => page.clock.advance(5000));
    await shows('✅ Step 2');
    expect(button('Re-issue its credential')!.disabled).toBe(true);
    expect(button('Remove this hub')!.disabled).toBe(true);
    expect(button('Open this hub’s configuration →')!.disabled).toBe(false);
  });

  it('with no hub answering, step 2 is locked and says where it looked', async () => {
    ipc.handle('hub_service_status', () => mac({ installed: false, start_blocked: 'Install the background service first.' }));
    setHubPort(1);
    await mount();
    await shows('🔒 Step 2');
    expect(text()).toContain('Start the hub first — a hub is signed to its vessel from the machine it runs on, through the hub itself.');
    expect(text()).toContain('Looked at http://127.0.0.1:1 — No hub is answering on this computer.');
    expect(text()).toContain('▶ Step 1 — Install the background service');
    expect(button('Install the background service')).toBeDefined();
  });

  it.each([
    {
      what: 'a removed hub whose set-up window has passed: no offer to sign, and how to open a window',
      opts: { adoptable: false },
      want: 'This hub is unclaimed, but its 15-minute setup window has passed. Restart the hub service on this computer to open a new one.',
    },
    {
      what: 'a hub whose configuration is damaged: no offer to sign, and why',
      opts: { adoptable: false, configDamaged: true },
      want: 'This hub’s configuration file is damaged.',
    },
  ])('step 2 for $what', async ({ opts, want }) => {
    await startHub(opts);
    ipc.handle('hub_service_status', () => linux);
    await mount();
    await shows('▶ Step 2 — Sign this hub to Tern');
    expect(text()).toContain(want);
    expect(text()).not.toContain('The hub is running but not signed to a vessel yet.');
    expect(button('Sign this hub to the vessel')).toBeUndefined();
  });

  it('a set-up window that passes before the press: the hub’s refusal, then how to open a new window', async () => {
    const h = await startHub();
    ipc.handle('hub_service_status', () => linux);
    // The set-up call itself goes to the hub; only the cloud's credential is left out.
    const bootstrap = async (name: string) => {
      try {
        await hubBootstrap({ vid: VID, name, token: 'dt-1', heartbeatSecs: 60 });
        return { ok: true, hubId: h.state.hubId };
      } catch (e) {
        return { ok: false, error: messageOf(e) };
      }
    };
    await mount({ ...noDeps, bootstrapHub: bootstrap });
    await shows('The hub is running but not signed to a vessel yet.');
    h.state.adoptable = false;
    await click('Sign this hub to the vessel');
    await until(() => message() !== null, 'the refusal');
    expect(message()!.textContent).toMatch(/set-up window has closed.* Restart the hub service on this computer to open a new one\.$/);
    expect(message()!.style.color).toBe('var(--accent-red)');
    await shows('its 15-minute setup window has passed');
    expect(button('Sign this hub to the vessel')).toBeUndefined();
  });

  it('with no hub here, the vessel’s hub answering elsewhere is named apart from this computer', async () => {
    ipc.handle('hub_service_status', () => linux);
    setHubPort(1);
    const probe = async () => ({ reachable: true as const, status: { hubId: 'hub_saloon01', name: 'Saloon hub', vid: VID }, door: 'relay' as const });
    await mount({ ...noDeps, probeHub: probe });
    await shows('🔒 Step 2');
    expect(text()).toContain('Looked at http://127.0.0.1:1 — No hub is answering on this computer.');
    expect(text()).toContain('The vessel’s hub, Saloon hub (hub_saloon01), answers through the cloud.');
    await click('Configuration');
    expect(button('Open this hub’s configuration →')!.disabled).toBe(false);
  });

  it('Configuration: "Start it" waits for auto-start, whose switch is one native call', async () => {
    await startHub();
    let record = mac({ installed: true, auto_start: false, start_blocked: SWITCH_ON_FIRST, detail: 'Installed, but the hub is not answering right now.' });
    ipc.handle('hub_service_status', () => record);
    ipc.handle('hub_service_set_auto_start', (a) => {
      record = mac({ installed: true, auto_start: a.enabled === true });
      return 'The hub will start with this computer.';
    });
    await mount();
    await shows('Step 1');
    await click('Configuration');
    expect(text()).toContain('🟡 Installed, not running');
    expect(button('Start it')!.disabled).toBe(true);
    expect(text()).toContain(SWITCH_ON_FIRST);
    expect(text()).toContain(NOTE);
    expect(checkbox().checked).toBe(false);
    expect(checkbox().disabled).toBe(false);

    await act(async () => checkbox().click());
    await until(() => message() !== null, 'the answer');
    expect(ipc.callsOf('hub_service_set_auto_start').map((c) => c.args)).toEqual([{ enabled: true }]);
    expect(message()!.textContent).toBe('The hub will start with this computer.');
    await until(() => checkbox().checked, 'the refreshed record');
    expect(button('Start it')!.disabled).toBe(false);
  });

  it('Configuration: a running hub cannot be switched off here, and a refused stop is shown in red', async () => {
    await startHub();
    ipc.handle('hub_service_status', () => mac({ installed: true, running: true, auto_start: true, auto_start_off_blocked: OFF_BLOCKED }));
    ipc.handle('hub_service_stop', () => {
      throw 'Could not stop the hub service: execution error: User canceled. (-128)';
    });
    await mount();
    await shows('Step 1');
    await click('Configuration');
    expect(text()).toContain('🟢 Running');
    expect(checkbox().checked).toBe(true);
    expect(checkbox().disabled).toBe(true);
    expect(text()).toContain(`🔒 ${OFF_BLOCKED}`);
    await click('Stop it');
    await until(() => message() !== null, 'the failure');
    expect(message()!.textContent).toBe('Could not stop the hub service: execution error: User canceled. (-128)');
    expect(message()!.style.color).toBe('var(--accent-red)');
  });

  it('refreshes every 5 s, never while an action runs, and at once after it', async () => {
    await startHub();
    ipc.handle('hub_service_status', () => mac({ installed: false, start_blocked: 'Install the background service first.' }));
    const install = deferred<string>();
    ipc.handle('hub_service_install', () => install.promise);
    await mount();
    await shows('Install the background service');
    const statusCalls = () => ipc.callsOf('hub_service_status').length;
    const pings = () => hub!.requestsTo('/api/hub/ping').length;
    expect([statusCalls(), pings()]).toEqual([1, 1]);
    await act(async () => page.clock.advance(5000));
    await until(() => pings() === 2, 'the second ping');
    expect(statusCalls()).toBe(2);

    await click('Install the background service');
    // Busy: every action button is disabled, and 15 s pass without a refresh.
    expect(button('Install the background service')!.disabled).toBe(true);
    await act(async () => page.clock.advance(15_000));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect([statusCalls(), pings()]).toEqual([2, 2]);

    await act(async () => install.resolve('The hub installer is open — finish it there, then come back; this page updates itself.'));
    await until(() => statusCalls() === 3 && pings() === 3, 'the refresh after the action');
    expect(message()!.textContent).toBe('The hub installer is open — finish it there, then come back; this page updates itself.');
  });

  it.each<[string, StaleVesselResult | 'real']>([
    ['the real unpair through the fake hub', 'real'],
    ['no LAN', { ok: false, reason: 'no-lan' }],
    ['no key', { ok: false, reason: 'no-key' }],
    ['refused with a detail', { ok: false, reason: 'refused', detail: 'This key is not a co-owner’s.' }],
    ['unreachable', { ok: false, reason: 'unreachable' }],
  ])('a signed hub whose details cannot be read offers to unpair a deleted vessel: %s', async (_name, result) => {
    const h = await startHub({ vid: 'v_gone00001', memberKeys: ['k-gone'] });
    // No key for this vessel: the status cannot be read, but the ping says it is signed.
    page.storage.removeItem(`lt_hub_key_${VID}`);
    page.storage.setItem('lt_hub_key_v_gone00001', 'k-gone');
    ipc.handle('hub_service_status', () => linux);
    const deps: Partial<HubServiceDeps> = result === 'real' ? noDeps : { ...noDeps, hubForgetStaleVessel: async () => result };
    await mount(deps);
    await shows('✅ Step 2');
    expect(text()).toContain('This hub is signed to the vessel — it said so itself.');
    expect(text()).toContain('Asked http://127.0.0.1:');
    expect(text()).toContain('This device still holds hub access for a vessel that is no longer on this account (v_gone00001).');
    await click('Unpair this hub from the deleted vessel');
    await until(() => message() !== null, 'the outcome');
    const want =
      result === 'real'
        ? 'The hub has forgotten v_gone00001 and can be signed to a vessel again.'
        : result.ok
          ? ''
          : {
              'no-lan': 'This build cannot reach the hub on the vessel’s network, and the cloud route is gone with the vessel. Use the desktop app on the hub’s own network.',
              'no-key': 'This device no longer holds hub access for a deleted vessel, so there is nothing left here to unpair with.',
              refused: 'This key is not a co-owner’s.',
              unreachable: `No hub answered at http://127.0.0.1:${h.port}. Check the address on the Configuration tab and that the hub is running.`,
            }[result.reason];
    expect(message()!.textContent).toBe(want);
    if (result === 'real') {
      expect(h.requestsTo('/api/hub/clear').map((r) => r.key)).toEqual(['k-gone']);
      expect(page.storage.getItem('lt_hub_key_v_gone00001')).toBeNull();
    }
  });

  it('Recent activity: newest first, at most 200 lines, in a 320 px block; a failure in red', async () => {
    const h = await startHub({ vid: VID });
    const lines = Array.from({ length: 250 }, (_, i) => `entry ${i + 1}`);
    let fail = false;
    h.route('GET', '/api/hub/logs', () =>
      fail ? { status: 500, json: { error: 'The log could not be read.' } } : { status: 200, json: { path: '/var/log/mgtl-hub.log', lines: lines.join('\r\n\n') } },
    );
    ipc.handle('hub_service_status', () => linux);
    await mount();
    await shows('✅ Step 2');
    await click('Configuration');
    await click('Show recent activity');
    await shows('Newest first · on the hub at /var/log/mgtl-hub.log');
    const pre = host.querySelector('pre') as HTMLElement;
    const shown = pre.textContent!.split('\n');
    expect(shown).toHaveLength(200);
    expect([shown[0], shown[199]]).toEqual(['entry 250', 'entry 51']);
    expect(pre.style.maxHeight).toBe('320px');

    fail = true;
    await click('Refresh');
    await until(() => host.querySelector('pre') === null, 'the failure');
    expect((host.querySelector('.hub-activity [role="alert"]') as HTMLElement).style.color).toBe('var(--accent-red)');
  });

  it('Use this address: the host and the port (8722 when not a number), then a fresh look', async () => {
    await startHub();
    ipc.handle('hub_service_status', () => linux);
    await mount();
    await shows('Step 1');
    await click('Configuration');
    const field = (id: string, value: string) => {
      const input = host.querySelector(id) as HTMLInputElement;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      act(() => {
        setter.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    };
    field('#hub-service-host', ' 10.0.0.9 ');
    field('#hub-service-port', 'eighty');
    await click('Use this address');
    expect(message()!.textContent).toBe('Looking for a hub at the new address…');
    expect(page.storage.getItem('lt_hub_host')).toBe('10.0.0.9');
    expect(page.storage.getItem('lt_hub_port')).toBe('8722');
  });

  it('in a browser, the service is not supported: "The background service needs the desktop app."', async () => {
    delete window.__QB_IPC__;
    page.env({ canDialLan: () => false });
    const back = vi.fn();
    await mount(noDeps, back);
    await shows('— Step 1');
    expect(text()).toContain('The background service needs the desktop app.');
    expect(text()).toContain('🔒 Step 2');
    await click('Configuration');
    expect(text()).toContain('The background service needs the desktop app.');
    expect(text()).toContain('Available once a hub is signed to this vessel.');
    await click('← Back');
    expect(back).toHaveBeenCalledTimes(1);
  });
});

describe('HubServiceCard', () => {
  it('reads the signed state at mount, every 30 s while visible and on settings_updated', async () => {
    const h = await startHub();
    const visibility = { visible: true, listeners: new Set<() => void>() };
    const poll = {
      clock: page.clock,
      isVisible: () => visibility.visible,
      onVisibilityChange: (fn: () => void) => {
        visibility.listeners.add(fn);
        return () => visibility.listeners.delete(fn);
      },
    };
    await act(async () => root.render(<HubServiceCard deps={{ poll }} />));
    await shows('Start / Manage Hub Service');
    const pings = () => h.requestsTo('/api/hub/ping').length;
    await until(() => pings() === 1);

    h.state.registered = true;
    await act(async () => page.clock.advance(30_000));
    await shows('Stop / Manage Hub Service');
    expect(pings()).toBe(2);

    visibility.visible = false;
    await act(async () => page.clock.advance(90_000));
    expect(pings()).toBe(2);

    h.state.registered = false;
    await act(async () => announceSettingsUpdated());
    await shows('Start / Manage Hub Service');
    expect(pings()).toBe(3);

    const views: unknown[] = [];
    const off = onWindowEvent(WINDOW_EVENTS.navigateView, (d) => views.push(d));
    await click('Start / Manage Hub Service');
    off();
    expect(views).toEqual(['hub']);
  });
});
