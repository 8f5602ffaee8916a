import { describe, expect, it, vi } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { FakeShellyDevice, type FakeShellyDeviceOptions } from '../../../tests/fakes/shelly/device';
import { FIX_WAIT_MS, healthSummary, runHealthFix, scanDeviceHealth, type HealthFixDeps, type HealthScanContext } from './deviceHealth';
import { shellyHookUrl } from '../shelly/shellyHooks';
import type { ShellyRpcFn } from '../shelly/shellyRpc';

const API = 'https://api.example.test';
const HUB = 'http://192.168.8.10:8722';
const ctx: HealthScanContext = { webhookBase: API, webhookSecret: 'sek', signedIn: true, localDeviceHttp: true };

const rec = (fields: Partial<DeviceRecord>): DeviceRecord => ({ id: 'mgt_sh_1', name: 'S', type: 'shelly_sensor', role: 'High Power Sensor', ...fields });

const rpcOf =
  (d: FakeShellyDevice): ShellyRpcFn =>
  async (method, params) => {
    const o = d.call(method, params);
    if ('error' in o) throw new Error(o.error.message);
    return o.result;
  };

const hook = (form: 'cloud' | 'hub', event: string, secret: string | null = 'sek') =>
  shellyHookUrl(form, form === 'hub' ? HUB : API, 'v_1', 'shellyflood-1', event, secret);

const titles = (findings: { title: string; severity: string }[]) => findings.map((f) => `${f.severity}: ${f.title}`);

function device(opts: FakeShellyDeviceOptions & { password?: boolean } = {}): FakeShellyDevice {
  const d = new FakeShellyDevice({
    id: 'shellyflood-1',
    status: { wifi: { sta_ip: '192.168.8.140', rssi: -50 } },
    ...opts,
  });
  if (opts.password) d.ha1 = 'x'.repeat(64);
  return d;
}

describe('scanning a Shelly device', () => {
  it.each([
    {
      what: 'no password, healthy cloud hooks',
      record: {},
      dev: { hooks: [{ cid: 0, enable: true, event: 'switch.on', name: 'qb', urls: [hook('cloud', 'switch.on')] }] },
      scan: {},
      want: ['warn: No local password set', 'ok: Good signal (-50 dBm)', 'ok: Cloud alerts registered'],
    },
    {
      what: 'a Uni without its voltmeter',
      record: { role: 'Low Power Sensor' },
      dev: { password: true },
      scan: {},
      want: ['ok: Local password set', 'error: Voltmeter not enabled', 'ok: Good signal (-50 dBm)', 'error: Cloud alerts not registered'],
    },
    {
      what: 'a Uni with its voltmeter, a stale address and an update',
      record: { role: 'Low Power Sensor', localIp: '192.168.8.9', fwUpdateVersion: '1.5.0' },
      dev: { password: true, status: { 'voltmeter:100': { voltage: 12 }, wifi: { sta_ip: '192.168.8.140', rssi: -80 } } },
      scan: { signedIn: false },
      want: [
        'ok: Local password set',
        'ok: Voltmeter enabled',
        'warn: Weak signal (-80 dBm)',
        'warn: Stored IP is stale',
        'info: Firmware update available',
        'info: Cloud alert checks skipped',
      ],
    },
    {
      what: 'a flood sensor hooked at the hub only',
      record: { role: 'Flood Sensor', localIp: '192.168.8.140' },
      dev: {
        password: true,
        hooks: ['flood.alarm', 'flood.alarm_off'].map((event) => ({ cid: 0, enable: true, event, name: 'qb', urls: [hook('hub', event)] })),
      },
      scan: {},
      want: ['ok: Local password set', 'ok: Good signal (-50 dBm)', 'ok: Alerts registered via the hub'],
    },
    {
      what: 'hooks at hub and cloud without the secret or alarm_off',
      record: { role: 'Flood Sensor' },
      dev: { password: true, hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: 'qb', urls: [hook('hub', 'flood.alarm', null), hook('cloud', 'flood.alarm', null)] }] },
      scan: {},
      want: ['ok: Local password set', 'ok: Good signal (-50 dBm)', 'error: Webhooks missing the auth secret', 'warn: No flood.alarm_off webhook'],
    },
    {
      what: 'old hooks without the address tracker',
      record: {},
      dev: { password: true, hooks: [{ cid: 0, enable: true, event: 'switch.on', name: 'qb', urls: [`${API}/api/shelly?vid=v_1&event=switch.on&k=sek`] }] },
      scan: {},
      want: ['ok: Local password set', 'ok: Good signal (-50 dBm)', 'info: Webhooks predate the LAN-IP tracker', 'ok: Cloud alerts registered'],
    },
  ])('$what', async ({ record, dev, scan, want }) => {
    const d = device(dev);
    const findings = await scanDeviceHealth(rec(record), '192.168.8.140', { rpc: rpcOf(d), ctx: { ...ctx, ...scan } });
    expect(titles(findings)).toEqual(want);
  });

  it('the hub-and-cloud finding names both hosts; a stale address carries the new one', async () => {
    const d = device({
      password: true,
      hooks: [{ cid: 0, enable: true, event: 'switch.on', name: 'qb', urls: [hook('hub', 'switch.on'), hook('cloud', 'switch.on')] }],
    });
    const findings = await scanDeviceHealth(rec({ localIp: '192.168.8.9' }), '192.168.8.9', { rpc: rpcOf(d), ctx });
    expect(findings.find((f) => f.title === 'Alerts registered at the hub and the cloud')?.detail).toContain('192.168.8.10:8722');
    expect(findings.find((f) => f.title === 'Stored IP is stale')?.newAddress).toBe('192.168.8.140');
  });

  it.each([
    { record: { role: 'Flood Sensor' }, want: 'info: Device is asleep' },
    { record: { role: 'Environmental Sensor', batteryPowered: true }, want: 'info: Device is asleep' },
    { record: { role: 'High Power Sensor' }, want: 'error: Device unreachable' },
  ])('a device that does not answer: $want', async ({ record, want }) => {
    const rpc: ShellyRpcFn = async () => {
      throw new Error('timed out');
    };
    expect(titles(await scanDeviceHealth(rec(record), '192.168.8.140', { rpc, ctx }))).toEqual([want]);
  });

  it('without LAN access or an address nothing is dialled', async () => {
    const rpc = vi.fn<ShellyRpcFn>();
    expect(titles(await scanDeviceHealth(rec({ fwUpdateVersion: '2' }), 'h', { rpc, ctx: { ...ctx, localDeviceHttp: false } }))).toEqual([
      'info: On-device checks skipped',
      'info: Firmware update available',
    ]);
    expect(titles(await scanDeviceHealth(rec({}), ' ', { rpc, ctx }))).toEqual(['error: No local address known']);
    expect(rpc).not.toHaveBeenCalled();
  });
});

describe('scanning a LinkTap valve', () => {
  const valve = rec({ type: 'linktap_valve', role: 'Fresh Water', linktapGatewayId: 'GW1', linktapDeviceId: 'LT1' });
  const answer = (ret: number | null) => async () => JSON.stringify(ret === null ? { cmd: 3 } : { cmd: 3, ret });

  it.each([
    { what: 'reachable', record: valve, linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' }, probe: answer(0), want: ['ok: Local gateway reachable'] },
    { what: 'reachable without ret', record: valve, linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' }, probe: answer(null), want: ['ok: Local gateway reachable'] },
    {
      what: 'refused ids',
      record: valve,
      linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' },
      probe: async () => '<html><body>{"cmd":3,"ret":1}</body></html>',
      want: ['ok: Local gateway reachable', 'warn: Gateway refused this valve'],
    },
    {
      what: 'no answer',
      record: valve,
      linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' },
      probe: async () => {
        throw new Error('refused');
      },
      want: ['warn: Local gateway not reachable'],
    },
    {
      what: 'unmapped, no address',
      record: { ...valve, linktapGatewayId: '' },
      linktap: { gatewayId: '', gatewayIp: '' },
      probe: answer(0),
      want: ['error: Valve not fully mapped', 'warn: Local gateway address not set'],
    },
    { what: 'no gateway id', record: valve, linktap: { gatewayId: '', gatewayIp: '192.168.4.7' }, probe: answer(0), want: ['warn: No local gateway ID', 'ok: Local gateway reachable'] },
  ])('$what', async ({ record, linktap, probe, want }) => {
    expect(titles(await scanDeviceHealth(record, '', { ctx, linktap, linktapProbe: probe }))).toEqual(want);
  });

  it('asks command 3 with the vessel’s gateway id and the valve id', async () => {
    const probe = vi.fn(async () => '{"ret":0}');
    await scanDeviceHealth(valve, '', { ctx, linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' }, linktapProbe: probe });
    expect(probe).toHaveBeenCalledWith('192.168.4.7', JSON.stringify({ cmd: 3, gw_id: 'GW1', dev_id: 'LT1' }));
  });

  it('in the browser and signed out: read-only and signed out, no probe', async () => {
    const probe = vi.fn(async () => '{}');
    const findings = await scanDeviceHealth(valve, '', {
      ctx: { ...ctx, localDeviceHttp: false, signedIn: false },
      linktap: { gatewayId: 'GW1', gatewayIp: '192.168.4.7' },
      linktapProbe: probe,
    });
    expect(titles(findings)).toEqual(['info: Read-only in the web app', 'info: Signed out']);
    expect(probe).not.toHaveBeenCalled();
  });
});

describe('scanning a router', () => {
  const router = rec({ type: 'network_device', role: 'Connectivity' });
  it('without a probe says so; with one answers its findings', async () => {
    expect(titles(await scanDeviceHealth(router, '', { ctx }))).toEqual(['info: Scan unavailable']);
    const netProbe = async () => [{ severity: 'ok' as const, title: 'Router reachable', detail: '' }];
    expect(titles(await scanDeviceHealth(router, '', { ctx, netProbe }))).toEqual(['ok: Router reachable']);
    expect(titles(await scanDeviceHealth(router, '', { ctx: { ...ctx, localDeviceHttp: false }, netProbe }))).toEqual(['info: On-device checks skipped']);
  });
});

describe('the summary', () => {
  it.each([
    { severities: ['ok', 'ok'], want: 'No issues found.' },
    { severities: ['ok', 'info'], want: '1 issue found.' },
    { severities: ['warn', 'error', 'ok'], want: '2 issues found.' },
  ])('$severities → $want', ({ severities, want }) =>
    expect(healthSummary(severities.map((s) => ({ severity: s as 'ok', title: '', detail: '' })))).toBe(want));
});

describe('fixes', () => {
  function deps(d: FakeShellyDevice, over: Partial<HealthFixDeps> = {}): HealthFixDeps & { lines: string[]; updates: unknown[] } {
    const lines: string[] = [];
    const updates: unknown[] = [];
    return {
      rpc: rpcOf(d),
      vesselPassword: () => 'pw',
      setPassword: async (realm, password) => {
        const o = d.call('Shelly.SetAuth', { user: 'admin', realm, ha1: password.length ? 'a'.repeat(64) : null });
        if ('error' in o) throw new Error(o.error.message);
      },
      vid: () => 'v_1',
      apiBase: API,
      webhookSecret: async () => 'sek',
      resolveTarget: async (base) => ({ kind: 'cloud', base, reason: 'cloud, for the test' }),
      updateDevice: (id, fields) => updates.push({ id, fields }),
      progress: (t) => lines.push(t),
      lines,
      updates,
      ...over,
    };
  }

  it('sets the vessel password in the device’s own realm', async () => {
    const d = new FakeShellyDevice({ id: 'shellyplus1pm-c4d5' });
    const dd = deps(d);
    expect(await runHealthFix('set_password', rec({ shellyDeviceId: 'SHELLYPLUS1PM-C4D5' }), dd)).toBe(FIX_WAIT_MS.normal);
    expect(d.setupLog.map((e) => e.params.realm)).toEqual(['shellyplus1pm-c4d5']);
    expect(dd.lines).toEqual(['Setting the vessel password on the device…', 'Applied — rescanning…']);
  });

  it('refuses without a vessel password, and without a vessel', async () => {
    const d = new FakeShellyDevice();
    await expect(runHealthFix('set_password', rec({}), deps(d, { vesselPassword: () => '' }))).rejects.toThrow(
      'This vessel has no Shelly local password yet — set one in Settings → General first.',
    );
    await expect(runHealthFix('reregister_webhooks', rec({}), deps(d, { vid: () => '' }))).rejects.toThrow('No active vessel.');
    expect(d.setupLog).toEqual([]);
  });

  it('enabling the voltmeter reboots and waits 15 s', async () => {
    const d = new FakeShellyDevice({ sensorAddon: true, status: {} });
    const dd = deps(d);
    expect(await runHealthFix('enable_voltmeter', rec({}), dd)).toBe(FIX_WAIT_MS.reboot);
    expect(dd.lines.at(-1)).toBe('Applied — waiting for the device to reboot, then rescanning…');
  });

  it('re-registers the hooks for the report target and notes the cloud base', async () => {
    const d = new FakeShellyDevice({ id: 'shellyplus1-1', supportedEvents: ['switch.on', 'switch.off'] });
    const dd = deps(d);
    await runHealthFix('reregister_webhooks', rec({ shellyDeviceId: 'shellyplus1-1' }), dd);
    expect(d.hooksFor('switch.on')[0].urls[0]).toContain(`${API}/api/shelly?vid=v_1`);
    expect(d.hooksFor('switch.on')[0].urls[0]).toContain('&k=sek');
    expect(dd.updates).toEqual([{ id: 'mgt_sh_1', fields: { webhookCloudBase: API } }]);
    expect(dd.lines[0]).toBe('cloud, for the test');
  });

  it('enable_gps runs the router’s switch-on, and without one says it cannot', async () => {
    await expect(runHealthFix('enable_gps', rec({}), deps(new FakeShellyDevice()))).rejects.toThrow('This router’s GPS cannot be switched on from here.');
    const enableRouterGps = vi.fn(async () => {});
    expect(await runHealthFix('enable_gps', rec({}), deps(new FakeShellyDevice(), { enableRouterGps }))).toBe(FIX_WAIT_MS.gps);
  });
});
