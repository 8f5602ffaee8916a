// @vitest-environment jsdom
// The Settings screen and the deletion cards rendered over memory storage.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { AccountDeletionCard } from '../account/AccountDeletionCard';
import { setPendingDeviceLink } from '../../hub';
import { setDevicesEnvironment } from '../../devices';
import { SettingsScreen, type SettingsCloud } from './SettingsScreen';
import type { SettingsUpdatesState } from './SoftwareUpdatesPanel';
import { button, cleanup, mountRoot, type } from '../../core/base/testing/dom';

let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;

beforeEach(() => {
  ({ host, root } = mountRoot());
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_vehicles', JSON.stringify({ v1: { id: 'v1', config: { lt_vessel_name: 'Osprey' } }, v2: { id: 'v2', config: { lt_vessel_name: 'Tern' } } }));
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem('lt_vessel_name', 'Osprey');
  // Nothing the screen draws may reach a network from here.
  vi.stubGlobal('fetch', async (url: unknown) => {
    throw new Error(`no network in this test: ${String(url)}`);
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  cleanup();
  setWebStorage(null);
});

const cloud: SettingsCloud = { userDoc: {}, vessels: [], activeDoc: null, listLoaded: true, updateUserConfig: async () => undefined };
// No release feed is asked: the screen's updates state is a still one.
const stillUpdates = (): SettingsUpdatesState => ({
  appVersion: '1.0.119',
  latestVersion: null,
  hasUpdate: false,
  updater: { status: 'unsupported', version: null, error: null, progress: null, checkForUpdate: async () => {}, installUpdate: async () => {} } as never,
});
const select = (sel: string) => host.querySelector(sel) as HTMLSelectElement;

const choose = type;

describe('the Settings screen', () => {
  it('its own settings_updated does not re-read storage; another writer’s does and follows a new active vessel', async () => {
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} useUpdates={stillUpdates} />));
    let seen = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => seen++);
    await act(async () => button('Edit')!.click());
    // Written behind the screen's back: its own event must not pick this up.
    storage.setItem('lt_unit', 'metric');
    await choose(host.querySelector('input[aria-label="Vessel Nickname"]') as HTMLInputElement, 'Osprey II');
    expect(seen).toBe(1);
    expect(storage.getItem('lt_vessel_name')).toBe('Osprey II');
    // The screen wrote its own copy back, so the unit it never re-read is imperial again.
    expect(storage.getItem('lt_unit')).toBe('imperial');

    storage.setItem('lt_active_vehicle_id', 'v2');
    storage.setItem('lt_vessel_name', 'Tern');
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
    expect((host.querySelector('input[aria-label="Vessel Nickname"]') as HTMLInputElement).value).toBe('Tern');
    expect(select('select[aria-label="Vessel"]').value).toBe('v2');
    stop();
  });

  it('AGM at 24 V, then "Low Voltage" typed as 24.06: stored 24.1 and the type reads "Custom (manual)"', async () => {
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
    await act(async () => button('Advanced Options')!.click());
    await choose(select('#batt-system'), '24');
    await choose(select('#batt-type'), 'agm');
    expect(storage.getItem('lt_batt_crit_v')).toBe('23.6');
    expect(storage.getItem('lt_batt_over_v')).toBe('29.4');
    await choose(host.querySelector('#batt-battLowVoltage') as HTMLInputElement, '24.06');
    expect(storage.getItem('lt_batt_low_v')).toBe('24.1');
    expect(select('#batt-type').selectedOptions[0].textContent).toBe('Custom (manual)');
  });

  it.each([
    ['#batt-battLowVoltage', 'lt_batt_low_v', '12.4', 'Low Voltage', '12.4'],
    ['#shore-shoreLowV', 'lt_shore_low_v', '110', 'Low Voltage', '110'],
  ])('%s cleared keeps the stored volts, says so when left empty, and stores the next number typed', async (sel, key, stored, label) => {
    storage.setItem(key, stored);
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
    await act(async () => button('Advanced Options')!.click());
    const field = host.querySelector(sel) as HTMLInputElement;
    await choose(field, '');
    expect(storage.getItem(key)).toBe(stored);
    expect(field.value).toBe('');
    await act(async () => field.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(host.textContent).toContain(`That field was left without a number, so ${label} stays at ${stored} V.`);
    expect(field.value).toBe(stored);
    await choose(field, '1e');
    expect(storage.getItem(key)).toBe(stored);
    await choose(field, '13');
    expect(storage.getItem(key)).toBe('13');
    expect(host.textContent).not.toContain('That field was left without a number');
  });

  it('the zone in force is offered and selected even when the platform does not list it', async () => {
    storage.setItem('lt_tz', 'UTC');
    vi.spyOn(Intl, 'supportedValuesOf').mockReturnValue(['Africa/Abidjan', 'Europe/Oslo']);
    try {
      await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} useUpdates={stillUpdates} />));
      const zone = select('#settings-tz');
      expect(zone.value).toBe('UTC');
      expect([...zone.options].map((o) => o.value)).toEqual(['Africa/Abidjan', 'Europe/Oslo', 'UTC']);
      await choose(zone, 'Europe/Oslo');
      expect(storage.getItem('lt_tz')).toBe('Europe/Oslo');
      await choose(zone, 'UTC');
      expect(storage.getItem('lt_tz')).toBe('UTC');
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('saving an unchanged device password sends nothing', async () => {
    storage.setItem('sh_local_password', 'pw-1');
    const change = vi.fn(async () => 'done');
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} changeDevicePassword={change} useUpdates={stillUpdates} />));
    await act(async () => button('Advanced Vessel Settings')!.click());
    const edit = [...host.querySelectorAll('button')].filter((b) => b.textContent === 'Edit')[1];
    await act(async () => edit.click());
    await act(async () => button('Save')!.click());
    expect(host.textContent).not.toContain('Change the device password?');
    expect(change).not.toHaveBeenCalled();
  });

  it('the device password’s eye needs view_secrets and its Edit change_secrets', async () => {
    storage.setItem('lt_my_role', 'admin');
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} useUpdates={stillUpdates} />));
    await act(async () => button('Advanced Vessel Settings')!.click());
    expect(host.querySelector('button[aria-label="Show password"]')).toBeNull();
    expect([...host.querySelectorAll('button')].filter((b) => b.textContent === 'Edit')).toHaveLength(1);
    expect((host.querySelector('input[aria-label="Device Password"]') as HTMLInputElement).type).toBe('password');
  });

  it('Devices hosts the add chooser, and the device list with the hub and router panels', async () => {
    const undo = setDevicesEnvironment({ settings: { localDeviceHttp: () => true, signedIn: () => false } });
    storage.setItem(
      'lt_devices',
      JSON.stringify([
        { id: 'hub_1', type: 'network_device', role: 'Hub', name: 'Nav station', hubRole: true },
        { id: 'mgt_net_1', type: 'network_device', role: 'Connectivity', name: 'Mast', netVendor: 'glinet', netHost: '192.168.8.1' },
      ]),
    );
    try {
      await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
      expect(host.textContent).toContain('🖥️ Run this device as an always-on hub');
      expect(host.textContent).toContain('Nav station');
      expect(host.textContent).toContain('LoRa sensors');
      await act(async () => button('+ Add a device')!.click());
      for (const tile of ['Hub', 'Shelly Sensor', 'LinkTap Valve', 'GPS / Location', 'Router / Connectivity', 'LoRa Sensor']) {
        expect([...host.querySelectorAll('.add-device-tile strong')].map((t) => t.textContent)).toContain(tile);
      }
      await act(async () => ([...host.querySelectorAll('.add-device-tile')].find((t) => t.textContent?.includes('Router / Connectivity')) as HTMLElement).click());
      expect(host.querySelector('[role="dialog"][aria-label="Add Router / Connectivity"]')).not.toBeNull();
      expect(host.textContent).not.toContain('not available yet');
    } finally {
      undo();
    }
  });

  it.each([
    { add: 'chooser', shows: '.add-device-menu' },
    { add: 'gps', shows: '[role="dialog"][aria-label="Add GPS / Location Source"]' },
    { add: 'router', shows: '[role="dialog"][aria-label="Add Router / Connectivity"]' },
  ])('a link to “+ Add a device” for $add opens it', async ({ add, shows }) => {
    const undo = setDevicesEnvironment({ settings: { localDeviceHttp: () => true } });
    try {
      setPendingDeviceLink({ add });
      await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
      expect(host.querySelector(shows)).not.toBeNull();
      expect(button('+ Add a device')!.className).toBe('btn-primary');
    } finally {
      undo();
    }
  });

  it('a standalone Cradlepoint GPS source converts through the router wizard, GPS first', async () => {
    storage.setItem(
      'lt_devices',
      JSON.stringify([{ id: 'mgt_gps_cp1', type: 'gps_source', role: 'GPS', name: 'Cradlepoint GPS', gpsSource: 'cradlepoint', gpsHost: '192.168.0.1', gpsPort: 8080 }]),
    );
    setPendingDeviceLink('mgt_gps_cp1');
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
    await act(async () => button('Convert to a managed router')!.click());
    const wizard = host.querySelector('[role="dialog"][aria-label="Add Router / Connectivity"]');
    expect(wizard?.textContent).toContain('🛰️ A router\'s GPS is set up through the router');
    expect(wizard?.textContent).toContain('How would you like to set it up?');
    // A Cradlepoint is the hub's to sign in to.
    expect(wizard?.textContent).toContain('the hub keeps the router sign-in');
  });

  it('a device link left by another screen opens its row in the device list', async () => {
    storage.setItem('lt_devices', JSON.stringify([{ id: 'hub_1', type: 'network_device', role: 'Hub', name: 'Nav station', hubRole: true }]));
    setPendingDeviceLink('hub_1');
    await act(async () => root.render(<SettingsScreen user={null} cloud={cloud} tab="devices" useUpdates={stillUpdates} />));
    expect(host.querySelector('.device-settings')?.textContent).toContain('🖥️ Hub');
  });
});

describe('the account deletion card', () => {
  it('"delete" in lower case keeps "Permanently delete" disabled', async () => {
    const steps = {
      hasApple: false,
      appleSupported: undefined,
      appleSignIn: async () => null,
      revokeApple: async () => undefined,
      deleteAccountData: vi.fn(async () => undefined),
      deleteIdentityUser: async () => undefined,
      clearStorage: () => undefined,
      signOut: async () => undefined,
      reload: () => undefined,
    };
    await act(async () =>
      root.render(<AccountDeletionCard user={{ uid: 'u', providerData: [] }} hubCopyText={null} steps={steps} listVessels={async () => []} />),
    );
    await act(async () => button('Delete account')!.click());
    const input = host.querySelector('input[placeholder="DELETE"]') as HTMLInputElement;
    await choose(input, 'delete');
    expect(button('Permanently delete')!.disabled).toBe(true);
    await choose(input, 'DELETE');
    expect(button('Permanently delete')!.disabled).toBe(false);
  });
});
