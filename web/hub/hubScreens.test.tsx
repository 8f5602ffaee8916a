// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { DeviceRecord } from '../core/store/VehicleManager';
import { AddHubDialog, type AddHubDeps } from './AddHubDialog';
import type { HubProbe } from './hubApi';
import type { HubCandidate } from './hubDiscovery';
import { HubHttpError } from './hubErrors';
import { HubSettingsPanel, type HubPanelDeps } from './HubSettingsPanel';
import { flush, hubTestPage, type HubTestPage } from './testing/hubTestKit';
import { button as findButton, cleanup, click as clickOn, mountRoot, remount, text, typeNow as type } from '../core/base/testing/dom';

let page: HubTestPage;
let host: HTMLElement;
let root: Root;
beforeEach(() => {
  page = hubTestPage();
  // Connected to the document: a form that is not does not submit.
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  page.done();
});

const settle = () => act(async () => flush());
const button = (label: string) => findButton(label, { match: 'includes' })!;
const click = (label: string) => clickOn(button(label), label);

const candidate = (host: string, flags: Partial<HubCandidate> = {}): HubCandidate => ({
  host,
  port: 8722,
  version: '2.4.0',
  registered: false,
  adoptable: false,
  configDamaged: false,
  ...flags,
});

describe('AddHubDialog', () => {
  it('scans, offers only hubs ready to add, names one and signs it to the vessel', async () => {
    const bootstrap = vi.fn<AddHubDeps['bootstrapHub']>(async () => ({ ok: true, hubId: 'hub_1' }));
    const setHubHost = vi.fn();
    const deps: Partial<AddHubDeps> = {
      canDialLan: () => true,
      scanHubs: async () => [candidate('10.0.0.7', { adoptable: true }), candidate('127.0.0.1', { registered: true })],
      bootstrapHub: bootstrap,
      setHubHost,
    };
    await act(async () => root.render(<AddHubDialog onClose={() => {}} deps={deps} />));
    await settle();
    expect(text()).toContain('Ready to add · hub 2.4.0');
    expect(text()).toContain('This computerAlready set up · hub 2.4.0This hub is already signed to a vessel.');
    expect((host.querySelector('[data-host="127.0.0.1"]') as HTMLButtonElement).disabled).toBe(true);

    await act(async () => (host.querySelector('[data-host="10.0.0.7"]') as HTMLButtonElement).click());
    expect(text()).toContain('Signing the hub at 10.0.0.7 to this vessel.');
    expect((host.querySelector('#add-hub-name') as HTMLInputElement).value).toBe('Hub — 10.0.0.7');
    await click('Add this hub');
    await settle();
    expect(bootstrap).toHaveBeenCalledWith('Hub — 10.0.0.7', '10.0.0.7');
    expect(setHubHost).toHaveBeenCalledWith('10.0.0.7');
    expect(text()).toContain('Hub — 10.0.0.7 is set up and signed to this vehicle.');
  });

  it('a hub on this computer is enrolled without a host and keeps the stored host; failures are shown', async () => {
    const bootstrap = vi.fn<AddHubDeps['bootstrapHub']>(async () => ({ ok: false, error: '' }));
    const setHubHost = vi.fn();
    await act(async () =>
      root.render(
        <AddHubDialog
          onClose={() => {}}
          deps={{ canDialLan: () => true, scanHubs: async () => [candidate('127.0.0.1', { adoptable: true })], bootstrapHub: bootstrap, setHubHost }}
        />,
      ),
    );
    await settle();
    await act(async () => (host.querySelector('[data-host="127.0.0.1"]') as HTMLButtonElement).click());
    expect((host.querySelector('#add-hub-name') as HTMLInputElement).value).toBe('Hub — this computer');
    await click('Add this hub');
    await settle();
    expect(bootstrap).toHaveBeenCalledWith('Hub — this computer', undefined);
    expect(text()).toContain('The hub could not be set up.');
    expect(setHubHost).not.toHaveBeenCalled();
  });

  it('without LAN access shows the address form disabled, with the sentence', async () => {
    const scan = vi.fn(async () => []);
    await act(async () => root.render(<AddHubDialog onClose={() => {}} deps={{ canDialLan: () => false, scanHubs: scan }} />));
    expect(text()).toContain('This build cannot reach devices on your network, so it cannot scan for a hub or set one up. Use the desktop or mobile app.');
    expect((host.querySelector('#add-hub-address') as HTMLInputElement).disabled).toBe(true);
    expect(scan).not.toHaveBeenCalled();
  });

  it('a typed address that nothing answers on says so; one that cannot be adopted is listed', async () => {
    const answers: (HubCandidate | null)[] = [null, candidate('10.0.0.9', { configDamaged: true })];
    await act(async () =>
      root.render(<AddHubDialog onClose={() => {}} deps={{ canDialLan: () => true, scanHubs: async () => [], pingHubAt: async () => answers.shift() ?? null }} />),
    );
    await settle();
    expect(text()).toContain('No hub answered on this computer or on your network.');
    await click('Enter an address');
    type('#add-hub-address', ' 10.0.0.9 ');
    await click('Find this hub');
    await settle();
    expect(text()).toContain('Nothing answered as a hub at 10.0.0.9. Check the address, and that the hub service is running there.');
    await click('Find this hub');
    await settle();
    expect(text()).toContain('Needs repair · hub 2.4.0');
  });
});

describe('HubSettingsPanel', () => {
  const device: DeviceRecord = { id: 'hub_1', name: 'Nav station', type: 'network_device', role: 'Hub', hubRole: true };
  const answering: HubProbe = {
    reachable: true,
    status: { version: '2.4.0', platform: 'linux', heartbeatSecs: 300, enabled: false, updateAvailable: '2.5.0', capabilities: ['web_ui_toggle'], httpPort: 8080 },
  };

  function panel(deps: Partial<HubPanelDeps>) {
    const all: Partial<HubPanelDeps> = {
      clock: page.clock,
      isVisible: () => true,
      hubServed: () => false,
      mayChangeHubSettings: () => true,
      renameRecord: () => {},
      ...deps,
    };
    return act(async () =>
      root.render(
        <HubSettingsPanel
          device={device}
          heartbeatStatus={(doc) => ({ headline: doc ? '✅ Online — reporting to the cloud' : '⚠️ Not connected', age: doc ? '3 min' : null })}
          SupportAccessList={({ hubId }) => <p>support activity of {hubId}</p>}
          deps={all}
        />,
      ),
    );
  }

  it('shows what the answering hub says and changes its heartbeat', async () => {
    const configure = vi.fn(async () => ({ ok: true }));
    await panel({ probeHub: async () => answering, hubConfigure: configure });
    await settle();
    expect(text()).toContain('🟢 Answering · v2.4.0 on linux · reports every 300s (reporting paused)');
    expect(text()).toContain('⬆ Update available: v2.5.0 — use “Update hub” below.');
    expect(text()).toContain("The hub serves a copy of the Quaybright web app on the boat's network (port 8080).");
    expect(button('Install v2.5.0').disabled).toBe(false);
    const select = host.querySelector('#hub-heartbeat') as HTMLSelectElement;
    expect(select.value).toBe('300');
    await act(async () => {
      select.value = '900';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await settle();
    expect(configure).toHaveBeenCalledWith({ heartbeatSecs: 900 });
    expect(text()).toContain('Heartbeat interval saved.');
    act(() => page.clock.advance(2500));
    expect(text()).not.toContain('Heartbeat interval saved.');
  });

  it('before and without an answer: checking, then the failure; settings that live on the hub are disabled', async () => {
    let answer: (p: HubProbe) => void = () => {};
    await panel({ probeHub: () => new Promise((r) => (answer = r)) });
    expect(text()).toContain('Checking…');
    // No heartbeat has reached the cloud: the headline says so; the support activity is the hub's own.
    expect(text()).toContain('⚠️ Not connected');
    expect(text()).toContain('support activity of hub_1');
    await act(async () => answer({ reachable: false, error: 'No hub is connected for this vessel right now.', failure: null }));
    expect(text()).toContain('⚪ Not answering right now — No hub is connected for this vessel right now.');
    expect((host.querySelector('#hub-heartbeat') as HTMLSelectElement).disabled).toBe(true);
    expect(button('Install the newest version').disabled).toBe(true);
    expect(text()).toContain('Available once the hub is answering — this setting lives on the hub itself.');
  });

  it('asks again every 15 s while visible', async () => {
    const probe = vi.fn(async () => answering);
    await panel({ probeHub: probe });
    expect(probe).toHaveBeenCalledTimes(1);
    await act(async () => page.clock.advance(15_000));
    expect(probe).toHaveBeenCalledTimes(2);
  });

  it('without the role capability the controls are disabled and the limit is said', async () => {
    await panel({ probeHub: async () => answering, mayChangeHubSettings: () => false });
    await settle();
    expect(text()).toContain('Changing hub or router settings is limited to the owner and co-owners.');
    expect((host.querySelector('#hub-name') as HTMLInputElement).disabled).toBe(true);
    expect(button('Install v2.5.0').disabled).toBe(true);
  });

  it('rotates the member’s key after confirmation, and offers the online app in a hub-served page', async () => {
    const rotate = vi.fn(async () => ({ pushed: true }));
    await panel({ probeHub: async () => answering, rotateMyHubKey: rotate });
    await settle();
    await click('Rotate my hub key');
    expect(text()).toContain('Your current key stops working on the hub. Other members’ keys are not affected.');
    await click('Rotate key');
    await settle();
    expect(rotate).toHaveBeenCalledTimes(1);
    expect(text()).toContain('New hub key issued. The old key stops working on the hub within a few minutes.');

    root = remount();
    await panel({ probeHub: async () => answering, hubServed: () => true });
    expect(text()).toContain('Rotate your key from the online app at app.quorbit.com.');
    expect(button('Rotate my hub key')).toBeUndefined();
  });

  it('an update refused with 404 says the hub is too old to update itself', async () => {
    await panel({ probeHub: async () => answering, hubSelfUpdate: async () => Promise.reject(new HubHttpError(404, 'Not found', 'lan')) });
    await settle();
    await click('Install v2.5.0');
    expect(text()).toContain('The hub downloads v2.5.0, verifies it, installs it and restarts — about a minute offline.');
    await click('Install and restart');
    await settle();
    expect(text()).toContain(
      'This hub is running a version too old to update itself remotely — update it from the app on its own computer (Hub Service).',
    );
  });

  it('saves the name on the hub and in the record', async () => {
    const configure = vi.fn(async () => ({ ok: true }));
    const rename = vi.fn();
    await panel({ probeHub: async () => answering, hubConfigure: configure, renameRecord: rename });
    await settle();
    type('#hub-name', ' Aft cabin ');
    await act(async () => (host.querySelector('form') as HTMLFormElement).requestSubmit());
    await settle();
    expect(configure).toHaveBeenCalledWith({ name: 'Aft cabin' });
    expect(rename).toHaveBeenCalledWith('hub_1', 'Aft cabin');
    expect(text()).toContain('Name saved.');
  });
});
