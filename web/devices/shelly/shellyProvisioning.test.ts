import { describe, expect, it } from 'vitest';

import { createManualClock, sleepOn, type ManualClock } from '../../core/base/clock';
import { FakeShellyDevice, type FakeShellyDeviceOptions } from '../../../tests/fakes/shelly/device';
import type { ShellyRpcFn } from './shellyRpc';
import { hubWiringRequest, isSleepyShelly, wiringHooks, desiredSensorHooks } from './shellyProvisionModel';
import {
  AP_TEXTS,
  WAKE_TEXTS,
  bluetoothNextStep,
  findWakingSensor,
  runAccessPointSetup,
  runHubWiring,
  unfinishedText,
  wakeCandidates,
  writeAlertHooks,
  type ProvisionDeps,
} from './shellyProvisioning';

async function drive<T>(p: Promise<T>, clock: ManualClock, stepMs = 100): Promise<T> {
  let done = false;
  p.then(
    () => (done = true),
    () => (done = true),
  );
  for (let i = 0; i < 200_000 && !done; i++) {
    await new Promise((r) => setImmediate(r));
    if (!done) clock.advance(stepMs);
  }
  return p;
}

const rpcOf = (d: FakeShellyDevice): ShellyRpcFn => async (method, params) => {
  const o = d.call(method, params);
  if ('error' in o) throw new Error(o.error.message);
  return o.result;
};

describe('handing a sensor to the hub, on a fake clock', () => {
  function hub(states: ((n: number) => Record<string, unknown> | null)) {
    let polls = 0;
    const wired: Record<string, unknown>[] = [];
    return {
      wired,
      deps: (clock: ManualClock) => ({
        clock,
        wire: async (r: Record<string, unknown>) => void wired.push(r),
        sensors: async () => {
          const s = states(++polls);
          return s ? [{ id: 'shellyfloodg4-aa', ...s }] : [];
        },
      }),
    };
  }

  it('follows the hub’s attempts to the wired state', async () => {
    const clock = createManualClock(0);
    const h = hub((n) => (n < 25 ? { state: 'looking', attempts: n } : { state: 'wired', host: '192.168.8.9', bleDisabled: true }));
    const seen: string[] = [];
    const out = await drive(runHubWiring({ id: 'shellyfloodg4-aa' }, h.deps(clock), (t) => seen.push(t)), clock);
    expect(out).toMatchObject({ kind: 'wired', text: 'The hub reached the sensor at 192.168.8.9 and verified its alert destinations; Bluetooth is off until a factory reset.' });
    expect(seen[0]).toBe('Handing the sensor to the hub…');
    expect(seen[1]).toBe('The hub is looking for the sensor on the vessel network (1 tries)…');
    expect(seen[7]).toContain('(7 tries)… If it has gone back to sleep');
    expect(seen[20]).toContain('(20 tries, 1 min)…');
    expect(h.wired).toHaveLength(1);
  });

  it('ends after 10 minutes without the sensor', async () => {
    const clock = createManualClock(0);
    const h = hub(() => ({ state: 'looking', attempts: 1 }));
    const out = await drive(runHubWiring({ id: 'shellyfloodg4-aa' }, h.deps(clock), () => {}), clock, 1000);
    expect(out.kind).toBe('timeout');
    expect(out.text).toBe('The hub did not find the sensor within 10 minutes. It keeps looking in the background — you can also press the sensor’s button and try again.');
    expect(clock.now()).toBe(600_000);
  });

  it.each([
    { what: 'a failed wiring', states: () => ({ state: 'failed', lastError: 'No free hook slot' }), want: { kind: 'failed', text: 'No free hook slot' } },
  ])('answers $what', async ({ states, want }) => {
    const clock = createManualClock(0);
    expect(await drive(runHubWiring({ id: 'shellyfloodg4-aa' }, hub(states).deps(clock), () => {}), clock)).toEqual(want);
  });

  it('a hub that cannot be reached', async () => {
    const clock = createManualClock(0);
    const out = await runHubWiring({ id: 'x' }, { clock, wire: async () => Promise.reject(''), sensors: async () => [] }, () => {});
    expect(out).toEqual({ kind: 'error', text: 'The hub could not be reached.' });
  });

  it.each([
    { id: 'shellyplusht-aa', role: 'Environmental Sensor', hub: true, ip: '192.168.8.9', want: 'hub_wiring' },
    { id: 'shellyfloodg4-aa', role: 'Flood Sensor', hub: true, ip: null, want: 'hub_wiring' },
    { id: 'shellyplus1pm-aa', role: 'Switch', hub: true, ip: '192.168.8.9', want: 'reach_lan' },
    { id: 'shellyplus1pm-aa', role: 'Switch', hub: true, ip: null, want: 'confirm' },
    { id: 'shellyplusht-aa', role: 'Environmental Sensor', hub: false, ip: '192.168.8.9', want: 'reach_lan' },
  ])('after Bluetooth, a $role with a wiring hub $hub goes to $want', ({ id, role, hub: wires, ip, want }) => {
    const hooks = wiringHooks({ shellyId: id, role, hubBase: 'http://__HUB__:8722', apiBase: 'https://api.example', vid: 'v', secret: 's' });
    expect(bluetoothNextStep(isSleepyShelly(id, role), wires, hooks.length, ip)).toBe(want);
  });
});

describe('catching a sleeping sensor, on a fake clock', () => {
  function net(clock: ManualClock, awake: (host: string, now: number) => Record<string, unknown> | null) {
    const asked: string[] = [];
    let inFlight = 0;
    let most = 0;
    return {
      asked,
      most: () => most,
      deps: {
        clock,
        ownAddresses: async () => ['192.168.8.23'],
        probe: async (host: string, ms: number) => {
          asked.push(host);
          inFlight++;
          most = Math.max(most, inFlight);
          try {
            const answer = awake(host, clock.now());
            if (answer) return answer;
            await sleepOn(clock, ms);
            throw new Error('timed out');
          } finally {
            inFlight--;
          }
        },
      },
    };
  }

  it('lists the record’s address first, then the /24, each once', () => {
    const hosts = wakeCandidates('192.168.8.140', ['192.168.8.23', '10.1.2.3']);
    expect(hosts.slice(0, 3)).toEqual(['192.168.8.140', '192.168.8.1', '192.168.8.2']);
    expect(hosts).toHaveLength(1 + 254 + 253 + 1 - 1);
    expect(new Set(hosts).size).toBe(hosts.length);
  });

  it('a round over 254 silent hosts takes about 10 s, 32 at a time', async () => {
    const clock = createManualClock(0);
    const n = net(clock, () => null);
    const search = findWakingSensor('shellyfloodg4-aa', null, n.deps);
    await drive(
      (async () => {
        while (n.asked.length < 255) await sleepOn(clock, 100);
      })(),
      clock,
    );
    expect(clock.now()).toBeGreaterThanOrEqual(9_600);
    expect(clock.now()).toBeLessThanOrEqual(11_500);
    expect(n.most()).toBe(32);
    expect(await drive(search, clock, 1000)).toBeNull();
    // The window closes at 300 s; probes already under way end within their 1.2 s.
    expect(clock.now()).toBeLessThanOrEqual(302_000);
  });

  it('finds a sensor at its last address that answers only from 20 s to 25 s', async () => {
    const clock = createManualClock(0);
    const n = net(clock, (host, now) => (host === '192.168.8.140' && now >= 20_000 && now < 25_000 ? { id: 'ShellyFloodG4-AA' } : null));
    expect(await drive(findWakingSensor('shellyfloodg4-aa', '192.168.8.140', n.deps), clock)).toBe('192.168.8.140');
    expect(clock.now()).toBeLessThan(25_000);
  });
});

describe('writing a woken sensor’s alerts', () => {
  const desired = desiredSensorHooks('shellyflood-1', 'Flood Sensor', 's', { hubBase: 'http://192.168.8.5:8722', apiBase: 'https://api.example', vid: 'v' });
  const opts: FakeShellyDeviceOptions = { id: 'shellyflood-1', supportedEvents: ['flood.alarm', 'flood.alarm_off'] };

  it('updates a held hook, creates the other, and verifies', async () => {
    const d = new FakeShellyDevice({ ...opts, hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: 'ha', urls: ['http://192.168.8.77:8123/ha'] }] });
    const r = await writeAlertHooks(rpcOf(d), '192.168.8.140', desired, () => {});
    expect(r).toMatchObject({ ok: true, missing: [], detail: WAKE_TEXTS.verified });
    expect(d.hooksFor('flood.alarm')[0].urls).toEqual([...desired[0].urls, 'http://192.168.8.77:8123/ha']);
    expect(d.hooksFor('flood.alarm_off')[0]).toMatchObject({ name: 'mgtl', urls: desired[1].urls });
  });

  it('adds the destinations a one-URL-per-hook sensor dropped, one hook each', async () => {
    const d = new FakeShellyDevice({ ...opts, oneUrlPerHook: true });
    const seen: string[] = [];
    const r = await writeAlertHooks(rpcOf(d), '192.168.8.140', desired, (t) => seen.push(t));
    expect(seen).toEqual([WAKE_TEXTS.oneUrl]);
    expect(r.ok).toBe(true);
    expect(d.hooksFor('flood.alarm').map((h) => h.urls)).toEqual([[desired[0].urls[0]], [desired[0].urls[1]]]);
  });

  it('says how many are missing when the slots are full', async () => {
    const d = new FakeShellyDevice({ ...opts, oneUrlPerHook: true, hookSlots: 2 });
    const r = await writeAlertHooks(rpcOf(d), '192.168.8.140', desired, () => {});
    expect(r).toMatchObject({ ok: false, detail: 'The sensor accepted some destinations but not all (2 missing). Its hook slots may be full.' });
  });
});

describe('the access-point path', () => {
  function ap(opts: FakeShellyDeviceOptions, faults: { method: string; message: string }[] = []) {
    const d = new FakeShellyDevice({ sensorAddon: true, ...opts });
    for (const f of faults) d.fail({ method: f.method, times: Infinity, error: { code: -1, message: f.message } });
    const realms: string[] = [];
    const deps: ProvisionDeps = {
      rpcAt: () => rpcOf(d),
      setPassword: async (_host, realm) => {
        realms.push(realm);
        const o = d.call('Shelly.SetAuth', { user: 'admin', realm, ha1: 'a'.repeat(64) });
        if ('error' in o) throw new Error(o.error.message);
      },
      clock: createManualClock(0),
    };
    return { d, deps, realms };
  }
  const input = { ssid: 'BoatNet', password: 'harbour-5', devicePassword: 'vessel-pw', cloud: { apiBase: 'https://api.example', vid: 'v', secret: 's' }, tempUnit: 'c' as const };

  it('arms a Uni: voltmeter, cloud hooks, the password with the device’s id as realm, then the Wi-Fi', async () => {
    const { d, deps, realms } = ap({ id: 'shellyplusuni-a1', app: 'PlusUni', supportedEvents: ['voltmeter.change'], status: {} });
    const seen: string[] = [];
    const out = await runAccessPointSetup(deps, input, (t) => seen.push(t));
    expect(seen).toEqual([AP_TEXTS.gettingId, AP_TEXTS.voltmeter, AP_TEXTS.cloudAlerts, AP_TEXTS.securing, AP_TEXTS.sendingWifi]);
    expect(out).toMatchObject({ shellyId: 'shellyplusuni-a1', role: 'Low Power Sensor', unfinished: [], cloudHooksBase: 'https://api.example' });
    expect(realms).toEqual(['shellyplusuni-a1']);
    expect(d.sta).toEqual({ ssid: 'BoatNet', pass: 'harbour-5', is_open: false, enable: true });
    expect(d.hooksFor('voltmeter.change')).toHaveLength(1);
  });

  it('a failed hook write and password leave the set-up unfinished, not a failure', async () => {
    const { deps } = ap({ id: 'shellyplusuni-a1', app: 'PlusUni', supportedEvents: ['voltmeter.change'] }, [
      { method: 'Webhook.Create', message: 'no slots' },
      { method: 'Shelly.SetAuth', message: 'nope' },
    ]);
    const out = await runAccessPointSetup(deps, input, () => {});
    expect(out.unfinished).toEqual(['cloud alerts', 'password']);
    expect(out.cloudHooksBase).toBeUndefined();
    expect(unfinishedText(out.unfinished)).toBe(
      '⚠️ The device was added, but turning on cloud alerts and securing it with the vessel password did not finish. When you are on the same network as the device, open its panel in Settings and run 🩺 Scan for issues to finish.',
    );
  });

  it('without an id the device is not secured; a refused Wi-Fi is the error line', async () => {
    const { d, deps, realms } = ap({ id: '', app: 'PlusUni' }, [{ method: 'Wifi.SetConfig', message: 'Bad SSID' }]);
    (d as { status: Record<string, unknown> }).status.sys = {};
    await expect(runAccessPointSetup(deps, { ...input, cloud: null }, () => {})).rejects.toThrow('Error: Bad SSID. Are you connected to the Shelly AP?');
    expect(realms).toEqual([]);
  });
});

describe('the wiring request for a hub on this computer', () => {
  it('uses the placeholder host', () => {
    const r = hubWiringRequest({ shellyId: 'shellyfloodg4-aa', role: 'Flood Sensor', hubBase: 'http://__HUB__:8722', apiBase: null, vid: 'v' });
    expect((r.hooks as { urls: string[] }[])[0].urls[0]).toMatch(/^http:\/\/__HUB__:8722\/api\/hub\/shelly\?vid=v&device=shellyfloodg4-aa&event=flood\.alarm/);
  });
});
