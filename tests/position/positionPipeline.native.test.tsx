// @vitest-environment jsdom
// The position pipeline end to end, inside a private network namespace: the page's hooks
// run in a fake desktop shell whose native commands are the real ones, in one serving
// qb-invoke whose events (nmea-data) are relayed to the page as the shell delivers them.
//  - A listen-mode NMEA source: the NMEA stand-in's sentences reach the real listener, turn
//    into the stored position and into gated reports at the fake cloud.
//  - The hub's live GPS: the page long-polls the fake hub through the real
//    lan_http_request and writes only fixes newer than the stored position.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { RECORDED_LOG, startFakeNmea, type FakeNmea } from '../fakes/nmea/index';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { createManualClock, systemClock } from '../../web/core/base/clock';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../web/core/base/windowEvents';
import { clearGpsHeartbeat, currentGpsHeartbeat } from '../../web/core/store/gpsLiveFeed';
import { readVehicleLocation, writeVehicleLocation } from '../../web/core/store/vehicleLocation';
import { setNavigationEnvironment, useAnchorWatchRunner, useGpsSourceListener, useHubGpsLiveFeed } from '../../web/navigation';
import { activeWatchAlarms, resetQuietMode } from '../../web/core/alarm';
import { resetPostureSeam } from '../../web/core/alarm/testing/neutralNeeds';
import { recordingAudio } from '../../web/core/alarm/testing/recordingAudio';
import { readEventLog } from '../../web/devices';
import { toFakeCloud } from '../../web/navigation/testing/positionKit';
import { WAIT_LIMIT_MS } from '../limits';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_pos00001';
const SECRET = 'wh-pos-5e1d';
const HUB_KEY = 'hk_pos_member_01';
const NMEA_ID = 'mgt_gps_nmea0live';

let native: NativeServer;
const ipc = new FakeShellIpc();
/** Called with each nmea-data payload before the page sees it (the tests move their clock here). */
let beforeNmea: (text: string) => void = () => {};
let cloud: FakeCloud;
let hub: FakeHub;
let nmea: FakeNmea;

beforeAll(async () => {
  native = serveNative((event, payload) => {
    if (event === 'nmea-data') beforeNmea(String((payload as { text?: unknown }).text ?? ''));
    ipc.emit(event, payload);
  });
  await native.ready;
  for (const cmd of ['lan_http_request', 'start_nmea_listener', 'stop_nmea_listener', 'read_nmea']) {
    ipc.handle(cmd, (args) => native.call(cmd, args));
  }
  cloud = await startFakeCloud();
  hub = await startFakeHub({ vid: VID, memberKeys: [HUB_KEY] });
  hub.state.gpsLiveHolds = true;
  nmea = await startFakeNmea({ transport: 'tcp', pace: 'lines', intervalMs: 40 });
});
afterAll(async () => {
  await nmea?.close();
  await hub?.close();
  await cloud?.close();
  await stopNativeProcesses();
});

let root: Root;
let storage: MemoryStorage;
const restores: Array<() => void> = [];

beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', VID);
  storage.setItem('lt_vehicles', JSON.stringify({ [VID]: { id: VID, config: {} } }));
  storage.setItem('sh_webhook_secret', SECRET);
  storage.setItem('sh_webhook_secret_vid', VID);
  cloud.hub.webhookSecrets.set(VID, SECRET);
  cloud.position.reset();
  clearGpsHeartbeat();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  restores.push(setNavigationEnvironment({ position: { fetch: toFakeCloud(cloud.url) } }));
  root = createRoot(document.createElement('div'));
});
afterEach(() => {
  act(() => root.unmount());
  while (restores.length) restores.pop()!();
  beforeNmea = () => {};
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
});

async function until(ok: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > deadline) throw new Error(`waited in vain for ${what}`);
    await act(() => new Promise((r) => setTimeout(r, 20)));
  }
}

function Listener() {
  useGpsSourceListener();
  return null;
}

function LiveFeed({ view }: { view: string }) {
  useHubGpsLiveFeed(view);
  return null;
}

describe('a listen-mode NMEA source', () => {
  it('turns the stand-in’s sentences into the position and gated reports', async () => {
    // One RMC sentence is one second of the boat's time on the page's clock.
    const clock = createManualClock(1_800_000_000_000);
    restores.push(setNavigationEnvironment({ position: { clock } }));
    let fixesSeen = 0;
    beforeNmea = (text) => {
      const n = (text.match(/RMC,/g) ?? []).length;
      fixesSeen += n;
      clock.advance(n * 1000);
    };
    const saves: number[] = [];
    restores.push(onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
      const p = readVehicleLocation();
      if (p && saves.at(-1) !== p.ts) saves.push(p.ts);
    }));
    storage.setItem(
      'lt_devices',
      JSON.stringify([{ id: NMEA_ID, name: 'Chartplotter', type: 'gps_source', role: 'GPS', gpsSource: 'nmea', gpsHost: '127.0.0.1', gpsPort: nmea.port, gpsProtocol: 'tcp', gpsMode: 'listen', gpsPollSec: 60 }]),
    );
    await act(async () => root.render(<Listener />));
    await until(() => fixesSeen >= 75, '75 fixes from the feed');

    const position = readVehicleLocation();
    expect(position).toMatchObject({ src: 'nmea' });
    expect(position!.lat).toBeCloseTo(59.905, 2);
    expect(position!.lon).toBeCloseTo(10.735, 2);
    // Saved at most every 5 s of boat time; reported at most once in 30 s.
    expect(saves.length).toBeGreaterThan(2);
    saves.slice(1).forEach((t, i) => expect(t - saves[i]).toBeGreaterThanOrEqual(5_000));
    const reports = cloud.position.reports;
    expect(reports.length).toBeGreaterThanOrEqual(2);
    expect(reports.length).toBeLessThanOrEqual(1 + Math.floor(fixesSeen / 30));
    expect(reports[0]).toMatchObject({ via: 'webhook', vid: VID, device: NMEA_ID });
    expect(reports[0].lat).toMatch(/^59\.9\d{5}$/);

    act(() => root.unmount());
    root = createRoot(document.createElement('div'));
    const stopped = fixesSeen;
    await until(() => nmea.connections().open === 0, 'the listener to close its connection');
    expect(fixesSeen - stopped).toBeLessThan(10);
  });
});

describe('the hub live GPS feed', () => {
  beforeEach(() => {
    restores.push(setNavigationEnvironment({ position: { clock: systemClock } }));
    storage.setItem('lt_hub_host', '127.0.0.1');
    storage.setItem('lt_hub_port', String(hub.port));
    storage.setItem(`lt_hub_key_${VID}`, HUB_KEY);
    storage.setItem(
      'lt_devices',
      JSON.stringify([
        { id: 'hub_pos01', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true },
        { id: 'mgt_gps_viahub01', name: 'Masthead', type: 'gps_source', role: 'GPS', gpsSource: 'cradlepoint', gpsViaHub: true },
      ]),
    );
    hub.requests.length = 0;
  });

  const liveRequests = () => hub.requestsTo('/api/hub/gps/live');

  it('long-polls through lan_http_request and writes only newer fixes', async () => {
    const t0 = Date.now();
    writeVehicleLocation({ lat: 41.4, lon: -71.3, ts: t0 - 60_000, src: 'phone' });
    hub.setGpsLive({ fix: { lat: 41.5, lon: -71.3, acc: 3, at: t0 - 30_000 }, hb: { at: t0 - 30_000, fixValid: true, sig: '4242' } }, t0 - 30_000);
    await act(async () => root.render(<LiveFeed view="anchor" />));
    await until(() => readVehicleLocation()?.lat === 41.5, 'the first live fix');
    expect(readVehicleLocation()).toEqual({ lat: 41.5, lon: -71.3, acc: 3, ts: t0 - 30_000, src: 'cradlepoint' });
    expect(currentGpsHeartbeat()).toMatchObject({ sig: '4242', fixValid: true });
    expect(liveRequests()[0]).toMatchObject({ door: 'lan', key: HUB_KEY, query: { wait: '25' } });

    // A newer answer whose fix is older than the stored position is dropped.
    const asked = liveRequests().length;
    hub.setGpsLive({ fix: { lat: 41.6, lon: -71.3, at: t0 - 45_000 } }, t0 - 29_000);
    // The held poll answers the stale fix; the poll after it shows the answer was handled.
    await until(() => liveRequests().length >= asked + 2, 'the poll after the stale fix');
    expect(readVehicleLocation()?.lat).toBe(41.5);

    hub.setGpsLive({ fix: { lat: 41.7, lon: -71.3, at: t0 - 1_000 } }, t0 - 1_000);
    await until(() => readVehicleLocation()?.lat === 41.7, 'the newer live fix');
    expect(readVehicleLocation()?.ts).toBe(t0 - 1_000);
  });

  it('asks nothing outside the watch screens', async () => {
    await act(async () => root.render(<LiveFeed view="settings" />));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    // A long poll of the previous page may still be on its way; a poll of this one would be
    // its first, without `since`.
    expect(liveRequests().filter((r) => !('since' in r.query))).toEqual([]);
  });
});

// ---- An anchor watch armed for the vessel, enforced from the NMEA feed ------------------------

/** An RMC sentence for a point `north` metres north of the anchor, with its checksum. */
function rmc(north: number, second: number): string {
  const lat = 59.9 + north / 111_195;
  const deg = Math.floor(lat);
  const min = ((lat - deg) * 60).toFixed(4).padStart(7, '0');
  const hh = String(second % 60).padStart(2, '0');
  const body = `GPRMC,0930${hh}.00,A,${deg}${min},N,01042.0000,E,0.5,0.0,161226,,,A`;
  let sum = 0;
  for (const c of body) sum ^= c.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}

function Watch({ audio }: { audio: ReturnType<typeof recordingAudio>['factory'] }) {
  useGpsSourceListener();
  useAnchorWatchRunner({ audio, notify: async () => {} });
  return null;
}

describe('an anchor watch from the synced settings', () => {
  it('a swing inside the ring, then a drag: the siren plays and the watch log gets the drag line', async () => {
    resetPostureSeam();
    resetQuietMode();
    const clock = createManualClock(1_800_000_000_000);
    restores.push(setNavigationEnvironment({ position: { clock } }));
    beforeNmea = (text) => clock.advance((text.match(/RMC,/g) ?? []).length * 1000);
    storage.setItem('lt_alarm_sound', 'siren');
    storage.setItem('lt_anchor_watch', JSON.stringify({ lat: 59.9, lon: 10.7, radiusM: 50, armedTs: 1_799_999_990_000, src: 'nmea' }));
    storage.setItem(
      'lt_devices',
      JSON.stringify([{ id: NMEA_ID, name: 'Chartplotter', type: 'gps_source', role: 'GPS', gpsSource: 'nmea', gpsHost: '127.0.0.1', gpsPort: nmea.port, gpsProtocol: 'tcp', gpsMode: 'listen' }]),
    );
    // 30 s swinging 10 to 30 m from the anchor, then a drag north at 2 m/s out to 150 m.
    const swing = Array.from({ length: 30 }, (_, i) => rmc(20 + 10 * Math.sin(i / 3), i));
    const drag = Array.from({ length: 60 }, (_, i) => rmc(30 + 2 * i, 30 + i));
    nmea.setPayload(Buffer.from([...swing, ...drag].join('')));
    nmea.setPace('lines', 20);
    const audio = recordingAudio();
    try {
      await act(async () => root.render(<Watch audio={audio.factory} />));
      const log = () => readEventLog(`watch-${VID}`).map((e) => e.message);
      await until(() => log().some((m) => m.startsWith('ANCHOR DRAGGING: ')), 'the drag line in the watch log');
      await until(() => audio.contexts.length > 0, 'the siren');
      expect(log().find((m) => m.startsWith('ANCHOR DRAGGING: '))).toMatch(
        /^ANCHOR DRAGGING: Vessel is \d+ m from the anchor point — outside the 50 m swing radius\.$/,
      );
      expect(activeWatchAlarms().map((a) => a.kind)).toContain('anchor');
    } finally {
      nmea.setPayload(RECORDED_LOG);
      nmea.setPace('lines', 40);
    }
  });
});
