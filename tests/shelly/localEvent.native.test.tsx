// @vitest-environment jsdom
// One sensor report end to end, inside a private network namespace: the fake Shelly device
// (port 80 of 127.0.0.2, where the page reads a device at the bare address an event names)
// fires its flood hook at the real web-hook receiver (one serving qb-invoke on
// 127.0.0.1:3030, which also runs the page's LAN requests); the receiver's events reach the
// page's listener through a fake shell IPC; the page reads the device's status over the
// real `lan_http_request` with digest authentication, stores it under sh_last_status_,
// announces shelly_status and rewrites the device's hooks. A hook without the vessel's
// secret changes nothing.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startFakeShelly, type FakeShelly } from '../fakes/shelly/index';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, type ShellyStatusDetail } from '../../web/core/base/windowEvents';
import { getDevices } from '../../web/core/store/VehicleManager';
import { setShellyHooksLocal, shellyHookUrl, type ShellyLocalEventHandler, shellyRpcAt, useShellyLocalEvents } from '../../web/devices';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const SECRET = 'wh-7f3a9c1e';
const PASSWORD = 'dev-pass-42';
const RECEIVER = 'http://127.0.0.1:3030';

let native: NativeServer;
const ipc = new FakeShellIpc()
  .handle('lan_http_request', (args) => native.call('lan_http_request', args))
  // The namespace has loopback only, so the native command finds no LAN address; the
  // receiver's loopback address stands in for this computer's.
  .handle('get_local_ip', () => '127.0.0.1');
const delivered: { event: string; payload: Record<string, string> }[] = [];
const announced: ShellyStatusDetail[] = [];
let shelly: FakeShelly;
let root: Root;
let handler: ShellyLocalEventHandler;
let storage: MemoryStorage;
let stopAnnounced: () => void;

function Listener() {
  useShellyLocalEvents(undefined, (h) => (handler = h));
  return null;
}

/**
 * One serving qb-invoke runs the receiver on the port the page's hooks name (the
 * application's own, 3030) and answers the page's LAN requests, so a status read and a
 * hook rewrite cost no process start per request.
 */
async function startNative(): Promise<void> {
  native = serveNative(
    (event, payload) => {
      delivered.push({ event, payload: payload as Record<string, string> });
      ipc.emit(event, payload);
    },
    { webhooks: { port: 3030 } },
  );
  await native.ready;
}

/** Fires `event` on the device and waits until the page has handled what the receiver sent. */
async function fire(event: string): Promise<void> {
  const before = delivered.filter((d) => d.event === 'shelly-local-event').length;
  const results = await shelly.fire(event);
  expect(results.map((r) => r.status)).toEqual(results.map(() => 200));
  const deadline = Date.now() + 5000;
  while (delivered.filter((d) => d.event === 'shelly-local-event').length <= before) {
    if (Date.now() > deadline) throw new Error(`no shelly-local-event for ${event}`);
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  await act(() => handler.settled());
}

beforeAll(async () => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  shelly = await startFakeShelly({
    host: '127.0.0.2',
    port: 80,
    password: PASSWORD,
    id: 'shellyfloodg4-b0c1d2',
    supportedEvents: ['flood.alarm', 'flood.alarm_off', 'sys.reboot'],
    status: { 'flood:0': { id: 0, alarm: false }, 'devicepower:0': { battery: { percent: 81 } }, wifi: { sta_ip: '127.0.0.2', rssi: -61 } },
  });
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', SECRET);
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  storage.setItem('sh_local_password', PASSWORD);
  storage.setItem(
    'lt_devices',
    JSON.stringify([
      { id: 'mgt_sh_flood1', name: 'Bilge', type: 'shelly_sensor', role: 'Flood Sensor', shellyDeviceId: shelly.device.id, localIp: '127.0.0.9', webhookAppIp: '127.0.0.8', batteryPowered: true },
    ]),
  );
  stopAnnounced = onWindowEvent(WINDOW_EVENTS.shellyStatus, (d) => announced.push(d));
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  await startNative();
  root = createRoot(document.createElement('div'));
  await act(async () => root.render(<Listener />));
});

afterAll(async () => {
  act(() => root?.unmount());
  stopAnnounced?.();
  await stopNativeProcesses();
  await shelly?.close();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
});

describe('a Shelly flood report on the vessel network', () => {
  it('with the secret: status read with digest authentication, stored, announced, hooks kept current', async () => {
    // Provisioning, through the same native path: the device reports to this computer.
    const rpc = shellyRpcAt('127.0.0.2', PASSWORD);
    expect(await setShellyHooksLocal(rpc, RECEIVER, 'v_boat', shelly.device.id, null, SECRET)).toEqual(['flood.alarm', 'flood.alarm_off']);
    const requestsBefore = shelly.requests.length;

    shelly.device.status['flood:0'] = { id: 0, alarm: true };
    await fire('flood.alarm');

    expect(delivered.slice(-2).map((d) => d.event)).toEqual(['flood-alarm', 'shelly-local-event']);
    expect(delivered.at(-1)!.payload).toEqual({ device: shelly.device.id, event: 'flood.alarm', ip: '127.0.0.2', k: SECRET, vid: 'v_boat' });

    const statusRead = shelly.requests.slice(requestsBefore).filter((r) => r.method === 'Shelly.GetStatus');
    expect(statusRead.slice(0, 2).map((r) => [r.id, r.authenticated])).toEqual([[1, false], [2, true]]);

    const stored = JSON.parse(storage.getItem(`sh_last_status_${shelly.device.id}`)!);
    expect(stored.status['flood:0']).toEqual({ id: 0, alarm: true });
    expect(typeof stored.at).toBe('number');
    expect(announced).toEqual([{ deviceId: shelly.device.id, status: stored.status }]);

    expect(getDevices()[0]).toMatchObject({ localIp: '127.0.0.2', webhookAppIp: '127.0.0.1' });
    expect(shelly.device.hooksFor('flood.alarm').map((h) => h.urls)).toEqual([
      [shellyHookUrl('local', RECEIVER, 'v_boat', shelly.device.id, 'flood.alarm', SECRET)],
    ]);
  });

  it.each([
    { what: 'no secret', rewrite: (u: string) => u.replace(/&k=[^&]*/, '') },
    { what: 'a wrong secret', rewrite: (u: string) => u.replace(/&k=[^&]*/, '&k=wh-guess') },
  ])('with $what: the events arrive and nothing changes', async ({ rewrite }) => {
    for (const h of shelly.device.hooks) h.urls = h.urls.map(rewrite);
    const requestsBefore = shelly.requests.length;
    const storedBefore = storage.getItem(`sh_last_status_${shelly.device.id}`);
    const devicesBefore = storage.getItem('lt_devices');
    const announcedBefore = announced.length;
    shelly.device.status['flood:0'] = { id: 0, alarm: false };

    await fire('flood.alarm_off');

    expect(delivered.slice(-2).map((d) => d.event)).toEqual(['flood-alarm', 'shelly-local-event']);
    expect(shelly.requests.length).toBe(requestsBefore);
    expect(storage.getItem(`sh_last_status_${shelly.device.id}`)).toBe(storedBefore);
    expect(storage.getItem('lt_devices')).toBe(devicesBefore);
    expect(announced.length).toBe(announcedBefore);
  });
});
