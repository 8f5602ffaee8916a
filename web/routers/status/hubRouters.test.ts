// A hub-managed router through the fake hub's router routes (delivered as the relay does):
// the wizard's add path and the card's check.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeHub, type FakeHub } from '../../../tests/fakes/hub/index';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { addHubManagedRouter, type RouterForm } from '../wizard/wizardLogic';
import { checkRouter } from './routerCheck';

let hub: FakeHub;
const NOW = 1_800_000_000_000;

beforeAll(async () => {
  hub = await startFakeHub({
    vid: 'v_boat',
    now: () => NOW,
    lanRouters: {
      '10.0.0.3': {
        vendor: 'cradlepoint',
        password: 'cp-pw',
        probe: { model: 'IBR900-600M', mac: '00:30:44:AA:BB:CC', firmware: '7.24.40' },
        gpsSupported: 'yes',
        state: { wan: { wan: 'lte', up: true }, modem: { sim: 'ok', carrier: 'Harbour Mobile', mode: 'LTE', rsrp: -112, txBytes: 5_242_880, rxBytes: 0 } },
      },
    },
  });
});
afterAll(() => hub.close());
beforeEach(() => {
  hub.state.routers = [];
  hub.state.routerActions.length = 0;
});

async function hubAction(body: Record<string, unknown>): Promise<unknown> {
  const answer = await hub.link().deliver({ method: 'POST', path: '/api/hub/routers', body });
  const parsed = JSON.parse(answer.text) as Record<string, unknown>;
  if (answer.status !== 200) throw new Error(String(parsed.error));
  return parsed;
}

const form = (password: string): RouterForm => ({ vendor: 'cradlepoint', name: '', host: '10.0.0.3', port: '443', username: '', password });

describe('a router the hub manages', () => {
  it('is probed and handed to the hub with its token, then the card’s check reads it through the hub', async () => {
    const outcome = await addHubManagedRouter(
      { form: form('cp-pw'), probe: null, gpsOn: true, manualApn: 'vzwinternet' },
      { hubAction: (b) => hubAction(b), mintToken: async () => ({ ok: true, token: 'agent-token-1' }), randomId: () => 'x23456789', devices: [], onProgress: () => {} },
    );
    expect(outcome).toMatchObject({ ok: true, message: 'The hub is managing this router and reporting for it — nothing runs on the router itself.' });
    if (!outcome.ok) return;
    expect(hub.state.routers[0]).toMatchObject({ id: 'mgt_net_003044aabbcc', agentToken: 'agent-token-1', gpsEnabled: true, apn: { mode: 'manual', apn: 'vzwinternet' } });
    expect(hub.state.routerActions.map((a) => a.action)).toEqual(['probe', 'add', 'apn']);

    const check = await checkRouter(outcome.router as DeviceRecord, {
      canDialLan: false,
      cloudSample: null,
      loadCredential: async () => ({}),
      hubContext: {},
      now: () => NOW,
      hubAction: (b) => hubAction(b as Record<string, unknown>),
    });
    expect(check.error).toBeNull();
    expect(check.live?.sample).toMatchObject({ ts: NOW, rsrp: -112, dataMb: 5 });
    expect(check.findings.map((f) => f.title)).toEqual(['Cellular: Harbour Mobile · LTE', 'Weak cellular signal (RSRP -112 dBm — very weak)']);
  });

  it('a wrong password is the hub’s refusal', async () => {
    const outcome = await addHubManagedRouter(
      { form: form('nope'), probe: null, gpsOn: false },
      { hubAction: (b) => hubAction(b), mintToken: async () => ({ ok: true, token: 't' }), randomId: () => 'x23456789', devices: [], onProgress: () => {} },
    );
    expect(outcome).toEqual({ ok: false, error: 'Router sign-in failed — check the admin password.' });
    expect(hub.state.routers).toEqual([]);
  });

  it('a router the hub has not reached says so', async () => {
    const record = { id: 'mgt_net_x', name: 'r', type: 'network_device', role: 'Connectivity', netManagedBy: 'hub', netVendor: 'peplink' } as DeviceRecord;
    const check = await checkRouter(record, { canDialLan: false, cloudSample: null, loadCredential: async () => ({}), hubContext: {}, now: () => NOW, hubAction: (b) => hubAction(b as Record<string, unknown>) });
    expect(check.error).toBe('No such router.');
  });
});
