// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../../core/store/VehicleManager';
import type { DeviceActionHandlers } from '../deviceActions';
import { AddDeviceMenu } from './AddDeviceMenu';
import { DeviceConfigList } from './DeviceConfigList';
import { standInPanels } from '../../testing/devicePanelsKit';
import { buttons as allButtons, cleanup, click, mountRoot, text } from '../../../core/base/testing/dom';
import { setDevicesEnvironment } from '../../devicesEnvironment';

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restore: (() => void)[] = [];

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  restore = [setDevicesEnvironment({ settings: { localDeviceHttp: () => true, signedIn: () => false, inDesktopShell: () => false } })];
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  for (const r of restore.reverse()) r();
  setWebStorage(null);
  vi.useRealTimers();
});

const store = (devices: DeviceRecord[]) => storage.setItem('lt_devices', JSON.stringify(devices));
const buttons = (label: string) => allButtons(label, { match: 'trimmed', aria: true });

async function typeInto(el: HTMLInputElement, value: string, key?: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
    if (key) el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  });
}

const handlers = (): DeviceActionHandlers & { saved: unknown[] } => {
  const saved: unknown[] = [];
  return {
    saved,
    checkFirmware: async () => 'Up to date.',
    updateFirmware: async () => '',
    readVoltage: async () => '',
    applyVoltageOffset: async () => '',
    saveNormalRun: (_d, profile) => saved.push(profile),
    saveAutoRestart: () => {},
    opened: () => {},
  };
};

const valve: DeviceRecord = { id: 'mgt_lt_1', type: 'linktap_valve', role: 'Fresh Water', name: 'Fill', linktapGatewayId: 'G', linktapDeviceId: 'LT1' };
const gps = (id: string, primary = false): DeviceRecord => ({ id, type: 'gps_source', role: 'GPS', name: id, gpsSource: 'nmea', ...(primary ? { gpsPrimary: true } : {}) });

describe('the device list', () => {
  it('without devices shows only the empty sentence', async () => {
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    expect(text()).toBe('No devices configured. Go to “+ Add a device” to get started.');
  });

  it('shows every group, empty ones with their sentence; the hub is listed as a hub', async () => {
    // The record a signed hub gets on this vessel.
    store([valve, { id: 'hub_fake000001', type: 'network_device', role: 'Hub', name: 'Saloon hub', hubRole: true }]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    expect(text()).toContain('No location / gps devices configured.');
    expect(text()).toContain('No high water/flood devices configured.');
    expect(text()).toContain('🚰 LinkTap Valve · LT1');
    expect(text()).toContain('🖥️ Hub · hub_fake000001');
    expect(text()).not.toContain('Router · hub_fake000001');
  });

  it('renaming to an empty name keeps the old one; Enter saves a new one', async () => {
    store([valve]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    await click(buttons('Rename')[0]);
    await typeInto(container.querySelector('input[aria-label="Rename"]') as HTMLInputElement, '  ', 'Enter');
    expect(getDevices()[0].name).toBe('Fill');
    await click(buttons('Rename')[0]);
    await typeInto(container.querySelector('input[aria-label="Rename"]') as HTMLInputElement, 'Deck tap', 'Escape');
    expect(getDevices()[0].name).toBe('Fill');
    await click(buttons('Rename')[0]);
    await typeInto(container.querySelector('input[aria-label="Rename"]') as HTMLInputElement, 'Deck tap', 'Enter');
    expect(getDevices()[0].name).toBe('Deck tap');
    expect(text()).toContain('Deck tap');
  });

  it('opens one row at a time; the enabled switch saves at once and flashes for 1.8 s', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    store([valve, gps('g1')]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} handlers={handlers()} />));
    const [first, second] = buttons('Device Settings');
    await click(first);
    await click(second);
    expect(container.querySelectorAll('.device-settings')).toHaveLength(1);
    const enabled = container.querySelector('.device-settings input[type="checkbox"]') as HTMLInputElement;
    await click(enabled);
    expect(getDevices().map((d) => [d.id, d.enabled])).toEqual([['mgt_lt_1', false], ['g1', undefined]]);
    expect(text()).toContain('✓ Saved');
    expect(text()).toContain('Disabled');
    await act(async () => vi.advanceTimersByTime(1799));
    expect(text()).toContain('✓ Saved');
    await act(async () => vi.advanceTimersByTime(2));
    expect(text()).not.toContain('✓ Saved');
  });

  it('a Normal Run hour typed as 30 is saved as 23', async () => {
    store([valve]);
    const h = handlers();
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} handlers={h} />));
    await click(buttons('Device Settings')[0]);
    await typeInto(container.querySelector('input[aria-label="Hours"]') as HTMLInputElement, '30');
    expect(h.saved.at(-1)).toMatchObject({ hours: 23 });
    expect((container.querySelector('input[aria-label="Hours"]') as HTMLInputElement).value).toBe('23');
  });

  it('“Make primary” on the third of three GPS sources leaves exactly one primary', async () => {
    store([gps('g1', true), gps('g2'), gps('g3')]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    await click(buttons('Device Settings')[2]);
    expect(text()).toContain('This vessel has 3 GPS sources.');
    await click(buttons('Make primary')[0]);
    expect(getDevices().filter((d) => d.gpsPrimary === true).map((d) => d.id)).toEqual(['g3']);
  });

  it.each([
    { kind: 'an app-managed router', record: { netVendor: 'glinet' }, shows: 'router panel of Mast', health: true },
    { kind: 'a router the hub manages', record: { netVendor: 'peplink' }, shows: 'hub router panel of Mast', health: false },
    { kind: 'the vessel’s hub', record: { hubRole: true }, shows: 'hub panel of Mast', health: false },
  ])('$kind opens its own panel', async ({ record, shows, health }) => {
    store([{ id: 'mgt_net_1', type: 'network_device', role: 'Connectivity', name: 'Mast', netHost: '192.168.8.1', ...record }]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    await click(buttons('Device Settings')[0]);
    expect(text()).toContain(shows);
    for (const other of ['router panel of', 'hub router panel of', 'hub panel of'].filter((t) => !shows.startsWith(t))) {
      expect(text().replace(shows, '')).not.toContain(other);
    }
    expect(buttons('🩺 Scan for issues').length > 0).toBe(health);
  });

  it('an app-managed router’s health check asks its probe', async () => {
    const routerHealth = vi.fn(async () => [{ severity: 'warn' as const, title: 'Weak signal', detail: 'RSRP -110 dBm' }]);
    store([{ id: 'mgt_net_1', type: 'network_device', role: 'Connectivity', name: 'Mast', netVendor: 'glinet', netHost: '192.168.8.1' }]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels({ routerHealth })} />));
    await click(buttons('Device Settings')[0]);
    await click(buttons('🩺 Scan for issues')[0]);
    await act(async () => {});
    expect(routerHealth).toHaveBeenCalledWith(expect.objectContaining({ id: 'mgt_net_1' }));
    expect(text()).toContain('Weak signal');
  });

  it('a GPS source’s test reads one fix through the reader it is given', async () => {
    const readGpsFix = vi.fn(async () => ({ lat: 41.512345, lon: -71.31, acc: 7.6 }));
    store([gps('g1')]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels({ readGpsFix })} />));
    await click(buttons('Device Settings')[0]);
    await click(buttons('🧪 Test GPS')[0]);
    expect(readGpsFix).toHaveBeenCalledWith(expect.objectContaining({ id: 'g1' }));
    expect(text()).toContain('✓ Fix: 41.51235, -71.31000 (±8 m)');
  });

  it('a link opens its row, and opening a valve moves its older profile keys into the record', async () => {
    storage.setItem('lt_norm_hrs_LT1', '3');
    store([gps('g1'), valve]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} initialOpen="mgt_lt_1" />));
    expect(container.querySelectorAll('.device-settings')).toHaveLength(1);
    expect(container.querySelector('.device-settings input[aria-label="Hours"]')).not.toBeNull();
    expect(getDevices().find((d) => d.id === 'mgt_lt_1')).toMatchObject({ normalRunHours: 3 });
  });

  it('without LAN access a valve panel keeps only the notes: no gateway address or local reading', async () => {
    restore.push(setDevicesEnvironment({ settings: { localDeviceHttp: () => false } }));
    store([valve]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    await click(buttons('Device Settings')[0]);
    expect(container.querySelector('#lt-gateway-ip')).toBeNull();
    expect(text()).not.toContain('Read the gateway directly');
    expect(text()).toContain('Away from the boat\'s network, controlling the valve needs a hub aboard.');
  });

  it('a Shelly’s address is kept in the draft until “Save”', async () => {
    store([{ id: 'mgt_sh_1', type: 'shelly_sensor', role: 'Switch', name: 'Pump', shellyDeviceId: 'shellyplus1-1', webhookCloudBase: 'https://x' }]);
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} />));
    await click(buttons('Device Settings')[0]);
    await typeInto(container.querySelector('#shelly-local-ip') as HTMLInputElement, ' 192.168.8.50 ');
    expect(text()).toContain('Unsaved changes');
    expect(getDevices()[0].localIp).toBeUndefined();
    await click(buttons('Save')[0]);
    expect(getDevices()[0].localIp).toBe('192.168.8.50');
    expect(text()).toContain('✓ Saved');
  });

  it('removal opens the Settings screen’s dialog', async () => {
    store([valve]);
    const onRemoveDevice = vi.fn();
    await act(async () => root.render(<DeviceConfigList panels={standInPanels()} onRemoveDevice={onRemoveDevice} />));
    await click(buttons('Device Settings')[0]);
    await click(buttons('🗑️ Remove device')[0]);
    expect(onRemoveDevice).toHaveBeenCalledWith(expect.objectContaining({ id: 'mgt_lt_1' }));
  });
});

describe('the add-device chooser', () => {
  const noop = () => {};
  const props = { onAddHub: noop, onAddLinkTap: noop, onAddShelly: noop, onAddGps: noop, onAddNetwork: noop };
  const tile = (title: string) => [...container.querySelectorAll('button')].find((b) => b.textContent?.includes(title)) as HTMLButtonElement;

  it('without LAN access disables the hub, Shelly and LinkTap tiles with their reasons and explains', async () => {
    await act(async () => root.render(<AddDeviceMenu {...props} localDeviceHttp={false} />));
    expect(tile('Hub').disabled).toBe(true);
    expect(tile('Hub').textContent).toContain('Setting up a hub needs the desktop or mobile app');
    expect(tile('Shelly Sensor').disabled).toBe(true);
    expect(tile('LinkTap Valve').disabled).toBe(true);
    expect(tile('LinkTap Valve').textContent).toContain('Adding a LinkTap valve needs the desktop or mobile app');
    expect(text()).toContain('which a browser can\'t reach. Add them from the desktop or mobile app — they will appear here afterwards');
    expect(text()).not.toContain('work fine in the browser');
  });

  it('with LAN access every tile works; LoRaWAN is offered with its reason when blocked', async () => {
    const onAddShelly = vi.fn();
    await act(async () =>
      root.render(<AddDeviceMenu {...props} onAddShelly={onAddShelly} onAddLora={noop} canAddLora={false} loraBlockedWhy="Sign in first." localDeviceHttp />),
    );
    await click(tile('Shelly Sensor'));
    expect(onAddShelly).toHaveBeenCalled();
    expect(tile('LoRa Sensor').disabled).toBe(true);
    expect(tile('LoRa Sensor').textContent).toContain('Sign in first.');
    expect(text()).not.toContain('a browser can\'t reach');
  });
});
