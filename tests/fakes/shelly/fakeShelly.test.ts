// The fake device against the page's own client over loopback sockets: the digest check
// that recomputes the response, the three ways a device may carry its challenge, and
// hooks fired from the device's own address.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';

import { setShellySwitch, SHELLY_TEXTS, shellyRpc, type ShellyRpcDeps, shellySetPassword } from '../../../web/devices';
import { startFakeShelly, type ChallengeStyle, type FakeShelly } from './index';

const deps: ShellyRpcDeps = {
  canDialLan: () => true,
  fetch: async (url, init) => {
    const r = await fetch(url, { method: init.method, headers: init.headers, body: init.body });
    return { status: r.status, text: () => r.text(), getHeader: (n) => r.headers.get(n) };
  },
};

let open: { close(): Promise<void> }[] = [];
afterEach(async () => {
  await Promise.all(open.map((o) => o.close()));
  open = [];
});

async function shelly(opts: Parameters<typeof startFakeShelly>[0] = {}): Promise<FakeShelly> {
  const s = await startFakeShelly(opts);
  open.push(s);
  return s;
}

const STYLES: { challenge: ChallengeStyle; unquotedNonce: boolean }[] = [
  { challenge: 'both', unquotedNonce: false },
  { challenge: 'header', unquotedNonce: true },
  { challenge: 'body', unquotedNonce: false },
];

describe('fake Shelly with digest authentication', () => {
  it.each(STYLES)('a $challenge challenge is answered once with the right password', async (style) => {
    const s = await shelly({ password: 'hunter2', ...style });
    const status = await shellyRpc(s.address, 'Shelly.GetStatus', {}, 'hunter2', deps);
    expect(status).toMatchObject({ 'temperature:0': { tC: 21.5 } });
    expect(s.requests.map((r) => [r.id, r.authenticated])).toEqual([[1, false], [2, true]]);
  });

  it.each(STYLES)('a $challenge challenge with a wrong password ends after two requests', async (style) => {
    const s = await shelly({ password: 'hunter2', ...style });
    await expect(shellyRpc(s.address, 'Shelly.GetStatus', {}, 'hunter3', deps)).rejects.toThrow(SHELLY_TEXTS.authFailed);
    expect(s.requests).toHaveLength(2);
    expect(s.device.callsOf('Shelly.GetStatus').every((c) => !c.authenticated)).toBe(true);
  });

  it('a locked device without a password is refused after one request', async () => {
    const s = await shelly({ password: 'hunter2' });
    await expect(shellyRpc(s.address, 'Shelly.GetStatus', {}, '', deps)).rejects.toThrow(SHELLY_TEXTS.locked);
    expect(s.requests).toHaveLength(1);
  });

  it('answers device info without authentication, as devices do', async () => {
    const s = await shelly({ password: 'hunter2', ver: '1.4.4' });
    expect(await shellyRpc(s.address, 'Shelly.GetDeviceInfo', {}, '', deps)).toMatchObject({ ver: '1.4.4', auth_en: true, gen: 2 });
    expect(s.requests).toHaveLength(1);
  });

  it('a new password set through Shelly.SetAuth replaces the old one', async () => {
    const s = await shelly({ password: 'old-pass' });
    await shellySetPassword(s.address, s.device.realm, 'n3w-Pass', 'old-pass', deps);
    expect(s.device.setupLog.at(-1)?.params).toMatchObject({ user: 'admin', realm: s.device.realm });
    await expect(shellyRpc(s.address, 'Shelly.GetStatus', {}, 'old-pass', deps)).rejects.toThrow(SHELLY_TEXTS.authFailed);
    await expect(shellyRpc(s.address, 'Shelly.GetStatus', {}, 'n3w-Pass', deps)).resolves.toBeTruthy();
  });

  it('switches a channel', async () => {
    const s = await shelly({ password: 'pw', status: { 'switch:1': { id: 1, output: false, apower: 0 } } });
    expect(await setShellySwitch(s.address, 1, true, 'pw', deps)).toEqual({ was_on: false });
    expect(s.device.status['switch:1']).toMatchObject({ output: true });
  });

  it('surfaces a device error and an HTTP failure as sentences', async () => {
    const s = await shelly();
    s.device.fail({ method: 'Switch.Set', error: { code: -105, message: 'Argument id, value 4 not found!' } });
    await expect(setShellySwitch(s.address, 4, true, '', deps)).rejects.toThrow('Argument id, value 4 not found!');
    s.failHttp({ status: 503, text: 'busy' });
    await expect(shellyRpc(s.address, 'Shelly.GetStatus', {}, '', deps)).rejects.toThrow(SHELLY_TEXTS.rpcError);
  });
});

describe('fake Shelly firing its hooks', () => {
  let catcher: Server | null = null;
  afterEach(() => catcher?.close());

  it('calls each URL from its own address with the tokens filled in', async () => {
    const seen: { url: string; from: string }[] = [];
    catcher = createServer((req, res) => {
      seen.push({ url: req.url ?? '', from: req.socket.remoteAddress ?? '' });
      res.end('OK');
    });
    await new Promise<void>((r) => catcher!.listen(0, '127.0.0.1', r));
    const port = (catcher.address() as AddressInfo).port;
    const s = await shelly({ host: '127.0.0.3', supportedEvents: ['temperature.change'] });
    (s.device.status.wifi as Record<string, unknown>).sta_ip = '127.0.0.3';
    s.device.call('Webhook.Create', {
      cid: 0,
      enable: true,
      event: 'temperature.change',
      name: 'x',
      urls: [`http://127.0.0.1:${port}/api/shelly?event=temperature.change&tC=\${ev.tC}&ip=\${status.wifi.sta_ip}`],
    });
    const deliveries = await s.fire('temperature.change', { tC: 4.5 });
    expect(deliveries.map((d) => d.status)).toEqual([200]);
    expect(seen).toEqual([{ url: '/api/shelly?event=temperature.change&tC=4.5&ip=127.0.0.3', from: '127.0.0.3' }]);
  });
});
