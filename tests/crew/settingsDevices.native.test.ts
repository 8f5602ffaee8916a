// @vitest-environment jsdom
// The Settings screen's device actions through the page's LAN fetch and the real
// `lan_http_request`, against a fake Shelly device on port 80 of 127.0.0.2 and a silent
// address 127.0.0.3 (a sleeping sensor), with the fake cloud storing the vessel password.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud';
import { startFakeShelly, type FakeShelly } from '../fakes/shelly/index';
import { DEFAULT_WORKER_URL } from '../../web/core/base/constants';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import type { CloudCallOptions } from '../../web/core/cloud/cloudClient';
import { storeDevicePassword } from '../../web/core/store/vehicleSecretsClient';
import type { DeviceRecord } from '../../web/core/store/VehicleManager';
import { removeDeviceSteps, shellyRpcAt, shellySetPassword, type RemovalDeps } from '../../web/devices';
import { changeDevicePassword } from '../../web/vessel';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';

let native: NativeServer;
let cloud: FakeCloud;
let device: FakeShelly | null = null;
const ipc = new FakeShellIpc().handle('lan_http_request', (args) => native.call('lan_http_request', args));

beforeAll(async () => {
  native = serveNative();
  await native.ready;
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  cloud = await startFakeCloud();
  cloud.setDoc('vehicles/v1', { owner: 'u1', allowedUsers: ['u1'], members: { u1: { role: 'coowner' } } });
});
afterAll(async () => {
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  await cloud?.close();
  await stopNativeProcesses();
});
beforeEach(() => setWebStorage(new MemoryStorage()));
afterEach(async () => {
  setWebStorage(null);
  await device?.close();
  device = null;
});

/** The page's cloud calls, sent to the fake cloud on loopback. */
const toFake: CloudCallOptions = {
  getIdToken: () => makeEmulatorStyleToken('u1'),
  fetchFn: (url, init) => fetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init),
};

const record = (fields: Record<string, unknown>) => ({ type: 'shelly_sensor', role: 'Flood Sensor', ...fields }) as DeviceRecord & Record<string, unknown>;

describe('the device password over the LAN', () => {
  async function run() {
    device = await startFakeShelly({ host: '127.0.0.2', port: 80, password: 'old-pass', id: 'shellyplus1-aaa' });
    const devices = [
      record({ id: 'a', name: 'Bilge', localIp: '127.0.0.2', shellyDeviceId: 'shellyplus1-aaa' }),
      record({ id: 'b', name: 'Cabin sensor', localIp: '127.0.0.3', shellyDeviceId: 'shellyht-bbb', batteryPowered: true }),
    ];
    return changeDevicePassword(devices, 'new-pass', 'old-pass', {
      setOnDevice: (host, realm, next, current) => shellySetPassword(host, realm, next, current),
      storeForVessel: (next) => storeDevicePassword('v1', next, { cacheLocally: true }, toFake),
    });
  }

  it('names the sensor that did not answer, and the cloud stores the new password', async () => {
    const line = await run();
    expect(line).toContain('did NOT update: Cabin sensor.');
    expect(cloud.state.secretsOf('v1').devicePassword).toBe('new-pass');
    // The device now takes the new password.
    await expect(shellyRpcAt('127.0.0.2', 'new-pass')('Shelly.GetStatus', {})).resolves.toBeTruthy();
  });

  it('with the cloud refusing, the line never says it is done', async () => {
    cloud.fail({ path: '/api/devicepw', method: 'POST', status: 503, json: { code: 'unavailable', error: 'down' } });
    const line = await run();
    expect(line).not.toContain('✓');
    expect(line).toContain('the cloud could not store it yet');
  });
});

describe('the factory reset of a removed device', () => {
  function deps(): RemovalDeps {
    return {
      lanAccess: true,
      rpcAt: (host) => shellyRpcAt(host, 'dev-pass'),
      hubRouterAction: async () => undefined,
      hubGpsConfigure: async () => undefined,
      forgetGpsCredential: () => undefined,
      deleteRouterCredential: async () => undefined,
      revokeDeviceToken: async () => undefined,
      getDevices: () => [],
      updateDevice: () => undefined,
      removeDevice: () => undefined,
      reload: () => undefined,
    };
  }

  it.each([
    { name: 'the device at the address is this record’s: reset, digest-authenticated', recordId: 'shellyplus1-aaa', sent: true },
    { name: 'another device answers there: nothing is reset', recordId: 'shellyplus1-zzz', sent: false },
  ])('$name', async ({ recordId, sent }) => {
    device = await startFakeShelly({ host: '127.0.0.2', port: 80, password: 'dev-pass', id: 'shellyplus1-aaa' });
    const r = await removeDeviceSteps(record({ id: 'a', name: 'Bilge', localIp: '127.0.0.2', shellyDeviceId: recordId }), { factoryReset: true }, deps());
    expect(r.resetSent).toBe(sent);
    const resets = device.device.calls.filter((c) => c.method === 'Shelly.FactoryReset');
    // The first, unauthenticated try is answered with the digest challenge; only the
    // authenticated one resets.
    expect(resets.filter((c) => c.authenticated)).toHaveLength(sent ? 1 : 0);
    if (!sent) expect(resets).toEqual([]);
  });
});
