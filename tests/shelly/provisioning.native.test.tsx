// @vitest-environment jsdom
// Setting up Shelly devices end to end, inside a private network namespace: the Add Shelly
// Device wizard and the sensor alert set-up drive fake devices through the real
// `lan_http_request` (one serving qb-invoke) — a brand-new Uni on its hotspot address
// 192.168.33.1, a password-protected device already on the vessel network at 192.168.8.77,
// and a sleeping flood sensor at 192.168.8.140 that wakes after 5 s while the rest of
// 192.168.8.0/24 stays silent.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeShelly, type FakeShelly } from '../fakes/shelly/index';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../web/core/store/VehicleManager';
import { desiredSensorHooks, setDevicesEnvironment, shellyHookUrl } from '../../web/devices';
import { AddShellyDeviceDialog, SensorAlertSetup } from '../../web/devices/screens';
import { DEFAULT_WORKER_URL } from '../../web/core/base/constants';
import { WAIT_LIMIT_MS } from '../limits';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests sweep a /24: run them with tests/run.d/45-native-page.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VESSEL_PW = 'vessel-pw-7';
const SECRET = 'wh-prov-1';
const API = DEFAULT_WORKER_URL.replace(/\/+$/, '');

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  .handle('local_ipv4s', (args) => native.call('local_ipv4s', args));

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restore: () => void;
let devices: FakeShelly[] = [];
let savedWifi: { ssid: string; password: string }[];

beforeAll(async () => {
  native = serveNative();
  await native.ready;
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  await stopNativeProcesses();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
});
beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('lt_temp_unit', 'c');
  setWebStorage(storage);
  savedWifi = [];
  restore = setDevicesEnvironment({
    shellyWizard: {
      probeHub: async () => null,
      loadWifi: async () => null,
      saveWifi: async (_vid, ssid, password) => (savedWifi.push({ ssid, password }), true),
      signedIn: () => true,
      webhookSecret: async () => SECRET,
      devicePassword: () => VESSEL_PW,
      newDeviceId: () => 'mgt_sh_test00001',
    },
  });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  restore();
  setWebStorage(null);
  await Promise.all(devices.map((d) => d.close()));
  devices = [];
});

async function device(opts: Parameters<typeof startFakeShelly>[0]): Promise<FakeShelly> {
  const d = await startFakeShelly({ port: 80, ...opts });
  devices.push(d);
  return d;
}

const text = () => container.textContent ?? '';
const button = (label: string) => {
  const b = [...container.querySelectorAll('button')].find((x) => (x.textContent ?? '').startsWith(label));
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  return b as HTMLButtonElement;
};
const click = (label: string) => act(async () => button(label).click());

/** Types into an input as a user does, so React sees the change. */
async function type(selector: string, value: string): Promise<void> {
  const el = container.querySelector(selector) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function until(what: () => boolean, ms = WAIT_LIMIT_MS): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the dialog shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
}

async function chooseRole(role: string): Promise<void> {
  const select = container.querySelector('#shelly-role') as HTMLSelectElement;
  await act(async () => {
    select.value = role;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

const uniOnHotspot = () =>
  device({
    host: '192.168.33.1',
    id: 'shellyplusuni-a1b2c3',
    app: 'PlusUni',
    model: 'S3UN-0010WW',
    sensorAddon: true,
    status: { sys: { mac: 'A1B2C3' }, wifi: { sta_ip: null } },
    supportedEvents: ['voltmeter.change', 'input.toggle'],
    wifiNetworks: [{ ssid: 'BoatNet', rssi: -55, pass: 'harbour-5' }],
  });

describe('the access-point path', () => {
  it('checks the hotspot, arms a Uni and adds its record', async () => {
    const uni = await uniOnHotspot();
    await act(async () => root.render(<AddShellyDeviceDialog onClose={() => {}} />));
    expect(text()).not.toContain('Bluetooth');
    await click('📡 Set up via Wi-Fi AP (Recommended)');
    await click('🔌 Check connection');
    await until(() => text().includes('✓ Connected to S3UN-0010WW.'));
    await click('Connect to vessel Wi-Fi →');
    await type('#shelly-wifi-ssid', 'BoatNet');
    await type('#shelly-wifi-pass', 'harbour-5');
    await click('Connect & Arm');
    await until(() => text().includes('Confirm Device Type'));
    expect(text()).toContain('Detected hardware: S3UN-0010WW');
    expect(text()).toContain('✓ We identified this device as a Low Power Sensor.');

    // The voltmeter, the cloud alert hooks, the password for the device's own realm, then
    // the Wi-Fi, sent authenticated with the new password.
    expect(uni.device.setupLog.map((s) => s.method)).toEqual(['SensorAddon.AddPeripheral', 'Shelly.SetAuth', 'Wifi.SetConfig']);
    expect(uni.device.setupLog[1].params.realm).toBe('shellyplusuni-a1b2c3');
    expect(uni.device.hooksFor('voltmeter.change')[0].urls).toEqual([shellyHookUrl('cloud', API, 'v_boat', 'shellyplusuni-a1b2c3', 'voltmeter.change', SECRET)]);
    const wifi = uni.requests.filter((r) => r.method === 'Wifi.SetConfig');
    expect(wifi.map((r) => r.authenticated)).toEqual([false, true]);
    expect(uni.device.sta).toEqual({ ssid: 'BoatNet', pass: 'harbour-5', is_open: false, enable: true });
    expect(savedWifi).toEqual([{ ssid: 'BoatNet', password: 'harbour-5' }]);

    await type('#shelly-name', ' House Bank ');
    await click('Add Device');
    expect(text()).toContain('Device Armed!');
    expect(text()).toContain('Your device has been successfully configured to send critical alerts. Reconnect this computer to your normal Boat/RV Wi-Fi.');
    expect(getDevices()).toEqual([
      {
        id: 'mgt_sh_test00001',
        type: 'shelly_sensor',
        role: 'Low Power Sensor',
        name: 'House Bank',
        shellyDeviceId: 'shellyplusuni-a1b2c3',
        mdnsHost: 'shellyplusuni-a1b2c3.local',
        fwVersion: '1.4.4',
        fwUpdateVersion: '',
        batteryPowered: false,
        // The wizard wrote the cloud hooks itself, so its panel knows the alerts are set up.
        webhookCloudBase: API,
      } satisfies Partial<DeviceRecord>,
    ]);
  });

  it('does not claim success when the alert hooks could not be written', async () => {
    const uni = await uniOnHotspot();
    uni.device.fail({ method: 'Webhook.Create', times: Infinity, error: { code: -108, message: 'Resource exhausted' } });
    await act(async () => root.render(<AddShellyDeviceDialog onClose={() => {}} />));
    await click('📡 Set up via Wi-Fi AP');
    await click('🔌 Check connection');
    await until(() => text().includes('✓ Connected'));
    await click('Connect to vessel Wi-Fi →');
    await type('#shelly-wifi-ssid', 'BoatNet');
    await type('#shelly-wifi-pass', 'harbour-5');
    await click('Connect & Arm');
    await until(() => text().includes('Confirm Device Type'));
    await click('Add Device');
    expect(text()).not.toContain('successfully configured');
    expect(text()).toContain('Device Added — Setup Not Finished');
    expect(text()).toContain('⚠️ The device was added, but turning on cloud alerts did not finish.');
    expect(text()).toContain('🩺 Scan for issues');
    expect(getDevices()).toHaveLength(1);
    expect(getDevices()[0].webhookCloudBase).toBeUndefined();
  });
});

describe('the address path', () => {
  it('names a wrong password, then sets up the device with the restart wait', async () => {
    const dev = await device({
      host: '192.168.8.77',
      password: 'old-pw',
      id: 'shellyplusuni-d4e5f6',
      app: 'PlusUni',
      sensorAddon: true,
      stableUpdate: '1.5.0',
      status: { sys: { mac: 'D4E5F6' } },
      supportedEvents: ['voltmeter.change'],
    });
    await act(async () => root.render(<AddShellyDeviceDialog onClose={() => {}} />));
    await click('⚙️ Existing Device (Manual IP)');
    await type('#shelly-ip', '192.168.8.77');
    await type('#shelly-ip-pass', 'not-it');
    await click('Configure Device');
    await until(() => text().includes('🔒 Wrong password.'));
    expect(text()).toContain('🔒 Wrong password. Re-enter the device password and retry — or factory reset the device and add it fresh via Wi-Fi.');

    await type('#shelly-ip-pass', 'old-pw');
    await click('Configure Device');
    await until(() => text().includes('Waiting for the device to restart…'));
    await until(() => text().includes('Confirm Device Type'));
    expect(dev.device.setupLog.map((s) => s.method)).toEqual(['SensorAddon.AddPeripheral', 'Shelly.Reboot', 'Shelly.SetAuth', 'BLE.SetConfig', 'Shelly.Reboot']);
    expect(dev.device.setupLog[2].params.realm).toBe('shellyplusuni-d4e5f6');
    await click('Add Device');
    expect(getDevices()[0]).toMatchObject({ localIp: '192.168.8.77', fwVersion: '1.4.4', fwUpdateVersion: '1.5.0', role: 'Low Power Sensor', webhookCloudBase: API });
    expect(text()).toContain('Your device has been successfully configured to send critical alerts.');
  });
});

describe('catching a sleeping sensor', () => {
  it(
    'finds the sensor when it wakes, writes and verifies its hooks, adding the second destination separately',
    async () => {
      const flood = await device({
        host: '192.168.8.140',
        id: 'shellyfloodg4-b0c1d2',
        app: 'FloodG4',
        password: VESSEL_PW,
        oneUrlPerHook: true,
        asleepUntil: Date.now() + 5000,
        supportedEvents: ['flood.alarm', 'flood.alarm_off'],
        status: { 'flood:0': { alarm: false } },
      });
      const desired = desiredSensorHooks('shellyfloodg4-b0c1d2', 'Flood Sensor', SECRET, { hubBase: 'http://192.168.8.5:8722', apiBase: API, vid: 'v_boat' });
      let done: unknown = undefined;
      await act(async () =>
        root.render(<SensorAlertSetup shellyDeviceId="shellyfloodg4-b0c1d2" desired={desired} password={VESSEL_PW} onDone={(r) => (done = r)} />),
      );
      await click('Set up alerts for this sensor');
      expect(text()).toContain('Waiting for the sensor to wake — press its button now.');
      await until(() => done !== undefined, WAIT_LIMIT_MS);
      expect(done).toMatchObject({ ok: true, host: '192.168.8.140' });
      expect(text()).toContain('✅ Verified on the sensor: it will report to the hub and to the cloud.');
      expect(flood.device.hooksFor('flood.alarm').map((h) => h.urls)).toEqual([[desired[0].urls[0]], [desired[0].urls[1]]]);
      expect(flood.device.hooksFor('flood.alarm_off').map((h) => h.urls)).toEqual([[desired[1].urls[0]], [desired[1].urls[1]]]);
    },
    60_000,
  );
});
