// Multicast DNS browses through the real commands, against the fake responder on loopback
// fake gateways on 192.168.4.7 and .200 and a host that never answers on .33 (the
// namespace's primary address is 192.168.4.20/24). Every browse runs the embedded mDNS stack of the command itself.
import { execFileSync } from 'node:child_process';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { startFakeGateway, type FakeGateway } from '../fakes/linktap/index';
import { startFakeMdns, type AnswerManner, type FakeMdns, type FakeMdnsOptions, type MdnsService } from '../fakes/mdns/index';
import { WAIT_LIMIT_MS } from '../limits';
import { invoke, stopNativeProcesses, type Invoked } from './invoke';
import { mostOpenAtOnce, startSilentListener, type LanHost } from './lanHosts';

const http = (instance: string, host: string, ...addresses: string[]): MdnsService => ({ instance, type: '_http._tcp', host, addresses });

let gw7: FakeGateway;
let gw200: FakeGateway;
let silent: LanHost;
let responder: FakeMdns | null = null;

async function announce(services: MdnsService[], manner: AnswerManner = 'split', answerWhen?: FakeMdnsOptions['answerWhen']): Promise<void> {
  responder = await startFakeMdns({ services, manner, answerWhen });
}

/** The command's answer, or a failure once a wait's bound has passed without one. */
async function answerWithinWait(command: Promise<Invoked>, what: string): Promise<Invoked> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${WAIT_LIMIT_MS} ms`)), WAIT_LIMIT_MS);
  });
  try {
    return await Promise.race([command, bound]);
  } finally {
    clearTimeout(timer);
  }
}
const probes = (gw: FakeGateway) => gw.commands().filter((c) => c.cmd === 0).length;

beforeAll(async () => {
  gw7 = await startFakeGateway({ host: '192.168.4.7' });
  gw200 = await startFakeGateway({ host: '192.168.4.200' });
  silent = await startSilentListener('192.168.4.33');
});
afterEach(async () => {
  await responder?.close();
  responder = null;
  gw7.requests.length = 0;
  gw200.requests.length = 0;
});
afterAll(async () => {
  await stopNativeProcesses();
  await gw7.close();
  await gw200.close();
  await silent.close();
});

describe('discover_via_mdns', () => {
  it.each<AnswerManner>(['split', 'together'])('probes only the services named as gateways (%s answers)', async (manner) => {
    await announce([http('LinkTap-GW-01', 'linktap-gw', '192.168.4.7', 'fd00::7'), http('Printer', 'printer', '192.168.4.200')], manner);
    const r = await invoke('discover_via_mdns', { timeoutSecs: 4 });
    // The IPv6 address is a candidate too, but the probe never dials IPv6.
    expect(r).toMatchObject({ ok: true, value: ['192.168.4.7'] });
    expect(probes(gw7)).toBe(1);
    expect(probes(gw200)).toBe(0); // a gateway, but not named as one
    expect(responder!.questions).toContainEqual({ name: '_http._tcp.local', type: 'PTR' });
    // The browse listens for the whole window asked for (a slow machine only adds to it).
    expect(r.ms).toBeGreaterThan(3900);
  });

  it('takes a gw-2 name as a gateway', async () => {
    await announce([http('gw-2-aft', 'aft', '192.168.4.200'), http('Printer', 'printer', '192.168.4.7')]);
    expect(await invoke('discover_via_mdns', { timeoutSecs: 4 })).toMatchObject({ ok: true, value: ['192.168.4.200'] });
    expect(probes(gw7)).toBe(0);
  });

  it('browses for at most 10 s, and not at all for 0 s', async () => {
    await announce([http('LinkTap-GW-01', 'linktap-gw', '192.168.4.7')]);
    // An hour asked for: only a browse cut to its 10 s answers within the bound of a wait.
    const long = await answerWithinWait(invoke('discover_via_mdns', { timeoutSecs: 3600 }), 'a browse of an hour asked for');
    expect(long).toMatchObject({ ok: true, value: ['192.168.4.7'] });
    expect(long.ms).toBeGreaterThan(9900);

    // The same gateway, which answers at once: a browse of no time at all finds nothing.
    const none = await invoke('discover_via_mdns', { timeoutSecs: 0 });
    expect(none).toMatchObject({ ok: true, value: [] });
  });

  it('probes many announced gateways at once, within one probe limit after the browse', async () => {
    // Sixty hosts named as gateways that accept and never answer: one after another they
    // took two minutes.
    const hosts = await Promise.all(Array.from({ length: 60 }, (_, i) => startSilentListener(`192.168.4.${100 + i}`)));
    try {
      await announce([...hosts.map((h, i) => http(`LinkTap-GW-${i}`, `gw${i}`, h.host)), http('LinkTap-GW-real', 'linktap-gw', '192.168.4.7')], 'together');
      // The longest browse: at load 100 a 2 s one had not taken in the 61 announcements.
      const r = await invoke('discover_via_mdns', { timeoutSecs: 10 });
      expect(r).toMatchObject({ ok: true, value: ['192.168.4.7'] });
      expect(hosts.filter((h) => h.connections > 0).length).toBeGreaterThan(50);
      // Each silent host holds its probe for the probe's whole read limit: probed at once,
      // they were all held at the same time.
      expect(mostOpenAtOnce(hosts)).toBeGreaterThan(50);
    } finally {
      await Promise.all(hosts.map((h) => h.close()));
    }
  });

  it('is rejected without timeoutSecs', async () => {
    const r = await invoke('discover_via_mdns', {});
    expect(r.ok).toBe(false);
    expect(String(r.value)).toContain('timeoutSecs');
  });
});

describe('discover_gateway', () => {
  it.each([
    { what: 'a gateway both halves find is listed once, at its browse position', name: 'LinkTap-GW-01', at: '192.168.4.7', want: ['192.168.4.7', '192.168.4.200'] },
    { what: 'the browse’s gateways come before the sweep’s', name: 'gw-1-fwd', at: '192.168.4.200', want: ['192.168.4.200', '192.168.4.7'] },
  ])('$what', async ({ name, at, want }) => {
    // Side by side: the responder answers the browse only while the sweep's probe of the
    // silent host is open (for its 2 s read limit), so a browse run before or after the
    // sweep finds nothing and its gateway would not lead the list.
    await announce([http(name, 'gw', at)], 'together', () => silent.open > 0);
    const r = await invoke('discover_gateway');
    expect(r).toMatchObject({ ok: true, value: want });
    // The browse and the sweep each probed the announced gateway.
    expect(probes(at === gw7.host ? gw7 : gw200)).toBe(2);
  });
});

describe('discover_shelly', () => {
  it('lists two services of one host as one device holding every announced address', async () => {
    const host = { type: '_shelly._tcp', host: 'shellyflood-a1', addresses: ['192.168.4.50', '192.168.4.51', 'fd00::50'] };
    await announce([
      { instance: 'shellyflood-a1', ...host },
      { instance: 'shellyflood-a1 web', ...host },
      { instance: 'LinkTap-GW-01', type: '_http._tcp', host: 'linktap-gw', addresses: ['192.168.4.7'] },
    ]);
    const r = await invoke('discover_shelly', { timeoutSecs: 3 });
    expect(r.ok, String(r.value)).toBe(true);
    const list = r.value as { name: string; host: string; ips: string[] }[];
    expect(list).toHaveLength(1);
    expect(Object.keys(list[0])).toEqual(['name', 'host', 'ips']);
    expect(['shellyflood-a1._shelly._tcp.local.', 'shellyflood-a1 web._shelly._tcp.local.']).toContain(list[0].name);
    expect(list[0].host).toBe('shellyflood-a1.local');
    expect([...list[0].ips].sort()).toEqual(['192.168.4.50', '192.168.4.51', 'fd00::50']);
    // Reported only: nothing was dialled.
    expect(gw7.requests).toHaveLength(0);
  });
});

// Only loopback's own 127.0.0.1 left: the sweep has no network to sweep, the browse still
// works, on loopback.
describe('without a usable local address', () => {
  let gw2: FakeGateway;
  beforeAll(async () => {
    execFileSync('ip', ['addr', 'del', '100.64.4.20/24', 'dev', 'lo']);
    execFileSync('ip', ['addr', 'del', '192.168.4.20/24', 'dev', 'lo']);
    gw2 = await startFakeGateway({ host: '127.0.0.2' });
  });
  afterAll(async () => {
    await gw2.close();
    execFileSync('ip', ['addr', 'add', '100.64.4.20/24', 'dev', 'lo']);
    execFileSync('ip', ['addr', 'add', '192.168.4.20/24', 'dev', 'lo']);
  });

  it('fails the sweep, while discover_gateway answers the browse’s gateway', async () => {
    const sweep = await invoke('discover_via_subnet_scan');
    expect(sweep.ok).toBe(false);
    expect(String(sweep.value)).toMatch(/^Could not determine local IP: ./);

    await announce([http('LinkTap-GW-01', 'linktap-gw', '127.0.0.2')]);
    expect(await invoke('discover_gateway')).toMatchObject({ ok: true, value: ['127.0.0.2'] });
  });
});
