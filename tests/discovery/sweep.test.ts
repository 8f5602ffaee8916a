// The sweep of the computer's /24 and the router candidates, through the real commands.
// The namespace's primary address is 192.168.4.20/24 (on loopback, so every host of the
// /24 is local), listed after a carrier-grade 100.64.4.20/24: gateways on .7 and .200, a
// 404 page on .9, listeners that never answer on .33, .34 and .35, nobody anywhere else
// but a recording listener on 100.64.4.1 that the sweep must never dial.
import { spawn } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startFakeGateway, type FakeGateway } from '../fakes/linktap/index';
import { WAIT_LIMIT_MS } from '../limits';
import { invoke, QB_INVOKE, stopNativeProcesses } from './invoke';
import { mostOpenAtOnce, startNotFoundPage, startSilentListener, type LanHost } from './lanHosts';

let gateways: FakeGateway[] = [];
let others: LanHost[] = [];
let carrier: LanHost;

beforeAll(async () => {
  gateways = [await startFakeGateway({ host: '192.168.4.200' }), await startFakeGateway({ host: '192.168.4.7' })];
  others = [await startNotFoundPage('192.168.4.9'), await startSilentListener('192.168.4.33'), await startSilentListener('192.168.4.34'), await startSilentListener('192.168.4.35')];
  carrier = await startSilentListener('100.64.4.1');
});
afterAll(async () => {
  await stopNativeProcesses();
  await Promise.all([...gateways, ...others, carrier].map((p) => p.close()));
});

describe('discover_via_subnet_scan', () => {
  it('answers the gateways of the /24 in host-number order, probing every host at once', async () => {
    const r = await invoke('discover_via_subnet_scan');
    expect(r).toMatchObject({ ok: true, value: ['192.168.4.7', '192.168.4.200'] });
    // Each gateway got the probe's one command; the 404 page and the silent hosts were
    // dialled and judged no.
    for (const gw of gateways) expect(gw.commands()).toEqual([{ cmd: 0 }]);
    expect(others.map((h) => h.connections)).toEqual([1, 1, 1, 1]);
    // The carrier-grade address listed first names no network of the vessel's.
    expect(carrier.connections).toBe(0);
    // The silent hosts hold their probes for the 2 s read limit: probed at once, all three
    // were held at the same time.
    expect(mostOpenAtOnce(others.slice(1))).toBe(3);
  });
});

// default_gateways reads the routing table, so it runs in a namespace of its own with veth
// pairs carrying the routes: two interfaces whose default gateway is 192.168.8.1, one via
// 10.1.2.1 and one via 100.64.0.1. The metrics list the routes in another order than the
// interfaces were made in, so the answer must follow the interfaces.
describe('default_gateways', () => {
  const setup = [
    'ip link set lo up',
    ...['qa', 'qb', 'qc', 'qd'].flatMap((n) => [`ip link add ${n}0 type veth peer name ${n}1`, `ip link set ${n}0 up`, `ip link set ${n}1 up`]),
    'ip addr add 192.168.8.20/24 dev qa0',
    'ip addr add 192.168.8.21/24 dev qb0',
    'ip addr add 10.1.2.20/24 dev qc0',
    'ip route add default via 100.64.0.1 dev qd0 onlink metric 5',
    'ip route add default via 10.1.2.1 dev qc0 metric 10',
    'ip route add default via 192.168.8.1 dev qa0 metric 20',
    'ip route add default via 192.168.8.1 dev qb0 metric 30',
  ].join(' && ');

  it('lists the private gateways once each, in interface order', async () => {
    const out = await new Promise<{ code: number | null; out: string; err: string }>((resolve, reject) => {
      const child = spawn('unshare', ['-n', 'sh', '-c', `${setup} && cat /proc/net/route >&2 && exec "$QB_INVOKE" default_gateways`], {
        env: { ...process.env, QB_INVOKE },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let out = '';
      let err = '';
      const timer = setTimeout(() => child.kill('SIGKILL'), WAIT_LIMIT_MS);
      child.stdout.setEncoding('utf8').on('data', (c: string) => (out += c));
      child.stderr.setEncoding('utf8').on('data', (c: string) => (err += c));
      child.on('error', reject);
      child.on('close', (code) => {
        clearTimeout(timer);
        resolve({ code, out, err });
      });
    });
    expect(out.code, out.err).toBe(0);
    expect(JSON.parse(out.out.trim())).toEqual(['192.168.8.1', '10.1.2.1']);
    // The kernel lists the 10.1.2.1 route before the 192.168.8.1 ones: the order above is
    // the interfaces', not the table's.
    const table = out.err.split('\n').filter((l) => /^q.0\s+00000000/.test(l)).map((l) => l.split(/\s+/)[0]);
    expect(table.indexOf('qc0')).toBeLessThan(table.indexOf('qa0'));
  });

  it('answers [] where there is no default route at all', async () => {
    // This suite's own namespace has only loopback.
    expect(await invoke('default_gateways')).toMatchObject({ ok: true, value: [] });
  });
});
