import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { createFakeGlinet } from '../../../tests/fakes/glinet/index';
import { inProcessFetch } from '../../../tests/fakes/routerHttp';
import { fetchTrustingTestCa, startFakeRouterGps, type FakeRouterGps } from '../../../tests/fakes/router_gps/index';
import { glinetSessions, type RouterFetch, setRoutersEnvironment } from '../../routers';
import { FakeShellIpc } from '../../shell/testing/fakeShellIpc';
import { advance, positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { listenNmea, readGpsSourceFix, watchPhonePosition } from './readers';
import { writeRouterCredential, type GpsSourceRecord } from './sources';

const source = (fields: Partial<GpsSourceRecord>): GpsSourceRecord => ({
  id: 'mgt_gps_test00001',
  name: 'Test GPS',
  type: 'gps_source',
  role: 'GPS',
  ...fields,
});

describe('readGpsSourceFix against router stand-ins', () => {
  const routers: Partial<Record<'cradlepoint' | 'peplink' | 'glinet', FakeRouterGps>> = {};
  let page: PositionTestPage;
  let restoreRouters: () => void;

  beforeAll(async () => {
    routers.cradlepoint = await startFakeRouterGps({ kind: 'cradlepoint', password: 'cp-secret' });
    // On a port other than 443 the page speaks plain HTTP; HTTPS on 443 is tested in a namespace.
    routers.peplink = await startFakeRouterGps({ kind: 'peplink', tls: false, username: 'skipper', password: 'pl-secret' });
    routers.glinet = await startFakeRouterGps({ kind: 'glinet', password: 'gl secret&1' });
  });
  afterAll(async () => {
    for (const r of Object.values(routers)) await r!.close();
  });
  beforeEach(() => {
    page = positionTestPage();
    // The routers' GPS is read by their drivers, through the routers' LAN fetch.
    glinetSessions.clear();
    restoreRouters = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: fetchTrustingTestCa() as unknown as RouterFetch } });
    for (const r of Object.values(routers)) {
      r!.status = null;
      r!.requests.length = 0;
    }
  });
  afterEach(() => {
    restoreRouters();
    page.done();
  });

  const of = (kind: 'cradlepoint' | 'peplink' | 'glinet') =>
    source({ gpsSource: kind, gpsHost: '127.0.0.1', gpsPort: routers[kind]!.port });

  it('Cradlepoint: Basic with the default user, {degree: -0, minute: 30} → −0.5', async () => {
    writeRouterCredential('mgt_gps_test00001', { password: 'cp-secret' });
    routers.cradlepoint!.body = '{"success":true,"data":{"fix":{"latitude":{"degree":-0,"minute":30},"longitude":{"degree":-71,"minute":18}}}}';
    const fix = await readGpsSourceFix(of('cradlepoint'));
    expect(fix.lat).toBe(-0.5);
    expect(fix.lon).toBeCloseTo(-71.3, 9);
    expect(routers.cradlepoint!.requests[0].authorization).toBe(`Basic ${Buffer.from('admin:cp-secret').toString('base64')}`);
  });

  it('Cradlepoint without a stored password sends no Authorization and reads the 401 as HTTP 401', async () => {
    await expect(readGpsSourceFix(of('cradlepoint'))).rejects.toThrow(/^HTTP 401$/);
    expect(routers.cradlepoint!.requests[0].authorization).toBeUndefined();
  });

  it('Peplink with the credential handed in', async () => {
    routers.peplink!.body = { stat: 'ok', response: { location: { latitude: 41.49, longitude: -71.31, accuracy: 8 } } };
    expect(await readGpsSourceFix(of('peplink'), { username: 'skipper', password: 'pl-secret' })).toEqual({ lat: 41.49, lon: -71.31, acc: 8 });
  });

  it.each([
    { name: 'Peplink stat fail', kind: 'peplink' as const, cred: { password: 'wrong' }, body: null, status: null, want: 'Peplink API refused the request — enable admin access for the LAN, or check the sign-in.' },
    { name: 'Peplink without a fix', kind: 'peplink' as const, cred: { username: 'skipper', password: 'pl-secret' }, body: { stat: 'ok', response: {} }, status: null, want: 'Router reachable, but no GPS fix reported — check that GPS is on under System → GPS Forwarding.' },
    { name: 'Cradlepoint at 0, 0', kind: 'cradlepoint' as const, cred: { password: 'cp-secret' }, body: { data: { lat: 0, lon: 0 } }, status: null, want: 'Router reachable, but no GPS fix reported — check the antenna and that GPS is enabled in NCOS.' },
    { name: 'a non-2xx answer', kind: 'cradlepoint' as const, cred: { password: 'cp-secret' }, body: null, status: 503, want: 'HTTP 503' },
    { name: 'GL.iNet without a fix', kind: 'glinet' as const, cred: { password: 'gl secret&1' }, body: { code: 0, lat: '', lon: '' }, status: null, want: 'Router reachable, but no GPS fix reported — check that this model has GPS and that its antenna is connected.' },
  ])('$name', async ({ kind, cred, body, status, want }) => {
    routers[kind]!.body = body;
    routers[kind]!.status = status;
    await expect(readGpsSourceFix(of(kind), cred)).rejects.toThrow(want);
  });

  it('GL.iNet falls back to 3.x: a form login, then the read with its token', async () => {
    routers.glinet!.body = { code: 0, lat: '41.5', lng: '-71.3' };
    expect(await readGpsSourceFix(of('glinet'), { password: 'gl secret&1' })).toEqual({ lat: 41.5, lon: -71.3 });
    // The 4.x endpoint is tried first; the 3.x router answers it 404.
    const [probe, login, read] = routers.glinet!.requests;
    expect(probe).toMatchObject({ method: 'POST', path: '/rpc' });
    expect(login).toMatchObject({ method: 'POST', path: '/api/router/login', contentType: 'application/x-www-form-urlencoded', body: 'pwd=gl%20secret%261' });
    expect(read.path).toBe('/api/router/gps/get?token=tok-3x-7a1f');
  });

  it('GL.iNet uses the 4.x read when the router answers it, and its failure stands', async () => {
    // A 4.x router whose modem reports the point 0, 0: the read fails, and no 3.x request follows.
    const fake = createFakeGlinet({ password: 'x', at: { 'AT+QGPSLOC=2': '+QGPSLOC: 1.0,0.0,0.0,1.0,0,3\r\nOK' } });
    const seen: string[] = [];
    const undo = setRoutersEnvironment({ common: { lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }, seen) as unknown as RouterFetch } });
    try {
      await expect(readGpsSourceFix(source({ gpsSource: 'glinet', gpsHost: '192.168.8.1' }), { password: 'x' })).rejects.toThrow(
        'GPS response could not be read',
      );
      expect(seen.length).toBeGreaterThan(0);
      expect(seen.filter((url) => !url.endsWith('/rpc'))).toEqual([]);
    } finally {
      undo();
    }
  });

  it.each([
    { kind: 'starlink', want: 'A Starlink’s position is read by the vessel’s hub, not by this app.' },
    { kind: 'nmea', want: "NMEA feeds need the desktop app — a browser or phone app can't open raw network sockets." },
  ])('$kind outside the shell', async ({ kind, want }) => {
    page.env({ inDesktopShell: () => false });
    await expect(readGpsSourceFix(source({ gpsSource: kind, gpsHost: '127.0.0.1' }))).rejects.toThrow(want);
  });
});

describe('NMEA through the native commands', () => {
  let page: PositionTestPage;
  let ipc: FakeShellIpc;
  beforeEach(() => {
    page = positionTestPage();
    ipc = new FakeShellIpc();
    page.env({
      inDesktopShell: () => true,
      invoke: (cmd, args) => ipc.invoke(cmd, args) as never,
      listen: async (event, handler) => {
        const id = await ipc.listen(event, handler as never);
        return () => void ipc.unlisten(event, id);
      },
    });
  });
  afterEach(() => page.done());

  it('read_nmea: defaults, and the captured text parsed', async () => {
    ipc.handle('read_nmea', () => '$GPRMC,1,A,4807.038,N,01131.000,E,,,,,\r\n');
    const fix = await readGpsSourceFix(source({ gpsSource: 'nmea' }));
    expect(fix.lat).toBeCloseTo(48.1173, 6);
    expect(ipc.callsOf('read_nmea')[0].args).toEqual({ host: '', port: 10110, protocol: 'tcp', timeoutMs: 5000 });
    await readGpsSourceFix(source({ gpsSource: 'nmea', gpsHost: 'plotter.lan', gpsPort: '2000' as unknown as number, gpsProtocol: 'udp' }));
    expect(ipc.callsOf('read_nmea')[1].args).toEqual({ host: 'plotter.lan', port: 2000, protocol: 'udp', timeoutMs: 5000 });
  });

  it('listenNmea joins a sentence split across events, keeps only its own id and sends the port as a number', async () => {
    ipc.handle('start_nmea_listener', () => null).handle('stop_nmea_listener', () => {
      throw 'No such listener.';
    });
    const fixes: unknown[] = [];
    const stop = await listenNmea('src1', source({ gpsSource: 'nmea', gpsHost: '127.0.0.1', gpsPort: '10111' as unknown as number }), (f) => fixes.push(f));
    expect(ipc.calls.map((c) => c.cmd)).toEqual(['plugin:event|listen', 'start_nmea_listener']);
    expect(ipc.callsOf('start_nmea_listener')[0].args).toEqual({ id: 'src1', host: '127.0.0.1', port: 10111, protocol: 'tcp' });
    ipc.emit('nmea-data', { id: 'src1', text: '$GPRMC,1,A,4807.0' });
    ipc.emit('nmea-data', { id: 'other', text: '38,N,01131.000,E,,,,,\r\n' });
    expect(fixes).toEqual([]);
    ipc.emit('nmea-data', { id: 'src1', text: '38,N,01131.000,E,,,,,\r\n$GPRMC,2,A,48' });
    expect(fixes).toHaveLength(1);
    stop();
    await Promise.resolve();
    expect(ipc.listenerCount('nmea-data')).toBe(0);
    expect(ipc.callsOf('stop_nmea_listener')).toHaveLength(1);
  });

  it('a listener that fails to start unsubscribes and throws its sentence', async () => {
    ipc.handle('start_nmea_listener', () => {
      throw 'Invalid port: 0';
    });
    await expect(listenNmea('src1', source({ gpsSource: 'nmea' }), () => {})).rejects.toThrow('Invalid port: 0');
    await Promise.resolve();
    expect(ipc.listenerCount('nmea-data')).toBe(0);
  });

  it('outside the shell live NMEA is refused', async () => {
    page.env({ inDesktopShell: () => false });
    await expect(listenNmea('src1', source({ gpsSource: 'nmea' }), () => {})).rejects.toThrow('Live NMEA needs the desktop app.');
  });
});

describe('this device’s location as a live feed', () => {
  let page: PositionTestPage;
  // An engine's geolocation that answers only when the test says so.
  const geo = {
    watches: new Map<number, (p: { coords: { latitude: number; longitude: number; accuracy: number } }) => void>(),
    next: 1,
    watchPosition(ok: (p: { coords: { latitude: number; longitude: number; accuracy: number } }) => void) {
      const id = geo.next++;
      geo.watches.set(id, ok);
      return id;
    },
    clearWatch(id: number) {
      geo.watches.delete(id);
    },
    fix(lat: number, lon: number) {
      for (const ok of [...geo.watches.values()]) ok({ coords: { latitude: lat, longitude: lon, accuracy: 8 } });
    },
  };
  beforeEach(() => {
    page = positionTestPage();
    geo.watches.clear();
    vi.stubGlobal('navigator', { geolocation: geo });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    page.done();
  });

  it.each([
    { name: 'no location service: given up after 60 s with the sentence', fixAtMs: null, errors: ['Timed out waiting for a location fix.'], watching: 0 },
    { name: 'a first fix in time keeps the watch for good', fixAtMs: 59_000, errors: [], watching: 1 },
  ])('$name', async ({ fixAtMs, errors, watching }) => {
    const fixes: number[] = [];
    const seen: string[] = [];
    const stop = watchPhonePosition((f) => fixes.push(f.lat), (m) => seen.push(m));
    if (fixAtMs !== null) {
      await advance(page.clock, fixAtMs, 1000);
      geo.fix(50.1, -1.2);
    }
    await advance(page.clock, 120_000, 1000);
    expect(seen).toEqual(errors);
    expect(geo.watches.size).toBe(watching);
    expect(fixes).toEqual(fixAtMs === null ? [] : [50.1]);
    stop();
    expect(geo.watches.size).toBe(0);
  });
});
