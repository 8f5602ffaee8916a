import { createServer } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../tests/fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../../tests/fakes/hub/index';
import { hubEnvironment } from './hubEnvironment';
import { hubLiteTarget, hubValveCommand } from './hubApi';
import type { HubContext } from './hubContext';
import { findHubLitePort, forgetHubLitePort, hubLiteDoorCall } from './hubDoor';
import { hubLiteErrorText, HubHttpError } from './hubErrors';
import {
  ROUTER_NOT_REPORTING,
  hubLiteGetLockdown,
  hubLiteSetLockdown,
  hubLiteStatus,
  routerCommandResultText,
  sendRouterCommand,
} from './routerCommands';
import { hubTestPage, toFakeCloud, type HubTestPage } from './testing/hubTestKit';

async function unusedPort(): Promise<number> {
  const s = createServer();
  await new Promise<void>((r) => s.listen(0, '127.0.0.1', () => r()));
  const port = (s.address() as { port: number }).port;
  await new Promise<void>((r) => s.close(() => r()));
  return port;
}

const VID = 'v_lite00001';
const UID = 'owner-1';
const DEVICE = 'mgt_net_001122334455';

let page: HubTestPage;
let cloud: FakeCloud;
let agent: FakeHub;
let deadPorts: number[];
let ctx: HubContext;

beforeAll(async () => {
  cloud = await startFakeCloud();
  agent = await startFakeHub({ lite: true, hubId: DEVICE, vid: VID });
  deadPorts = [await unusedPort(), await unusedPort()];
});
afterAll(async () => {
  await agent.close();
  await cloud.close();
});
beforeEach(() => {
  page = hubTestPage();
  page.env({ hubLitePorts: [deadPorts[0], agent.port] });
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  agent.requests.length = 0;
  agent.state.memberKeys.clear();
  agent.state.mgmtKeys = new Set([cloud.hub.mgmtKey(VID, DEVICE)]);
  agent.state.mgmtReady = true;
  agent.state.routerCommands.length = 0;
  agent.state.valveCommands.length = 0;
  const token = makeEmulatorStyleToken(UID);
  ctx = { vid: VID, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };
});
afterEach(() => page.done());

const router = (extra: Record<string, unknown> = {}) => ({ id: DEVICE, netHost: '127.0.0.1', netAgentEnrolled: true, ...extra });

describe('findHubLitePort', () => {
  it('probes the full hub’s port before the agent’s by default', () => {
    page.done();
    expect(hubEnvironment().hubLitePorts).toEqual([8722, 8181]);
    page = hubTestPage();
  });

  it('takes the first port that answers a ping and remembers it', async () => {
    expect(await findHubLitePort(' 127.0.0.1 ')).toBe(agent.port);
    expect(await findHubLitePort('127.0.0.1')).toBe(agent.port);
    expect(agent.requestsTo('/api/hub/ping')).toHaveLength(1);
  });

  it('answers the agent’s default when nothing answers, and asks again next time', async () => {
    page.env({ hubLitePorts: deadPorts });
    expect(await findHubLitePort('127.0.0.1')).toBe(deadPorts[1]);
    page.env({ hubLitePorts: [deadPorts[0], agent.port] });
    expect(await findHubLitePort('127.0.0.1')).toBe(agent.port);
    forgetHubLitePort();
    expect(await findHubLitePort('')).toBe(agent.port);
  });
});

describe('router commands', () => {
  it('go straight to the management door when the router answers', async () => {
    const result = await sendRouterCommand(router(), 'reboot', ctx);
    expect(result).toEqual({ ok: true, door: 'lan' });
    expect(agent.state.routerCommands).toEqual(['reboot']);
    expect(agent.requestsTo('/cgi-bin/mgmt')[0]).toMatchObject({ method: 'POST', query: { action: 'command', cmd: 'reboot' }, key: cloud.hub.mgmtKey(VID, DEVICE) });
    expect(routerCommandResultText(result, 'Reboot router')).toBe('Done — reboot router ran on the router just now.');
  });

  it('queue in the cloud when the agent has not collected its key (503) and reports to the cloud', async () => {
    agent.state.mgmtReady = false;
    const result = await sendRouterCommand(router(), 'report_now', ctx);
    expect(result).toEqual({ ok: true, door: 'cloud', pending: 1 });
    expect(cloud.hub.routerCommands.get(`${VID}\n${DEVICE}`)).toEqual(['report_now']);
    expect(routerCommandResultText(result, 'Report now')).toBe(
      'Queued — report now will run when the router next checks in (usually within a few minutes).',
    );
  });

  it('queue in the cloud when the router is not on this network', async () => {
    expect(await sendRouterCommand(router({ netHost: '' }), 'gps_on', ctx)).toMatchObject({ ok: true, door: 'cloud' });
    await agent.stop();
    try {
      expect(await sendRouterCommand(router(), 'gps_on', ctx)).toMatchObject({ ok: true, door: 'cloud' });
    } finally {
      await agent.start();
    }
  });

  it('say so when a router that does not report to the cloud cannot be reached', async () => {
    agent.state.mgmtReady = false;
    const result = await sendRouterCommand(router({ netAgentEnrolled: false }), 'reboot', ctx);
    expect(result).toEqual({ ok: false, door: 'none', error: ROUTER_NOT_REPORTING });
    expect(routerCommandResultText(result, 'Reboot router')).toBe(ROUTER_NOT_REPORTING);
  });

  it('report the router’s refusal when it knows no key of ours, after one fresh key', async () => {
    agent.state.mgmtKeys = new Set(['someone-else']);
    const result = await sendRouterCommand(router(), 'reboot', ctx);
    expect(result).toEqual({ ok: false, door: 'lan', error: hubLiteErrorText(401, '') });
    expect(agent.requestsTo('/cgi-bin/mgmt')).toHaveLength(2);
    expect(cloud.state.requests.filter((r) => r.path === '/api/hub-lite/mgmt-key')).toHaveLength(2);
  });

  it('a cloud refusal of the queue is the cloud’s sentence', async () => {
    agent.state.mgmtReady = false;
    cloud.fail({ path: '/api/hub-lite/command', status: 403, json: { error: 'Your role may not do that.' } });
    expect(await sendRouterCommand(router(), 'reboot', ctx)).toEqual({ ok: false, door: 'cloud', error: 'Your role may not do that.' });
  });
});

describe('the agent’s status and lockdown rules', () => {
  it('reads the status, writes and reads back the lockdown list', async () => {
    expect(await hubLiteStatus(router(), ctx)).toMatchObject({ ok: true, hubId: DEVICE });
    const raw = await hubLiteSetLockdown(router(), { catchAll: true, allowMacs: ['00:1A:2b:3c:4d:5e', ' aa-bb-cc-dd-ee-ff '] }, ctx);
    expect(raw).toBe(
      [
        "firewall.@rule[0].name='mgtl_lk_allow_0'",
        "firewall.@rule[0].src_mac='00:1a:2b:3c:4d:5e'",
        "firewall.@rule[1].name='mgtl_lk_allow_1'",
        "firewall.@rule[1].src_mac='aa:bb:cc:dd:ee:ff'",
        "firewall.@rule[2].name='mgtl_lk_deny'",
      ].join('\n'),
    );
    expect(await hubLiteGetLockdown(router(), ctx)).toBe(raw);
  });

  it('refuses an allow entry that is not a hardware address before sending anything', async () => {
    await expect(hubLiteSetLockdown(router(), { catchAll: false, allowMacs: ['00:11:22:33:44:55\nrm -rf /'] }, ctx)).rejects.toThrow(
      /is not a hardware address/,
    );
    expect(agent.requestsTo('/cgi-bin/mgmt')).toHaveLength(0);
  });

  it('never puts a router address that is not a plain host into a URL (records are edited by other members)', async () => {
    for (const netHost of ['127.0.0.1/cgi-bin/x?', 'user@127.0.0.1', '127.0.0.1:9999', 'evil.example#']) {
      expect(await sendRouterCommand(router({ netHost }), 'reboot', ctx)).toMatchObject({ door: 'cloud' });
      expect(hubLiteTarget(router({ netHost }))).toBeNull();
    }
    expect(agent.requests).toHaveLength(0);
    expect(hubLiteTarget(router())).toEqual({ deviceId: DEVICE, host: '127.0.0.1' });
  });

  it('gives null when the router cannot be reached', async () => {
    expect(await hubLiteStatus(router({ netHost: undefined }), ctx)).toBeNull();
    page.env({ canDialLan: () => false });
    expect(await hubLiteGetLockdown(router(), ctx)).toBeNull();
  });
});

describe('hub API paths on the agent’s door', () => {
  const target = { deviceId: DEVICE, host: '127.0.0.1' };
  const close = { devId: 'valve-1', action: 'close' as const };

  it('uses the account’s hub key when the agent holds it', async () => {
    await cloud.hub.connect(VID, agent.link());
    const response = await fetch(`${cloud.url}/api/hub/key?vid=${VID}`, { headers: { Authorization: `Bearer ${makeEmulatorStyleToken(UID)}` } });
    const { key } = (await response.json()) as { key: string };
    expect(await hubValveCommand(close, { ...ctx, hubLite: target })).toBeNull();
    const calls = agent.requestsTo('/api/hub/linktap/valve', 'lan');
    expect(calls.map((c) => c.key)).toEqual([key]);
  });

  it('falls back to the router’s management key when the hub key is refused', async () => {
    await hubValveCommand(close, { ...ctx, hubLite: target });
    const keys = agent.requestsTo('/api/hub/linktap/valve', 'lan').map((c) => c.key);
    // The hub key, refused; a fresh hub key that is the same is not sent again; then the management key.
    expect(keys).toHaveLength(2);
    expect(keys[0]).toMatch(/^hk_/);
    expect(keys[1]).toBe(cloud.hub.mgmtKey(VID, DEVICE));
    expect(agent.state.valveCommands).toEqual([{ door: 'lan', body: close }]);
  });

  it('passes the router’s refusal on, and goes through the relay when the door does not answer', async () => {
    agent.fail({ path: '/api/hub/refresh', door: 'lan', status: 409, json: { error: 'busy' }, times: 2 });
    const refused = await hubLiteDoorCall(target, '/api/hub/refresh', { method: 'POST', body: {} }, ctx).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(HubHttpError);
    expect(refused).toMatchObject({ status: 409, door: 'hub-lite' });

    await cloud.hub.connect(VID, agent.link());
    await agent.stop();
    try {
      expect(await hubLiteDoorCall(target, '/api/hub/refresh', { method: 'POST', body: {} }, ctx)).toEqual({ ok: true });
      expect(agent.requestsTo('/api/hub/refresh', 'relay')).toHaveLength(1);
    } finally {
      await agent.start();
    }
  });

  it('a door that does not answer says so in the router sentence', async () => {
    await agent.stop();
    try {
      await expect(hubValveCommand(close, { ...ctx, hubLite: target })).rejects.toThrow(
        /^The router did not answer on the vessel’s network \(.+\)\.$/,
      );
    } finally {
      await agent.start();
    }
  });
});
