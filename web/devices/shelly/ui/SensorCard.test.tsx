// @vitest-environment jsdom
// The sensor screens mounted as the Systems view will mount them, on the card's seam: the
// category list, the switch control by role and state, and what stands in for a reading.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createManualClock } from '../../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { FakeShellIpc } from '../../../shell/testing/fakeShellIpc';
import type { SensorCardDeps } from '../sensorCard';
import { forgetWrittenReportTargets } from '../sensorHookUpkeep';
import { SensorCategoryView } from './SensorCategoryView';
import { button, cleanup, flush, mountRoot } from '../../../core/base/testing/dom';
import { setDevicesEnvironment } from '../../devicesEnvironment';

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restore: () => void;
let switched: { host: string; channel: number; on: boolean }[];
let status: Record<string, unknown> | null;
let reads: number;
const clock = createManualClock(Date.now());

function mount(devices: Partial<DeviceRecord>[], category: 'switches' | 'flood' | 'batteries', role = 'control') {
  storage.setItem('lt_devices', JSON.stringify(devices.map((d, i) => ({ id: `mgt_sh_${i}`, name: '', type: 'shelly_sensor', ...d }))));
  storage.setItem('lt_my_role', role);
  return act(async () => root.render(<SensorCategoryView category={category} />));
}

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  window.__QB_IPC__ = new FakeShellIpc();
  window.__QB_SHELL__ = true;
  switched = [];
  status = null;
  reads = 0;
  const deps: Partial<SensorCardDeps> = {
    reader: {
      clock,
      canDialLan: () => true,
      readLocal: async () => {
        reads++;
        if (!status) throw new Error('Couldn’t reach the device.');
        return status;
      },
      fetchCloud: async () => ({ ok: false, json: async () => ({}) }),
      shellyServer: () => '',
      authKey: () => '',
      subscribeReport: () => () => {},
    },
    upkeep: {
      rpcAt: () => async () => ({}),
      apiBase: () => 'https://api.example',
      webhookSecret: async () => '',
      cachedSecret: () => '',
      resolveTarget: async () => ({ kind: 'cloud', base: 'https://api.example' }),
      localIp: async () => null,
      updateDevice: () => {},
      writeCloud: async () => ['switch.on'],
    },
    lanBuild: true,
    desktopShell: false,
    setSwitch: async (host, channel, on) => void switched.push({ host, channel, on }),
  };
  restore = setDevicesEnvironment({ sensorCard: deps });
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  forgetWrittenReportTargets();
  setWebStorage(null);
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
});

describe('the sensor screens', () => {
  it('an empty category says how to add a sensor', async () => {
    await mount([{ role: 'Flood Sensor' }], 'switches');
    expect(container.textContent).toContain('Control');
    expect(container.textContent).toContain('No controls configured yet. Add one in Settings → Devices → Add Device.');
  });

  it('a switch with a known state turns off through its host, then is read again', async () => {
    status = { 'switch:2': { output: true, apower: 120.4 }, wifi: { rssi: -66 } };
    await mount([{ role: 'Switch', name: 'Cabin Fan', shellyDeviceId: 'shellyplus1pm-9', localIp: '192.168.8.50', switchChannel: 2 }], 'switches');
    await flush();
    expect(container.textContent).toContain('🔌 ON');
    expect(container.textContent).toContain('⚡ 120 W');
    expect(container.textContent).toContain('📶 Good signal · -66 dBm · on-LAN');
    expect(container.textContent).toContain('🏠 LOCAL');
    status = { 'switch:2': { output: false, apower: 0 } };
    await act(async () => button('Turn off')!.click());
    await flush();
    expect(switched).toEqual([{ host: '192.168.8.50', channel: 2, on: false }]);
    expect(container.textContent).toContain('⚪ OFF');
    expect(button('Turn on')?.disabled).toBe(false);
  });

  it.each([
    { what: 'an unknown state', data: { sys: {} }, role: 'control', want: { disabled: true, text: 'Turn on' } },
    { what: 'a view-only role', data: { 'switch:0': { output: true } }, role: 'monitor', want: { text: 'Your role on this vessel is view-only.' } },
  ])('a switch with $what cannot be switched', async ({ data, role, want }) => {
    status = data;
    await mount([{ role: 'Switch', shellyDeviceId: 'shellyplus1-9', localIp: '192.168.8.50' }], 'switches', role);
    await flush();
    if ('disabled' in want) expect(button(want.text)?.disabled).toBe(true);
    else {
      expect(container.textContent).toContain(want.text);
      expect(container.querySelectorAll('button')).toHaveLength(0);
    }
  });

  it('a switch without a LAN host shows its last report and says switching needs the vessel’s network', async () => {
    storage.setItem('sh_last_status_shellyplus1-9', JSON.stringify({ at: Date.now(), status: { 'switch:0': { output: false } } }));
    await mount([{ role: 'Switch', shellyDeviceId: 'shellyplus1-9' }], 'switches');
    expect(container.textContent).toContain('⚪ OFF');
    expect(container.textContent).toContain('Switching needs to be on the vessel’s network. State shown here is the last report.');
    expect(button('Turn on')?.disabled).toBe(true);
  });

  it('a battery sensor that did not answer is asleep; 🔄 reads it again', async () => {
    await mount([{ role: 'Flood Sensor', name: 'Bilge', shellyDeviceId: 'shellyflood-1', localIp: '192.168.8.60' }], 'flood');
    await flush();
    expect(container.textContent).toContain('🔋 BATTERY');
    expect(container.textContent).toContain('🔋 Battery sensor — asleep.');
    expect(container.textContent).toContain('It sends its own report when it wakes');
    expect(container.textContent).not.toMatch(/push|\btap\b/);
    status = { 'flood:0': { alarm: true } };
    await act(async () => (container.querySelector('button[title="Read now (device must be awake)"]') as HTMLButtonElement).click());
    await flush();
    expect(container.textContent).toContain('🚨 FLOOD DETECTED');
  });

  it('a sensor switched off in its settings says it is off, and is never read', async () => {
    status = { 'flood:0': { alarm: false } };
    await mount([{ role: 'Flood Sensor', name: 'Bilge', shellyDeviceId: 'shellyflood-1', localIp: '192.168.8.60', enabled: false }], 'flood');
    await flush();
    const card = container.querySelector('article[aria-label="Bilge"]')!;
    expect(card.textContent).toContain('Disabled');
    expect(card.textContent).toContain('Off — this device isn’t polled. Turn “Device Enabled” on in Settings → Devices to read it again.');
    expect(card.textContent).not.toContain('Loading…');
    expect(card.querySelector('button[title="Read now (device must be awake)"]')).toBeNull();
    expect(reads).toBe(0);
  });

  it('a sensor whose last reading is older than the offline limit shows “⚠ Not connected”', async () => {
    const old = Date.now() - 7 * 60 * 60 * 1000;
    storage.setItem('sh_last_status_shellyplusuni-1', JSON.stringify({ at: old, status: { 'voltmeter:100': { xvoltage: 12.6 } } }));
    await mount([{ role: 'Low Power Sensor', shellyDeviceId: 'shellyplusuni-1' }], 'batteries');
    expect(container.textContent).toContain('⚠ Not connected');
    expect(container.textContent).not.toContain('12.60');
  });
});
