import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { onFeedFix } from '../../core/store/position';
import { getDevices } from '../../core/store/VehicleManager';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { readEventLog } from '../../devices';
import { setRoutersEnvironment } from '../../routers';
import { FakeShellIpc } from '../../shell/testing/fakeShellIpc';
import { advance, flush, positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { LOCATION_FIX_LIMIT_MS, LOCATION_FIX_TIMED_OUT } from './readers';
import { AnchorWatchRunner } from '../modes/runners';
import { GpsSourceListener, deviceLocationFailure } from './sourceListener';
import { addPhoneGpsHolder } from './sources';

const CRADLE = { id: 'mgt_gps_cradle001', name: 'Mast router', type: 'gps_source', role: 'GPS', gpsSource: 'cradlepoint', gpsHost: '192.168.0.1', gpsPort: 80, gpsPollSec: 60 };
const NMEA = { id: 'mgt_gps_nmea00001', name: 'Plotter', type: 'gps_source', role: 'GPS', gpsSource: 'nmea', gpsHost: '127.0.0.1', gpsPort: 10110, gpsMode: 'listen' };

let page: PositionTestPage;
let ipc: FakeShellIpc;
/** What the router answers next: a fix body, or a status. */
let routerAnswer: { status: number; body?: unknown };
let routerCalls: string[];
let reports: string[];
let restoreRouters: () => void;

beforeEach(() => {
  page = positionTestPage('v_lis01', 1_700_000_000_000);
  ipc = new FakeShellIpc();
  routerCalls = [];
  reports = [];
  routerAnswer = { status: 200, body: { data: { fix: { latitude: 41.5, longitude: -71.3 } } } };
  // The router's GPS is read by its driver, through the routers' LAN fetch.
  restoreRouters = setRoutersEnvironment({
    common: {
      canDialLan: () => true,
      lanFetch: async (url) => {
        routerCalls.push(url);
        return { status: routerAnswer.status, text: async () => JSON.stringify(routerAnswer.body ?? {}), getHeader: () => null };
      },
    },
  });
  page.env({
    canDialLan: () => true,
    inDesktopShell: () => true,
    fetch: async (url) => {
      reports.push(url);
      return { status: 200, text: async () => '{}' };
    },
    invoke: (cmd, args) => ipc.invoke(cmd, args) as never,
    listen: async (event, handler) => {
      const id = await ipc.listen(event, handler as never);
      return () => void ipc.unlisten(event, id);
    },
  });
  ipc.handle('start_nmea_listener', () => null).handle('stop_nmea_listener', () => null);
});
afterEach(() => {
  restoreRouters();
  page.done();
});

const setDevices = (list: unknown[]) => page.storage.setItem('lt_devices', JSON.stringify(list));
const listener = () => new GpsSourceListener({ devices: getDevices });
const log = (id: string) => readEventLog(id).map((e) => `${e.type} ${e.message}`).reverse();

describe('GpsSourceListener', () => {
  it('polls 3 s after the start and then every interval; logs failures and the restored fix, not the first', async () => {
    setDevices([CRADLE]);
    const l = listener();
    l.refresh();
    await advance(page.clock, 2_900);
    expect(routerCalls).toEqual([]);
    await advance(page.clock, 200);
    expect(routerCalls).toEqual(['http://192.168.0.1/api/status/gps']);
    expect(readVehicleLocation()).toMatchObject({ lat: 41.5, lon: -71.3, src: 'cradlepoint', ts: page.clock.now() - 100 });
    expect(reports).toHaveLength(1);
    routerAnswer = { status: 503 };
    await advance(page.clock, 60_000);
    await advance(page.clock, 60_000);
    routerAnswer = { status: 200, body: { data: { fix: { latitude: 41.6, longitude: -71.3 } } } };
    await advance(page.clock, 60_000);
    expect(routerCalls).toHaveLength(4);
    expect(log(CRADLE.id)).toEqual(['warning Mast router: HTTP 503', 'info Mast router: fix restored']);
    l.stop();
    await advance(page.clock, 300_000);
    expect(routerCalls).toHaveLength(4);
  });

  it('rebuilds only when the signature changes', async () => {
    setDevices([CRADLE]);
    const l = listener();
    l.refresh();
    setDevices([{ ...CRADLE, name: 'Renamed' }, { id: 'v1', type: 'linktap_valve', name: 'v', role: 'Valve' }]);
    l.refresh();
    await advance(page.clock, 3_100);
    expect(routerCalls).toHaveLength(1);
    setDevices([{ ...CRADLE, gpsPollSec: 30 }]);
    l.refresh();
    await advance(page.clock, 3_100 + 30_000);
    expect(routerCalls).toHaveLength(3);
    l.stop();
  });

  it('skips sources read by the hub, and NMEA outside the shell', async () => {
    page.env({ inDesktopShell: () => false });
    setDevices([{ ...CRADLE, gpsViaHub: true }, NMEA]);
    const l = listener();
    l.refresh();
    await advance(page.clock, 10_000);
    expect(routerCalls).toEqual([]);
    expect(ipc.calls).toEqual([]);
    l.stop();
  });

  it('a live NMEA feed goes through the gate: saved at most once in 5 s, reported at most once in 30 s', async () => {
    setDevices([NMEA]);
    const l = listener();
    l.refresh();
    await flush();
    const sentence = '$GPRMC,1,A,4807.038,N,01131.000,E,,,,,\r\n';
    for (let s = 0; s < 20; s++) {
      ipc.emit('nmea-data', { id: NMEA.id, text: sentence });
      await advance(page.clock, 1_000, 1_000);
    }
    expect(readVehicleLocation()).toMatchObject({ src: 'nmea', ts: 1_700_000_000_000 });
    expect(reports).toHaveLength(1);
    expect(log(NMEA.id)).toEqual([]);
    l.stop();
    expect(ipc.callsOf('stop_nmea_listener')).toHaveLength(1);
  });

  it('a feed whose start answers after the rebuild is stopped at once; a failed start is a warning', async () => {
    let release: (v: unknown) => void = () => {};
    ipc.handle('start_nmea_listener', () => new Promise((r) => (release = r)));
    setDevices([NMEA]);
    const l = listener();
    l.refresh();
    await flush();
    l.stop();
    release(null);
    await flush();
    expect(ipc.callsOf('stop_nmea_listener')).toHaveLength(1);
    expect(ipc.listenerCount('nmea-data')).toBe(0);

    ipc.handle('start_nmea_listener', () => {
      throw 'Invalid host: ';
    });
    const again = listener();
    again.refresh();
    await flush();
    expect(log(NMEA.id)).toEqual(['warning Plotter: Invalid host: ']);
    again.stop();
  });
});

describe('this device’s location failing, as the screens read it', () => {
  type Coords = { coords: { latitude: number; longitude: number; accuracy: number } };
  const geo = {
    watches: new Map<number, { ok: (p: Coords) => void; fail: (e: { message: string }) => void }>(),
    next: 1,
    watchPosition(ok: (p: Coords) => void, fail: (e: { message: string }) => void) {
      const id = geo.next++;
      geo.watches.set(id, { ok, fail });
      return id;
    },
    clearWatch(id: number) {
      geo.watches.delete(id);
    },
  };
  beforeEach(() => {
    geo.watches.clear();
    vi.stubGlobal('navigator', { geolocation: geo });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { name: 'no answer at all: given up after the limit', step: 'none', before: null, after: LOCATION_FIX_TIMED_OUT },
    { name: 'the engine refuses: its reason at once, then given up', step: 'refuse', before: 'User denied Geolocation', after: LOCATION_FIX_TIMED_OUT },
    { name: 'a fix after a refusal: no failure', step: 'refuse then fix', before: null, after: null },
  ])('$name', async ({ step, before, after }) => {
    addPhoneGpsHolder('anchor', 'v_lis01');
    const l = listener();
    l.refresh();
    expect(geo.watches.size).toBe(1);
    const [watch] = [...geo.watches.values()];
    if (step !== 'none') watch!.fail({ message: 'User denied Geolocation' });
    if (step === 'refuse then fix') watch!.ok({ coords: { latitude: 50.1, longitude: -1.2, accuracy: 8 } });
    await advance(page.clock, LOCATION_FIX_LIMIT_MS - 1000, 1000);
    expect(deviceLocationFailure()).toBe(before);
    await advance(page.clock, 2000, 1000);
    expect(deviceLocationFailure()).toBe(after);
    // Turning the device's location off (or a rebuild) forgets the failure with the watch.
    l.stop();
    expect(deviceLocationFailure()).toBeNull();
    expect(geo.watches.size).toBe(0);
  });
});

describe('a live NMEA feed and the anchor watch', () => {
  it('every fix reaches the armed watch, though the gate stores few: a vessel 100 m out alarms on the third second', async () => {
    // Armed 100 m south of the fixes, ring 30 m.
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ lat: 48.1173 - 100 / 111_195, lon: 11.516667, radiusM: 30, armedTs: 1_699_999_990_000, src: 'nmea' }));
    const alerts: string[] = [];
    const runner = new AnchorWatchRunner({
      clock: page.clock,
      vid: () => 'v_lis01',
      alarm: () => ({ triggerAlert: (title) => alerts.push(title), playSynthesizedAlarm: () => {}, setActiveAlarmSound: () => {} }),
    });
    runner.start();
    const off = onFeedFix((fix) => runner.liveFix(fix));
    setDevices([NMEA]);
    const l = listener();
    l.refresh();
    await flush();
    const heard: number[] = [];
    for (let s = 0; s < 4; s++) {
      ipc.emit('nmea-data', { id: NMEA.id, text: '$GPRMC,1,A,4807.038,N,01131.000,E,,,,,\r\n' });
      heard.push(alerts.length);
      await advance(page.clock, 1_000, 1_000);
    }
    expect(heard).toEqual([0, 1, 1, 1]);
    off();
    l.stop();
    runner.stop();
  });

  it('a UDP source with no sender named keeps the first sender heard, and its listener then names it', async () => {
    const udp = { ...NMEA, gpsHost: '', gpsProtocol: 'udp' };
    setDevices([udp]);
    const l = new GpsSourceListener({ devices: getDevices });
    l.refresh();
    await flush();
    expect(ipc.callsOf('start_nmea_listener').map((c) => c.args?.host)).toEqual(['']);
    ipc.emit('nmea-data', { id: NMEA.id, text: '$GPRMC,1,A,4807.038,N,01131.000,E,,,,,\r\n', sender: '192.168.1.20' });
    expect(getDevices()[0]).toMatchObject({ gpsHost: '192.168.1.20' });
    expect(log(NMEA.id)).toContain('info Plotter: taking positions only from 192.168.1.20');
    l.refresh();
    await flush();
    expect(ipc.callsOf('start_nmea_listener').map((c) => c.args?.host)).toEqual(['', '192.168.1.20']);
    l.stop();
  });
});
