// @vitest-environment jsdom
// The wizard's Bluetooth path, as a mobile build with a Bluetooth transport runs it, over
// the GATT stand-in: a sleeping climate sensor is handed to a hub that wires sensors, a
// switch never is (the phone finishes it on the LAN). And without a transport the
// selection offers the hotspot as recommended.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { FakeShellyDevice } from '../../../../tests/fakes/shelly/device';
import { createFakeGatt } from '../../../../tests/fakes/shelly/gatt';
import { createManualClock } from '../../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { getDevices } from '../../../core/store/VehicleManager';
import type { ShellyRpcFn } from '../shellyRpc';
import { AddShellyDeviceDialog } from './AddShellyDeviceDialog';
import { button as findButton, cleanup, click as clickOn, mountRoot, text, type } from '../../../core/base/testing/dom';
import { setDevicesEnvironment } from '../../devicesEnvironment';

let root: Root;
let container: HTMLElement;
let restore: () => void;
let wired: Record<string, unknown>[];
const clock = createManualClock(0);

const button = (label: string) => findButton(label, { match: 'startsWith' })!;
const click = (label: string) => clickOn(button(label), label);
async function until(what: () => boolean) {
  for (let i = 0; i < 2000 && !what(); i++) await act(async () => (clock.advance(500), new Promise((r) => setTimeout(r, 0))));
  if (!what()) throw new Error(`the dialog shows: ${text()}`);
}

const rpcOf = (d: FakeShellyDevice): ShellyRpcFn => async (method, params) => {
  const o = d.call(method, params);
  if ('error' in o) throw new Error(o.error.message);
  return o.result;
};

function setup(device: FakeShellyDevice | null, hubCaps: string[] = ['sensors']) {
  const gatt = device ? createFakeGatt({ peripherals: [{ deviceId: 'AA:01', name: `Shelly-${device.id}`, device }] }) : null;
  let looks = 0;
  restore = setDevicesEnvironment({
    shellyWizard: {
      ble: gatt?.transport ?? null,
      probeHub: async () => ({ name: 'Harbour Hub', capabilities: hubCaps }),
      loadWifi: async () => ({ ssid: 'BoatNet', password: 'harbour-5', savedAt: 1 }),
      saveWifi: async () => true,
      signedIn: () => true,
      webhookSecret: async () => 'sec',
      devicePassword: () => '',
      hubHost: () => '192.168.8.5',
      hubPort: () => 8722,
      hubWire: async (r) => void wired.push(r),
      hubSensors: async () => [{ id: String(wired[0]?.id), ...(++looks < 3 ? { state: 'looking', attempts: looks } : { state: 'wired', host: '192.168.8.31', bleDisabled: true }) }],
      newDeviceId: () => 'mgt_sh_ble00001',
      provision: { rpcAt: () => rpcOf(device!), setPassword: async () => {}, clock },
    },
  });
  return gatt;
}

beforeEach(() => {
  setWebStorage(new MemoryStorage());
  wired = [];
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

async function sendOverBluetooth() {
  await act(async () => root.render(<AddShellyDeviceDialog onClose={() => {}} />));
  await click('📱 Set up via Bluetooth (Recommended)');
  await until(() => text().includes('Select your Shelly device'));
  await click('Shelly-');
  await click('Next Step');
  expect((container.querySelector('#shelly-wifi-ssid') as HTMLInputElement).value).toBe('BoatNet');
  await click('📱 Send over Bluetooth');
}

describe('the Bluetooth path', () => {
  it('hands a climate sensor to a hub that wires sensors and adds it with the hub’s confirmation', async () => {
    const ht = new FakeShellyDevice({ id: 'shellyplusht-c0ffee', app: 'PlusHT', joinAfterPolls: 1, joinedIp: '192.168.8.31', wifiNetworks: [{ ssid: 'BoatNet', rssi: -60, pass: 'harbour-5' }] });
    setup(ht);
    await sendOverBluetooth();
    await until(() => text().includes('Confirm Device Type'));
    expect(wired).toHaveLength(1);
    expect(wired[0]).toMatchObject({ id: 'shellyplusht-c0ffee', hosts: ['192.168.8.31'], bleOff: true });
    await click('Add Device');
    expect(text()).toContain('✓ Hub confirmed: The hub reached the sensor at 192.168.8.31 and verified its alert destinations; Bluetooth is off until a factory reset.');
    expect(getDevices()[0]).toMatchObject({ role: 'Environmental Sensor', bleMac: 'AA:01', localIp: '192.168.8.31', batteryPowered: true });
  });

  it('never hands a switch to the hub: the phone finishes it on the LAN', async () => {
    const sw = new FakeShellyDevice({ id: 'shellyplus1pm-0a0b0c', app: 'Plus1PM', joinAfterPolls: 1, joinedIp: '192.168.8.32', wifiNetworks: [{ ssid: 'BoatNet', rssi: -60, pass: 'harbour-5' }] });
    setup(sw);
    await sendOverBluetooth();
    await until(() => text().includes('Confirm Device Type'));
    expect(wired).toEqual([]);
    expect(text()).toContain('✓ Joined Wi-Fi — local IP 192.168.8.32 (will poll locally).');
    expect(sw.setupLog.map((s) => s.method)).toContain('BLE.SetConfig');
  });

  it('without a transport the hotspot is the recommended way', async () => {
    setup(null);
    await act(async () => root.render(<AddShellyDeviceDialog onClose={() => {}} />));
    expect(text()).toContain('📡 Set up via Wi-Fi AP (Recommended)');
    expect(text()).not.toContain('Bluetooth');
  });
});
