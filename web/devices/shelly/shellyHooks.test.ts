import { describe, expect, it } from 'vitest';

import { FakeShellyDevice, type FakeShellyDeviceOptions } from '../../../tests/fakes/shelly/device';
import {
  setShellyHooks,
  setShellyHooksCloud,
  setShellyHooksHub,
  setShellyHooksLocal,
  setShellyHooksRelay,
  shellyEventExtra,
  shellyEventMatches,
  shellyHookUrl,
} from './shellyHooks';
import type { ShellyRpcFn } from './shellyRpc';

const NEW = 'http://192.168.1.20:3030';
const OLD = 'http://192.168.1.11:3030';
const API = 'https://api.example.test';
const HUB = 'http://192.168.1.5:8722';
const SECRET = 'wh-s3cret';
const ID = 'shellyflood-00aa';
const FOREIGN_1 = 'http://192.168.1.77:8123/api/webhook/ha-flood';
const FOREIGN_2 = 'https://maker.example.org/trigger/flood';

/** The in-memory device as the writer's `rpc` seam: device errors throw, as shellyRpc does. */
function device(opts: FakeShellyDeviceOptions = {}) {
  const d = new FakeShellyDevice({ id: ID, status: { 'flood:0': { alarm: false }, 'switch:1': { output: false } }, ...opts });
  const rpc: ShellyRpcFn = async (method, params) => {
    const o = d.call(method, params);
    if ('error' in o) throw new Error(o.error.message);
    return o.result;
  };
  const writes = () => d.calls.filter((c) => /^Webhook\.(Create|Update|Delete)$/.test(c.method)).map((c) => c.method);
  return { d, rpc, writes };
}

const localUrl = (event: string, base = NEW) => shellyHookUrl('local', base, 'v_boat', ID, event, SECRET);
const oldLocal = (event: string) => shellyHookUrl('local', OLD, 'v_boat', ID, event, SECRET);

describe('which events get a hook', () => {
  it.each([
    ['flood.alarm', true], ['Flood.Alarm_Off', true], ['smoke.alarm', true], ['temperature.change', true],
    ['humidity.change', true], ['voltmeter.change', true], ['pm1.voltage_change', true], ['input.btn_down', true],
    ['motion.detected', true], ['window.opened', true], ['switch.on', true], ['SWITCH.OFF', true],
    ['input.toggle_on', false], ['switch.toggle', false], ['devicepower.change', false], ['sys.reboot', false],
  ])('%s → %s', (event, want) => expect(shellyEventMatches(event)).toBe(want));

  it.each([
    ['voltmeter.change', '&v=${ev.xvoltage}&vraw=${ev.voltage}&ip=${status.wifi.sta_ip}'],
    ['PM1.Voltage_change', '&v=${ev.voltage}&ip=${status.wifi.sta_ip}'],
    ['temperature.change', '&tC=${ev.tC}&ip=${status.wifi.sta_ip}'],
    ['humidity.change', '&rh=${ev.rh}&ip=${status.wifi.sta_ip}'],
    ['devicepower.change', '&batt=${ev.percent}&ip=${status.wifi.sta_ip}'],
    ['switch.on', '&out=1&ip=${status.wifi.sta_ip}'],
    ['Switch.Off', '&out=0&ip=${status.wifi.sta_ip}'],
    ['flood.alarm', '&ip=${status.wifi.sta_ip}'],
  ])('extra text of %s', (event, want) => expect(shellyEventExtra(event)).toBe(want));
});

describe('hook URL forms', () => {
  it.each([
    { form: 'local', base: `${NEW}/`, id: ID, secret: SECRET, want: `${NEW}/api/shelly?vid=v_boat&device=${ID}&event=flood.alarm&ip=\${status.wifi.sta_ip}&k=${SECRET}` },
    { form: 'cloud', base: API, id: ID, secret: SECRET, want: `${API}/api/shelly?vid=v_boat&device=${ID}&event=flood.alarm&ip=\${status.wifi.sta_ip}&k=${SECRET}` },
    { form: 'hub', base: HUB, id: ID, secret: SECRET, want: `${HUB}/api/hub/shelly?vid=v_boat&device=${ID}&event=flood.alarm&ip=\${status.wifi.sta_ip}&k=${SECRET}` },
    { form: 'relay', base: 'http://192.168.8.1:8181/cgi-bin/report', id: ID, secret: SECRET, want: `http://192.168.8.1:8181/cgi-bin/report?device=${ID}&event=flood.alarm&ip=\${status.wifi.sta_ip}` },
    { form: 'local', base: NEW, id: '', secret: '', want: `${NEW}/api/shelly?vid=v_boat&event=flood.alarm&ip=\${status.wifi.sta_ip}` },
    { form: 'cloud', base: API, id: 'a b&c', secret: 'x/y', want: `${API}/api/shelly?vid=v_boat&device=a%20b%26c&event=flood.alarm&ip=\${status.wifi.sta_ip}&k=x%2Fy` },
  ] as const)('$form form (id "$id", secret "$secret")', ({ form, base, id, secret, want }) =>
    expect(shellyHookUrl(form, base, 'v_boat', id, 'flood.alarm', secret)).toBe(want));

  it('puts the secret after the voltmeter extras', () =>
    expect(localUrl('voltmeter.change')).toMatch(/&v=\$\{ev\.xvoltage\}&vraw=\$\{ev\.voltage\}&ip=\$\{status\.wifi\.sta_ip\}&k=wh-s3cret$/));
});

describe('writing the hooks', () => {
  it('puts the new URL first, keeps foreign URLs and drops our old address', async () => {
    const { d, rpc } = device({
      supportedEvents: ['flood.alarm'],
      hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: 'mine', urls: [oldLocal('flood.alarm'), FOREIGN_1, FOREIGN_2] }],
    });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual(['flood.alarm']);
    expect(d.hooks).toEqual([
      { id: 1, cid: 0, enable: true, event: 'flood.alarm', name: 'mine', urls: [localUrl('flood.alarm'), FOREIGN_1, FOREIGN_2] },
    ]);
  });

  it('cuts a hook to 5 URLs, ours first', async () => {
    const foreign = [1, 2, 3, 4, 5].map((n) => `http://192.168.1.${100 + n}/hook`);
    const { d, rpc } = device({ supportedEvents: ['flood.alarm'], hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: '', urls: foreign }] });
    await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, null, SECRET);
    expect(d.hooks[0].urls).toEqual([localUrl('flood.alarm'), ...foreign.slice(0, 4)]);
    expect(d.hooks[0].name).toBe('mgtl-local');
  });

  it('keeps one hook per event, moving foreign URLs of the duplicates into it', async () => {
    const { d, rpc } = device({
      supportedEvents: ['flood.alarm'],
      hooks: [
        { cid: 0, enable: true, event: 'flood.alarm', name: 'mgtl-local', urls: [localUrl('flood.alarm')] },
        { cid: 0, enable: true, event: 'flood.alarm', name: 'mgtl-local', urls: [localUrl('flood.alarm'), FOREIGN_1] },
        { cid: 0, enable: false, event: 'flood.alarm', name: 'other', urls: [oldLocal('flood.alarm')] },
      ],
    });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual(['flood.alarm']);
    expect(d.hooks.map((h) => [h.id, h.urls])).toEqual([[1, [localUrl('flood.alarm'), FOREIGN_1]]]);
  });

  it('leaves the duplicates when the kept hook could not be updated', async () => {
    const { d, rpc } = device({
      supportedEvents: ['flood.alarm'],
      hooks: [
        { cid: 0, enable: true, event: 'flood.alarm', name: '', urls: [OLD + '/api/shelly'] },
        { cid: 0, enable: true, event: 'flood.alarm', name: '', urls: [localUrl('flood.alarm')] },
      ],
    });
    d.fail({ method: 'Webhook.Update', error: { code: -1, message: 'busy' } });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual([]);
    expect(d.hooks).toHaveLength(2);
  });

  it('gives hooks to the first 10 of 14 matching events, in the device’s order', async () => {
    const events = Array.from({ length: 14 }, (_, i) => `temperature.change_${String(i).padStart(2, '0')}`);
    const { d, rpc } = device({ supportedEvents: ['input.toggle', ...events] });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, null, SECRET)).toEqual(events.slice(0, 10));
    expect(d.hooks.map((h) => h.event)).toEqual(events.slice(0, 10));
  });

  it('skips events the device refuses (slots full) and reports only the covered ones', async () => {
    const { d, rpc } = device({ supportedEvents: ['flood.alarm', 'flood.alarm_off', 'switch.on', 'switch.off'], hookSlots: 2 });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, null, SECRET)).toEqual(['flood.alarm', 'flood.alarm_off']);
    expect(d.callsOf('Webhook.Create')).toHaveLength(4);
  });

  it('creates a hook on the component the status lists for the event', async () => {
    const { d, rpc } = device({ supportedEvents: ['switch.on', 'flood.alarm', 'smoke.alarm'] });
    await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, null, SECRET);
    expect(d.hooks.map((h) => [h.event, h.cid, h.name, h.enable])).toEqual([
      ['switch.on', 1, 'mgtl-local', true],
      ['flood.alarm', 0, 'mgtl-local', true],
      ['smoke.alarm', 0, 'mgtl-local', true],
    ]);
  });

  it.each([
    { what: 'only our URLs is deleted', urls: [oldLocal('input.toggle'), localUrl('input.toggle')], want: [] },
    { what: 'a foreign URL keeps it', urls: [oldLocal('input.toggle'), FOREIGN_1], want: [[FOREIGN_1]] },
    { what: 'no URL of ours is not touched', urls: [FOREIGN_1], want: [[FOREIGN_1]] },
  ])('a non-matching hook with $what', async ({ urls, want }) => {
    const { d, rpc } = device({ supportedEvents: ['input.toggle'], hooks: [{ cid: 0, enable: true, event: 'input.toggle', name: 'x', urls }] });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual([]);
    expect(d.hooks.map((h) => h.urls)).toEqual(want);
  });

  it('hub mode leaves a device that reports to a router agent alone', async () => {
    const report = `http://192.168.8.1:8181/cgi-bin/report?device=${ID}&event=flood.alarm`;
    const { d, rpc, writes } = device({ supportedEvents: ['flood.alarm'], hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: '', urls: [report] }] });
    expect(await setShellyHooksHub(rpc, { cloudBase: API, hubBase: HUB }, 'v_boat', ID, SECRET)).toEqual([]);
    expect(writes()).toEqual([]);
    expect(d.hooks[0].urls).toEqual([report]);
  });

  it.each([
    {
      what: 'hub mode replaces the cloud URL with the hub’s',
      run: (rpc: ShellyRpcFn) => setShellyHooksHub(rpc, { cloudBase: API, hubBase: HUB }, 'v_boat', ID, SECRET),
      before: [shellyHookUrl('cloud', API, 'v_boat', ID, 'flood.alarm', SECRET), FOREIGN_1],
      after: [shellyHookUrl('hub', HUB, 'v_boat', ID, 'flood.alarm', SECRET), FOREIGN_1],
    },
    {
      what: 'cloud mode replaces a hub URL at any address',
      run: (rpc: ShellyRpcFn) => setShellyHooksCloud(rpc, API, 'v_boat', ID, null, SECRET),
      before: [shellyHookUrl('hub', 'http://10.0.0.9:8722', 'v_boat', ID, 'flood.alarm', SECRET)],
      after: [shellyHookUrl('cloud', API, 'v_boat', ID, 'flood.alarm', SECRET)],
    },
    {
      what: 'local mode keeps the cloud’s and the hub’s URLs',
      run: (rpc: ShellyRpcFn) => setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET),
      before: [shellyHookUrl('cloud', API, 'v_boat', ID, 'flood.alarm', SECRET), shellyHookUrl('hub', HUB, 'v_boat', ID, 'flood.alarm', SECRET)],
      after: [localUrl('flood.alarm'), shellyHookUrl('cloud', API, 'v_boat', ID, 'flood.alarm', SECRET), shellyHookUrl('hub', HUB, 'v_boat', ID, 'flood.alarm', SECRET)],
    },
    {
      what: 'relay mode replaces cloud and hub URLs and carries no secret',
      run: (rpc: ShellyRpcFn) => setShellyHooksRelay(rpc, { relayUrl: 'http://192.168.8.1:8181/cgi-bin/report', cloudBase: API }, 'v_boat', ID),
      before: [shellyHookUrl('cloud', API, 'v_boat', ID, 'flood.alarm', SECRET), shellyHookUrl('hub', HUB, 'v_boat', ID, 'flood.alarm', SECRET), FOREIGN_2],
      after: [`http://192.168.8.1:8181/cgi-bin/report?device=${ID}&event=flood.alarm&ip=\${status.wifi.sta_ip}`, FOREIGN_2],
    },
  ])('$what', async ({ run, before, after }) => {
    const { d, rpc } = device({ supportedEvents: ['flood.alarm'], hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: '', urls: before }] });
    expect(await run(rpc)).toEqual(['flood.alarm']);
    expect(d.hooks[0].urls).toEqual(after);
  });

  it('reads the supported events of older firmware from the types object', async () => {
    const { d, rpc } = device({ supportedEvents: ['flood.alarm', 'sys.reboot'], listSupportedAsTypes: true });
    expect(await setShellyHooks(rpc, { mode: 'local', base: NEW, vid: 'v_boat', deviceId: ID })).toEqual(['flood.alarm']);
    expect(d.hooks[0].urls).toEqual([shellyHookUrl('local', NEW, 'v_boat', ID, 'flood.alarm', null)]);
  });

  it.each(['Webhook.ListSupported', 'Webhook.List'])('answers an empty list and writes nothing when %s fails', async (method) => {
    const { d, rpc, writes } = device({
      supportedEvents: ['flood.alarm'],
      hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: '', urls: [oldLocal('flood.alarm')] }],
    });
    d.fail({ method, error: { code: -1, message: 'down' } });
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual([]);
    expect(writes()).toEqual([]);
    // The next write, with the device answering, updates the hook it holds.
    expect(await setShellyHooksLocal(rpc, NEW, 'v_boat', ID, OLD, SECRET)).toEqual(['flood.alarm']);
    expect(d.hooks.map((h) => h.urls)).toEqual([[localUrl('flood.alarm')]]);
  });
});
