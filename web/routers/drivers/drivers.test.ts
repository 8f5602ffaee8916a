// The drivers against the router fakes, called in process (no sockets): the GL.iNet
// sign-in checked by `openssl passwd` crypt strings, its session rules and the modem's AT
// answers, and the Peplink and Cradlepoint readers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createFakeGlinet, type FakeGlinetOptions } from '../../../tests/fakes/glinet/index';
import { createFakePeplink } from '../../../tests/fakes/peplink/index';
import { createFakeCradlepoint } from '../../../tests/fakes/cradlepoint/index';
import { inProcessFetch, type FakeHttpHandler } from '../../../tests/fakes/routerHttp';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import * as hashing from './hashing';
import { enableModemGps, glinetCheckInitialized, glinetRpcLogin, glinetSessions, readGlinetGps } from './glinet';
import { getRouterDriver, routerNeedsPassword, ROUTER_DRIVERS } from './index';
import { isGlinet4xUnavailable, isGnssOff, RouterError } from './types';

vi.mock('./hashing', async (importOriginal) => {
  const real = await importOriginal<typeof import('./hashing')>();
  return { ...real, unixCrypt: vi.fn(real.unixCrypt) };
});

const ROUTER = 'http://192.168.8.1';
let restore: () => void;
let seen: string[];

function useFakes(fakes: Record<string, FakeHttpHandler>): void {
  seen = [];
  restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch(fakes, seen) as unknown as RouterFetch } });
}

function glinet(opts: FakeGlinetOptions = {}) {
  const fake = createFakeGlinet(opts);
  useFakes({ [ROUTER]: fake.handle });
  return fake;
}

const record = { id: 'mgt_net_9483c4123456', netVendor: 'glinet', netHost: '192.168.8.1' };

beforeEach(() => {
  glinetSessions.clear();
  vi.mocked(hashing.unixCrypt).mockClear();
});
afterEach(() => restore?.());

describe('GL.iNet sign-in', () => {
  it.each([
    { alg: 1, hashMethod: undefined },
    { alg: 5, hashMethod: 'sha256' },
    { alg: 6, hashMethod: 'SHA512' },
    { alg: 5, hashMethod: undefined, salt: 'rounds=10000$roundsalt' },
  ] as const)('alg $alg with hash method $hashMethod', async (opts) => {
    const fake = glinet({ ...opts, password: 'Sea-Legs 9' });
    const s = await ROUTER_DRIVERS.glinet.login!(record, { password: 'Sea-Legs 9' });
    expect(await ROUTER_DRIVERS.glinet.probe!(s)).toEqual({ model: 'GL-X3000', firmware: '4.5.16', mac: '94:83:C4:12:34:56' });
    expect(fake.state.failedLogins).toBe(0);
  });

  it('refuses a wrong password with the sign-in sentence', async () => {
    glinet();
    await expect(ROUTER_DRIVERS.glinet.login!(record, { password: 'wrong' })).rejects.toThrow(
      'Router sign-in failed — check the admin password (4.x signs in as root with the web-UI password).',
    );
  });

  it('an expired session: exactly one new sign-in and one repeat of the call', async () => {
    const fake = glinet();
    const s = await ROUTER_DRIVERS.glinet.login!(record, { password: 'router-pw' });
    fake.expireSessions();
    await ROUTER_DRIVERS.glinet.readModem!(s);
    expect(fake.state.logins).toBe(2);
    expect(fake.callsTo('modem', 'get_status')).toHaveLength(2);
  });

  it('a second sign-in with the same salt and password computes only the digest', async () => {
    const fake = glinet({ alg: 6 });
    await glinetRpcLogin(ROUTER, 'router-pw');
    await glinetRpcLogin(ROUTER, 'router-pw');
    expect(fake.state.logins).toBe(2);
    expect(fake.state.failedLogins).toBe(0);
    expect(hashing.unixCrypt).toHaveBeenCalledTimes(1);
    await glinetRpcLogin(ROUTER, 'router-pw').catch(() => {});
    await glinetRpcLogin(ROUTER, 'another').catch(() => {});
    expect(hashing.unixCrypt).toHaveBeenCalledTimes(2);
  });

  it('a 3.x router (no /rpc) is marked for the legacy path', async () => {
    glinet({ legacy3x: true });
    const failure = await ROUTER_DRIVERS.glinet.login!(record, { password: 'x' }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(RouterError);
    expect((failure as Error).message).toBe('No 4.x RPC endpoint (HTTP 404).');
    expect(isGlinet4xUnavailable(failure)).toBe(true);
  });

  it('tells a router that still needs its first-time set-up', async () => {
    glinet({ initialized: false });
    expect(await glinetCheckInitialized(ROUTER)).toEqual({ initialized: false, model: 'x3000', firmware: '4.5.16' });
  });
});

describe('GL.iNet modem GNSS over AT commands', () => {
  const source = { gpsHost: '192.168.8.1' };
  const cred = { password: 'router-pw' };

  it.each([
    { what: 'a fix with HDOP 1.2', at: {}, want: { lat: 47.6062, lon: -122.3321, acc: 6 } },
    { what: 'CME 516', at: { 'AT+QGPSLOC=2': '+CME ERROR: 516' }, error: 'still acquiring a fix' },
    { what: 'CME 505', at: { 'AT+QGPSLOC=2': '+CME ERROR: 505' }, error: 'GPS switched off', gnssOff: true },
    { what: 'the point 0, 0', at: { 'AT+QGPSLOC=2': '+QGPSLOC: 1.0,0.0,0.0,1.0,0,3\r\nOK' }, error: 'could not be read' },
  ])('readGps: $what', async ({ at, want, error, gnssOff }) => {
    glinet({ at: at as Record<string, string> });
    const got = readGlinetGps(source, cred);
    if (want) return expect(await got).toEqual(want);
    const failure = await got.catch((e: unknown) => e);
    expect((failure as Error).message).toContain(error);
    expect(isGnssOff(failure)).toBe(gnssOff === true);
  });

  it.each([
    { what: 'a fix', at: {}, want: { state: 'fix', fix: { lat: 47.6062, lon: -122.3321, acc: 6 } } },
    { what: 'receiver off', at: { 'AT+QGPS?': '+QGPS: 0\r\nOK' }, want: { state: 'off' } },
    {
      what: 'acquiring, satellites summed over talkers',
      at: {
        'AT+QGPSLOC=2': '+CME ERROR: 516',
        'AT+QGPSGNMEA="GSV"': '$GPGSV,2,1,07,01*00\r\n$GPGSV,2,2,07,02*00\r\n$GLGSV,1,1,03,65*00\r\n$GAGSV,1,1,00*00\r\nOK',
      },
      want: { state: 'acquiring', sats: 10 },
    },
    { what: 'no satellites', at: { 'AT+QGPSLOC=2': '+CME ERROR: 516', 'AT+QGPSGNMEA="GSV"': 'OK' }, want: { state: 'no-signal', sats: 0 } },
  ])('readGpsHealth: $what', async ({ at, want }) => {
    glinet({ at: at as Record<string, string> });
    const s = await ROUTER_DRIVERS.glinet.login!(record, cred);
    expect(await ROUTER_DRIVERS.glinet.readGpsHealth!(s)).toEqual(want);
  });

  it.each([
    { reply: '+CME ERROR: 504', ok: true },
    { reply: '+CME ERROR: 502', ok: false },
  ])('enabling GPS when AT+QGPS=1 answers $reply', async ({ reply, ok }) => {
    const fake = glinet({ at: { 'AT+QGPS=1': reply } });
    const run = enableModemGps(source, cred);
    if (ok) await run;
    else await expect(run).rejects.toThrow("The router's modem refused the GPS enable command (CME error 502).");
    expect(fake.callsTo('modem', 'send_at_command').map((c) => c.args.command)).toEqual(['AT+QGPSCFG="autogps",1', 'AT+QGPS=1']);
  });

  it('learns the modem bus and AT port once per router', async () => {
    const fake = glinet();
    await readGlinetGps(source, cred);
    await readGlinetGps(source, cred);
    expect(fake.callsTo('modem', 'get_info')).toHaveLength(1);
  });
});

describe('GL.iNet answers', () => {
  it('reads the modem', async () => {
    glinet();
    const s = await ROUTER_DRIVERS.glinet.login!(record, { password: 'router-pw' });
    expect(await ROUTER_DRIVERS.glinet.readModem!(s)).toEqual({
      sim: 'ok',
      carrier: 'Harbour Mobile',
      mode: 'LTE',
      rssi: -65,
      rsrp: -95,
      rsrq: -11,
      sinr: 12,
      connected: true,
      ip: '10.64.1.2',
      txBytes: 1_048_576,
      rxBytes: 3_145_728,
    });
    expect(await ROUTER_DRIVERS.glinet.readWan!(s)).toEqual({ wan: 'lte', up: true, ip: '10.64.1.2' });
  });

  it.each([
    { simcard: undefined, want: 'missing' },
    { simcard: { status: 2 }, want: 'locked' },
    { simcard: { status: '1' }, want: 'unregistered' },
    { simcard: { status: 7 }, want: 'unknown' },
  ])('SIM status $simcard.status', async ({ simcard, want }) => {
    glinet({ modem: { bus: '1-1.2', simcard, network: { status: 1 } } });
    const s = await ROUTER_DRIVERS.glinet.login!(record, { password: 'router-pw' });
    expect((await ROUTER_DRIVERS.glinet.readModem!(s)).sim).toBe(want);
  });
});

describe('Peplink and Cradlepoint', () => {
  it('a Peplink on 8443 is reached over https with the port; a Cradlepoint on 8443 over http', async () => {
    useFakes({ 'https://10.0.0.2:8443': createFakePeplink().handle, 'http://10.0.0.3:8443': createFakeCradlepoint().handle });
    await ROUTER_DRIVERS.peplink.login!({ netHost: '10.0.0.2', netPort: 8443 }, { password: 'pep-pw' });
    await ROUTER_DRIVERS.cradlepoint.login!({ netHost: '10.0.0.3', netPort: 8443 }, { password: 'cp-pw' });
    expect(seen).toEqual(['https://10.0.0.2:8443/api/login', 'http://10.0.0.3:8443/api/status/product_info']);
  });

  it('Peplink: signs in with the cookie and reads WAN, modem and GPS', async () => {
    const fake = createFakePeplink();
    useFakes({ 'https://10.0.0.2': fake.handle });
    const s = await ROUTER_DRIVERS.peplink.login!({ netHost: '10.0.0.2' }, { password: 'pep-pw' });
    expect(await ROUTER_DRIVERS.peplink.readWan!(s)).toEqual({ wan: 'lte', up: true, ip: '10.20.30.40' });
    expect(await ROUTER_DRIVERS.peplink.readModem!(s)).toMatchObject({ sim: 'ok', carrier: 'Harbour Mobile', mode: 'LTE', rsrp: -101, connected: true });
    expect(await ROUTER_DRIVERS.peplink.readGps!(s)).toEqual({ lat: 48.1, lon: 11.5, acc: 6 });
    expect(fake.requests.at(-1)!.headers.cookie).toMatch(/^bauth=[0-9a-f]+$/);
    await expect(ROUTER_DRIVERS.peplink.login!({ netHost: '10.0.0.2' }, { password: 'nope' })).rejects.toThrow(
      'Router sign-in failed: Invalid username or password',
    );
  });

  it('Cradlepoint: Basic sign-in, a 401, and the modem from diagnostics', async () => {
    useFakes({ 'http://10.0.0.3': createFakeCradlepoint().handle });
    await expect(ROUTER_DRIVERS.cradlepoint.login!({ netHost: '10.0.0.3' }, { password: 'x' })).rejects.toThrow(
      'The router rejected the sign-in — check the admin password.',
    );
    const s = await ROUTER_DRIVERS.cradlepoint.login!({ netHost: '10.0.0.3' }, { password: 'cp-pw' });
    expect(await ROUTER_DRIVERS.cradlepoint.probe!(s)).toEqual({ model: 'IBR900-600M', firmware: '7.24.40', mac: '00:30:44:AA:BB:CC' });
    expect(await ROUTER_DRIVERS.cradlepoint.readWan!(s)).toEqual({ wan: 'lte', up: true, ip: '100.64.2.3' });
    expect(await ROUTER_DRIVERS.cradlepoint.readModem!(s)).toEqual({
      sim: 'ok',
      carrier: 'Harbour Mobile',
      mode: 'LTE',
      rssi: -61,
      rsrp: -88,
      rsrq: -9,
      sinr: 14,
      connected: true,
      ip: '100.64.2.3',
      txBytes: 5_000_000,
      rxBytes: 20_000_000,
    });
    expect(await ROUTER_DRIVERS.cradlepoint.readGps!(s)).toEqual({ lat: 47.6, lon: -122.33, acc: 5 });
  });
});

describe('the table', () => {
  it('refuses LAN drivers in a build without LAN access, and knows who needs a password', async () => {
    restore = setRoutersEnvironment({ common: { canDialLan: () => false } });
    await expect(ROUTER_DRIVERS.peplink.login!({ netHost: '10.0.0.2' }, { password: 'x' })).rejects.toThrow('only available in the desktop and mobile apps');
    expect(getRouterDriver('teltonika')).toBeUndefined();
    expect(getRouterDriver('__proto__')).toBeUndefined();
    expect(routerNeedsPassword(getRouterDriver('glinet')!, { username: 'root' })).toBe(true);
    expect(routerNeedsPassword(getRouterDriver('quaybright')!, {})).toBe(false);
    expect(getRouterDriver('starlink')!.reboot).toBeUndefined();
  });
});
