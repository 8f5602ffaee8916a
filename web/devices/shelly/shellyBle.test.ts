import { describe, expect, it } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import { FakeShellyDevice } from '../../../tests/fakes/shelly/device';
import { createFakeGatt } from '../../../tests/fakes/shelly/gatt';
import { SHELLY_TEXTS } from './shellyRpc';
import { BLE_TEXTS, bleProvision, bleRpc, bleScanWifi, scanShellyDevices, strongestNetworks } from './shellyBle';

/** Runs `p` while moving the manual clock on, as the radio's waits would pass. */
async function drive<T>(p: Promise<T>, clock: ManualClock, stepMs = 50): Promise<T> {
  let done = false;
  p.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < 100_000 && !done; i++) {
    await new Promise((r) => setImmediate(r));
    if (!done) clock.advance(stepMs);
  }
  return p;
}

const uni = () =>
  new FakeShellyDevice({
    id: 'shellyplusuni-a1b2c3',
    app: 'PlusUni',
    model: 'S3UN-0010WW',
    status: { 'voltmeter:100': { xvoltage: 12.7 } },
    supportedEvents: ['voltmeter.change'],
    wifiNetworks: [
      { ssid: 'BoatNet', rssi: -70, pass: 'harbour-5' },
      { ssid: 'BoatNet', rssi: -52, pass: 'harbour-5' },
      { ssid: '  ', rssi: -40 },
      { ssid: 'Marina Guest', rssi: -80, pass: '' },
    ],
  });

function gatt(opts: Partial<Parameters<typeof createFakeGatt>[0]> = {}, password: string | null = null) {
  const device = uni();
  const g = createFakeGatt({ peripherals: [{ deviceId: 'AA:BB', name: 'ShellyPlusUni-A1B2C3', device, password }, { deviceId: 'CC:DD', name: 'Fitbit' }], ...opts });
  const clock = createManualClock(1_000);
  return { g, device, clock };
}

describe('RPC over Bluetooth LE', () => {
  it('sends a 45-byte frame as its length and chunks of 20, 20 and 5', async () => {
    const { g, clock } = gatt();
    await g.transport.connect('AA:BB', 12_000);
    clock.setRandom(() => 0);
    // {"id":0,"src":"mgtl","method":"…","params":{}} with a method that makes it 45 bytes.
    const pad = 'M'.repeat(45 - JSON.stringify({ id: 0, src: 'mgtl', method: '', params: {} }).length);
    await drive(bleRpc(g.transport, 'AA:BB', pad, {}, '', { clock }).catch(() => null), clock);
    expect(g.txLengths).toEqual([45]);
    expect(g.frameChunks).toEqual([[20, 20, 5]]);
  });

  it('gives up after 60 reads of a receive length that stays 0', async () => {
    const { g, clock } = gatt({ silent: true });
    await g.transport.connect('AA:BB', 12_000);
    await expect(drive(bleRpc(g.transport, 'AA:BB', 'Shelly.GetDeviceInfo', {}, '', { clock }), clock)).rejects.toThrow(BLE_TEXTS.noResponse);
    expect(g.stats().rxReads).toBe(60);
  });

  it.each([
    { what: 'the right password', password: 'vessel-pw', want: { ok: true } },
    { what: 'no password', password: '', want: { error: SHELLY_TEXTS.locked } },
    { what: 'another password', password: 'old-pw', want: { error: BLE_TEXTS.refused } },
  ])('answers a 401 once, with $what', async ({ password, want }) => {
    const { g, clock } = gatt({}, 'vessel-pw');
    await g.transport.connect('AA:BB', 12_000);
    const call = bleRpc(g.transport, 'AA:BB', 'Shelly.GetStatus', {}, password, { clock });
    if ('ok' in want) expect(await drive(call, clock)).toMatchObject({ 'voltmeter:100': { xvoltage: 12.7 } });
    else await expect(drive(call, clock)).rejects.toThrow(want.error);
    expect(g.frames.length).toBe(password ? 2 : 1);
  });

  it('scans for Shelly devices only, each once', async () => {
    const { g } = gatt();
    expect(await scanShellyDevices(g.transport, 6000)).toEqual([{ deviceId: 'AA:BB', name: 'ShellyPlusUni-A1B2C3' }]);
  });

  it('lists each network once at its strongest, strongest first, and disconnects', async () => {
    const { g, clock } = gatt();
    expect(await drive(bleScanWifi(g.transport, 'AA:BB', { clock }), clock)).toEqual([
      { ssid: 'BoatNet', rssi: -52 },
      { ssid: 'Marina Guest', rssi: -80 },
    ]);
    expect(g.stats().connected).toBe(0);
    expect(strongestNetworks({ aps: [{ ssid: 'A' }, { ssid: 'A', rssi: -90 }] })).toEqual([{ ssid: 'A', rssi: -90 }]);
  });
});

describe('provisioning over Bluetooth LE', () => {
  it('sends the Wi-Fi, waits for the join and answers the address', async () => {
    const { g, device, clock } = gatt();
    const progress: string[] = [];
    const result = await drive(
      bleProvision(g.transport, 'AA:BB', { ssid: 'BoatNet', password: 'harbour-5', devicePassword: '', onProgress: (t) => progress.push(t) }, { clock }),
      clock,
      500,
    );
    expect(result).toMatchObject({ localIp: '192.168.8.77', lastStatus: 'got ip', info: { id: 'shellyplusuni-a1b2c3' } });
    expect(device.sta).toEqual({ ssid: 'BoatNet', pass: 'harbour-5', is_open: false, enable: true });
    expect(progress).toEqual([BLE_TEXTS.sendingWifi, BLE_TEXTS.waitingJoin]);
    expect(g.stats().connected).toBe(0);
  });

  it('sends an empty password as an open network', async () => {
    const { g, device, clock } = gatt();
    await drive(bleProvision(g.transport, 'AA:BB', { ssid: 'Marina Guest', password: '', devicePassword: '' }, { clock }), clock, 500);
    expect(device.sta).toMatchObject({ pass: '', is_open: true });
  });

  it('keeps the status of a device that cannot join (a wrong Wi-Fi password)', async () => {
    const { g, clock } = gatt();
    const result = await drive(bleProvision(g.transport, 'AA:BB', { ssid: 'BoatNet', password: 'nope', devicePassword: '' }, { clock }), clock, 500);
    expect(result).toMatchObject({ localIp: null, lastStatus: 'connecting' });
    expect(g.frames.filter((f) => f.method === 'Wifi.GetStatus')).toHaveLength(24);
  });

  it('reconnects at most 3 times when the link drops during the join', async () => {
    const { g, clock } = gatt({ dropOn: { method: 'Wifi.GetStatus', times: 10 } });
    const progress: string[] = [];
    const result = await drive(
      bleProvision(g.transport, 'AA:BB', { ssid: 'BoatNet', password: 'harbour-5', devicePassword: '', onProgress: (t) => progress.push(t) }, { clock }),
      clock,
      500,
    );
    expect(result.localIp).toBeNull();
    expect(progress.filter((t) => t === BLE_TEXTS.reconnecting)).toHaveLength(3);
    expect(g.stats().connects).toBe(4);
  });
});
