import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { createFakeGlinet, type FakeGlinet } from '../../../tests/fakes/glinet/index';
import { inProcessFetch } from '../../../tests/fakes/routerHttp';
import { glinetSessions } from '../drivers/glinet';
import { ROUTER_DRIVERS } from '../drivers/index';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import { CHALLENGE_BODY, addAppManagedRouter, addHubManagedRouter, discoverGlinet, discoveryCandidates, type RouterForm } from './wizardLogic';

const form = (patch: Partial<RouterForm> = {}): RouterForm => ({ vendor: 'glinet', name: '', host: '192.168.8.1', port: '80', username: '', password: '', ...patch });

describe('discovery', () => {
  it('asks the gateway, then .1 and .254 of each local /24, each once and in that order', async () => {
    const candidates = discoveryCandidates(['192.168.8.1'], ['192.168.8.23', '10.0.0.5']);
    expect(candidates).toEqual(['192.168.8.1', '192.168.8.254', '10.0.0.1', '10.0.0.254']);
    const asked: string[] = [];
    const fake = createFakeGlinet();
    const fetch = inProcessFetch({ 'http://10.0.0.1': fake.handle, 'http://10.0.0.254': fake.handle });
    const host = await discoverGlinet(candidates, (url, body) => {
      asked.push(url);
      expect(body).toBe(CHALLENGE_BODY);
      return fetch(url, { method: 'POST', body });
    });
    expect(asked.sort()).toEqual(candidates.map((c) => `http://${c}/rpc`).sort());
    expect(host).toBe('10.0.0.1');
  });

  it('finds nothing when no candidate answers a 4.x challenge', async () => {
    const legacy = createFakeGlinet({ legacy3x: true });
    const fetch = inProcessFetch({ 'http://192.168.8.1': legacy.handle });
    expect(await discoverGlinet(['192.168.8.1', '192.168.8.254'], (url, body) => fetch(url, { method: 'POST', body }))).toBeNull();
  });
});

describe('adding an app-managed GL.iNet', () => {
  let fake: FakeGlinet;
  let restore: () => void;
  let saved: { id: string; password?: string }[];
  beforeEach(() => {
    glinetSessions.clear();
    saved = [];
  });
  afterEach(() => restore());

  const deps = (wifi: { ssid: string; password: string | null } | null, devicePassword: string | null = 'Vessel-PW-42') => ({
    vid: 'v_boat',
    devicePassword: async () => devicePassword,
    wifi: wifi && { ...wifi, savedAt: 1 },
    login: (f: RouterForm, c: { password?: string }) => ROUTER_DRIVERS.glinet.login!({ netHost: f.host, netPort: 80 }, c),
    saveCredential: async (id: string, c: { password?: string }) => (saved.push({ id, password: c.password }), true),
    randomId: () => 'abcdefghi',
    onProgress: () => {},
  });

  it('a router that was never set up gets the device password and the vessel Wi-Fi, and is stored with that password', async () => {
    fake = createFakeGlinet({ initialized: false });
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch } });
    const outcome = await addAppManagedRouter(
      { form: form(), uninitialised: true, applyWifi: true, providesGps: true, probe: null },
      deps({ ssid: 'BoatNet', password: 'harbour-5x' }),
    );
    expect(outcome).toMatchObject({ ok: true, setPassword: true, record: { id: 'mgt_net_9483c4123456', netModel: 'GL-X3000', netHost: '192.168.8.1' } });
    expect(fake.state.initArgs).toEqual({ lang: 'auto', username: 'root', password: 'Vessel-PW-42', ssid: 'BoatNet', password_wifi: 'harbour-5x' });
    expect(saved).toEqual([{ id: 'mgt_net_9483c4123456', password: 'Vessel-PW-42' }]);
  });

  it('without the device password nothing is touched', async () => {
    fake = createFakeGlinet({ initialized: false });
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch } });
    const outcome = await addAppManagedRouter({ form: form(), uninitialised: true, applyWifi: true, providesGps: true, probe: null }, deps(null, null));
    expect(outcome).toEqual({ ok: false, error: 'Couldn’t get this vessel’s Device Password — you need co-owner access and a connection the first time.' });
    expect(fake.state.initArgs).toBeNull();
  });

  it('a set-up router gets the vessel network on its non-guest networks', async () => {
    fake = createFakeGlinet();
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch } });
    const outcome = await addAppManagedRouter(
      { form: form({ password: 'router-pw' }), uninitialised: false, applyWifi: true, providesGps: false, probe: null },
      deps({ ssid: 'BoatNet', password: 'short' }),
    );
    expect(outcome).toEqual({ ok: false, error: 'A Wi-Fi password must be at least 8 characters.' });
    await addAppManagedRouter({ form: form({ password: 'router-pw' }), uninitialised: false, applyWifi: true, providesGps: false, probe: null }, deps({ ssid: 'BoatNet', password: 'harbour-5x' }));
    expect(fake.callsTo('wifi', 'set_config').map((c) => c.args)).toEqual([{ iface_name: 'wlan0', ssid: 'BoatNet', key: 'harbour-5x' }]);
  });
});

describe('adding a hub-managed router', () => {
  it('a router whose device token cannot be issued is added with cloud reporting off and says why', async () => {
    const actions: Record<string, unknown>[] = [];
    const outcome = await addHubManagedRouter(
      { form: form({ vendor: 'peplink', host: '10.0.0.2', port: '443', password: 'pep-pw' }), probe: null, gpsOn: true },
      {
        hubAction: async (body) => (actions.push(body), body.action === 'probe' ? { ok: true, probe: { model: 'MAX BR1', mac: '00:1A:DD:01:02:03' }, gpsSupported: 'yes' } : { ok: true }),
        mintToken: async () => ({ ok: false, error: 'HTTP 503' }),
        randomId: () => 'r12345678',
        devices: [] as DeviceRecord[],
        onProgress: () => {},
      },
    );
    expect(outcome.ok).toBe(true);
    if (!outcome.ok) return;
    expect(outcome.message).toBe('Added — the hub is managing it, but cloud reporting could not be set up: HTTP 503. You can retry from its settings.');
    expect(outcome.router).toMatchObject({ id: 'mgt_net_001add010203', netManagedBy: 'hub', netAgentEnrolled: false, name: 'MAX BR1' });
    expect(actions.map((a) => a.action)).toEqual(['probe', 'add']);
    expect(actions[1]).toMatchObject({ username: 'admin', gpsEnabled: true, gpsDevId: 'mgt_gps_r12345678', pollSecs: 300 });
    expect(actions[1]).not.toHaveProperty('agentToken');
    expect(outcome.records.find((d) => d.type === 'gps_source')).toMatchObject({ gpsSource: 'peplink', gpsPrimary: true, gpsRouterId: 'mgt_net_001add010203' });
  });
});
