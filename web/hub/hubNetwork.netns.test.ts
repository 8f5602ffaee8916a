// Discovery, locating the vessel's hub, the sensor report target and one whole road (find,
// enrol, command on the LAN door, then through the relay) against fake hubs on their own
// addresses. These sweep whole /24s, so they run only inside a private network namespace
// (tests/run.d/35-web-netns.sh), where 10.77.0.0/24 lives on the loopback device.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { nativeFetch } from '../shell/index';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../tests/fakes/cloud/index';
import { startFakeHub, type FakeHub, type FakeHubOptions } from '../../tests/fakes/hub/index';
import { bootstrapHub } from './deviceDeepLink';
import { hubValveCommand } from './hubApi';
import type { HubContext } from './hubContext';
import { locateOwnHub, resetHubLocate, scanHubs } from './hubDiscovery';
import { pollHeldCommand } from './hubHeld';
import { clearSensorReportCache, resolveSensorReportTarget, SENSOR_TARGET_REASONS as R } from './sensorReportTarget';
import { hubTestPage, scriptedCloud, toFakeCloud, type HubTestPage } from './testing/hubTestKit';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests sweep addresses: run them with tests/run.d/35-web-netns.sh');

const PORT = 8722;
const VID = 'v_netns0001';

let page: HubTestPage;
const hubs: FakeHub[] = [];

async function hubAt(host: string, opts: FakeHubOptions = {}): Promise<FakeHub> {
  const hub = await startFakeHub({ host, port: PORT, ...opts });
  hubs.push(hub);
  return hub;
}

beforeEach(() => {
  page = hubTestPage();
  page.storage.setItem('lt_active_vehicle_id', VID);
});
afterEach(async () => {
  page.done();
  while (hubs.length) await hubs.pop()!.close();
});

/** The LAN fetch, counting requests in flight. */
function countingLanFetch() {
  const seen = { now: 0, max: 0, urls: [] as string[] };
  const lanFetch: typeof nativeFetch = async (url, options) => {
    seen.urls.push(url);
    seen.now++;
    seen.max = Math.max(seen.max, seen.now);
    try {
      return await nativeFetch(url, options);
    } finally {
      seen.now--;
    }
  };
  return { seen, lanFetch };
}

const addresses = (list: string[]) => ({ invoke: async <T,>(cmd: string) => (cmd === 'local_ipv4s' ? list : null) as T });

describe('scanHubs', () => {
  it('pings this computer first, then each /24 once in batches of at most 32, leaving router agents out', async () => {
    await hubAt('127.0.0.1', { vid: 'v_someone01' });
    await hubAt('10.77.0.7');
    await hubAt('10.77.0.30', { adoptable: false });
    await hubAt('10.77.0.90', { configDamaged: true, vid: 'v_someone02' });
    await hubAt('10.77.0.200', { lite: true });
    const counting = countingLanFetch();
    page.env({ lanFetch: counting.lanFetch, ...addresses(['10.77.0.1', '10.77.0.50', '127.0.0.1']) });

    const found = await scanHubs();

    expect(found.map((c) => [c.host, c.adoptable, c.configDamaged, c.registered])).toEqual([
      ['10.77.0.7', true, false, false],
      ['10.77.0.90', false, true, true],
      ['10.77.0.30', false, false, false],
      ['127.0.0.1', false, false, true],
    ]);
    expect(counting.seen.urls[0]).toBe('http://127.0.0.1:8722/api/hub/ping');
    expect(counting.seen.urls).toHaveLength(1 + 254);
    expect(new Set(counting.seen.urls).size).toBe(255);
    expect(counting.seen.max).toBe(32);
  });

  it('is empty in a build that cannot reach the LAN, and scans this computer alone without addresses', async () => {
    await hubAt('127.0.0.1');
    page.env({ canDialLan: () => false });
    expect(await scanHubs()).toEqual([]);
    page.env({ canDialLan: () => true, invoke: async () => Promise.reject(new Error('no shell')) });
    expect((await scanHubs()).map((c) => c.host)).toEqual(['127.0.0.1']);
  });
});

describe('locateOwnHub', () => {
  it('probes registered hubs with the account’s key, this computer first, and stores the one of this vessel', async () => {
    const other = await hubAt('127.0.0.1', { vid: 'v_someone01', memberKeys: ['k1'] });
    const ours = await hubAt('10.77.0.40', { vid: VID, memberKeys: ['k1'] });
    await hubAt('10.77.0.41', { vid: VID, configDamaged: true, memberKeys: ['k1'] });
    page.env(addresses(['10.77.0.1']));
    const cloud = scriptedCloud({ 'GET /api/hub/key': { status: 200, body: { key: 'k1' } } });

    expect(await locateOwnHub({}, { ...cloud.ctx, vid: VID })).toBe('10.77.0.40');
    expect(page.storage.getItem('lt_hub_host')).toBe('10.77.0.40');
    expect(other.requestsTo('/api/hub/status')[0].key).toBe('k1');
    expect(ours.requestsTo('/api/hub/status')).toHaveLength(1);

    // Once per 10 minutes per vessel: a second call does not scan.
    const pings = ours.requestsTo('/api/hub/ping').length;
    expect(await locateOwnHub({}, { ...cloud.ctx, vid: VID })).toBeNull();
    expect(ours.requestsTo('/api/hub/ping')).toHaveLength(pings);
    page.clock.advance(10 * 60_000);
    expect(await locateOwnHub({}, { ...cloud.ctx, vid: VID })).toBe('10.77.0.40');
  });
});

describe('resolveSensorReportTarget', () => {
  const hubRecord = JSON.stringify([{ id: 'hub_ours', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true }]);
  let ctx: HubContext;

  beforeEach(() => {
    page.storage.setItem('lt_devices', hubRecord);
    ctx = scriptedCloud({ 'GET /api/hub/key': { status: 200, body: { key: 'k1' } } }).ctx;
    ctx.vid = VID;
  });

  const shell = (localIp: string) => ({
    inDesktopShell: () => true,
    invoke: async <T,>(cmd: string) => (cmd === 'get_local_ip' ? localIp : cmd === 'local_ipv4s' ? ['10.77.0.1'] : null) as T,
  });

  it('points sensors at this computer’s LAN address for a hub on this computer, arming its intake once', async () => {
    const hub = await hubAt('10.77.0.40', { vid: VID, memberKeys: ['k1'] });
    page.storage.setItem('lt_hub_host', '10.77.0.40');
    // The stored host is on the LAN already: used as it is.
    page.env(shell('10.77.0.40'));
    const target = await resolveSensorReportTarget('https://api.example', 'wh_1', ctx);
    expect(target).toEqual({ kind: 'hub', base: 'http://10.77.0.40:8722', reason: R.hub });
    expect(hub.state.shellySecret).toBe('wh_1');
    expect(page.storage.getItem('lt_hub_shelly_armed_' + VID)).toBe('wh_1');

    // Cached for a minute; after that, armed with the same secret: no new arming.
    const before = hub.requests.length;
    await resolveSensorReportTarget('https://api.example', 'wh_1', ctx);
    expect(hub.requests.length).toBe(before);
    page.clock.advance(60_000);
    await resolveSensorReportTarget('https://api.example', 'wh_1', ctx);
    expect(hub.requestsTo('/api/hub/config')).toHaveLength(1);
  });

  it('with the hub stored as 127.0.0.1, never hands sensors the loopback address', async () => {
    // A hub on this computer answers on every address of it.
    await hubAt('0.0.0.0', { vid: VID, memberKeys: ['k1'] });
    page.storage.setItem('lt_hub_host', '127.0.0.1');
    page.env(shell('10.77.0.40'));
    expect(await resolveSensorReportTarget('API', 'wh_1', ctx)).toMatchObject({ kind: 'hub', base: 'http://10.77.0.40:8722' });
    clearSensorReportCache();
    page.env(shell('127.0.0.1'));
    expect(await resolveSensorReportTarget('API', 'wh_1', ctx)).toEqual({ kind: 'cloud', base: 'API', reason: R.noSensorHost });
  });

  it('keeps sensors on the cloud for a hub of another vessel, a paused hub, or one that will not arm', async () => {
    const hub = await hubAt('10.77.0.40', { vid: 'v_someone01', memberKeys: ['k1'] });
    page.storage.setItem('lt_hub_host', '10.77.0.40');
    page.env(shell('10.77.0.40'));
    expect((await resolveSensorReportTarget('API', 'wh_1', ctx)).reason).toBe(R.otherVessel);

    hub.state.vid = VID;
    hub.state.enabled = false;
    clearSensorReportCache();
    expect((await resolveSensorReportTarget('API', 'wh_1', ctx)).reason).toBe(R.paused);

    hub.state.enabled = true;
    hub.fail({ path: '/api/hub/config', status: 500, times: Infinity });
    clearSensorReportCache();
    expect((await resolveSensorReportTarget('API', 'wh_1', ctx)).reason).toBe(R.notArmed);
    expect(page.storage.getItem('lt_hub_shelly_armed_' + VID)).toBeNull();
    clearSensorReportCache();
    expect((await resolveSensorReportTarget('API', '', ctx)).reason).toBe(R.noSecret);
  });

  it('looks for the hub when it does not answer where it was, and follows it', async () => {
    await hubAt('10.77.0.41', { vid: VID, memberKeys: ['k1'] });
    page.storage.setItem('lt_hub_host', '10.77.0.40');
    page.env(shell('10.77.0.40'));
    resetHubLocate();
    expect(await resolveSensorReportTarget('API', 'wh_1', ctx)).toMatchObject({ kind: 'hub', base: 'http://10.77.0.41:8722' });
    expect(page.storage.getItem('lt_hub_host')).toBe('10.77.0.41');
  });
});

describe('one road: find, enrol, command on the LAN, then through the relay', () => {
  const UID = 'owner-1';
  let cloud: FakeCloud;
  beforeAll(async () => {
    cloud = await startFakeCloud();
  });
  afterAll(() => cloud.close());

  it('finds the hub on this computer, signs it to the vessel and sends commands through the door that works', async () => {
    cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
    const hub = await hubAt('127.0.0.1', { hubId: 'hub_road0001' });
    page.env(addresses([]));
    const token = makeEmulatorStyleToken(UID);
    const ctx: HubContext = { getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };

    const [found] = await scanHubs();
    expect(found).toMatchObject({ host: '127.0.0.1', adoptable: true });
    expect(await bootstrapHub('Nav station', ctx)).toEqual({ ok: true, hubId: 'hub_road0001' });
    // The hub opens its own connection to the cloud with the credential it was given.
    await cloud.hub.connect(VID, hub.link(), hub.state.token);

    expect(await hubValveCommand({ devId: 'valve-1', action: 'open', durationSecs: 600 }, ctx, { hold: true })).toBeNull();
    expect(hub.state.valveCommands.map((c) => [c.door, c.body.action])).toEqual([['lan', 'open']]);

    await hub.stop();
    expect(await hubValveCommand({ devId: 'valve-1', action: 'close' }, ctx, { hold: true })).toBeNull();
    expect(hub.state.valveCommands.map((c) => [c.door, c.body.action])).toEqual([
      ['lan', 'open'],
      ['relay', 'close'],
    ]);

    // With the hub offline as well, the relay holds the command until it reconnects.
    cloud.hub.disconnect(VID);
    const held = await hubValveCommand({ devId: 'valve-1', action: 'close' }, ctx, { hold: true });
    expect(held).toMatchObject({ devId: 'valve-1', action: 'close' });
    await cloud.hub.connect(VID, hub.link(), hub.state.token);
    expect(await pollHeldCommand(VID, held!.id, 0, ctx)).toMatchObject({ kind: 'view', view: { state: 'delivered', status: 200 } });
    expect(hub.state.valveCommands).toHaveLength(3);
  });
});
