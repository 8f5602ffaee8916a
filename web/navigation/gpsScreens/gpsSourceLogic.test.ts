import { describe, expect, it, vi } from 'vitest';

import { ROUTER_GPS_KINDS, routerGpsKindInfo } from '../position/sources';
import {
  addGpsSource,
  autoPick,
  completionText,
  hubByDefault,
  kindChoice,
  LAN_NEEDS_APP,
  newDraft,
  parseFoundNmea,
  readerChoice,
  routerLockHeadline,
  routerLockOf,
  SOCKET_NEEDS_DESKTOP,
  sourceIntro,
  type AddSourceDeps,
  type GpsPlace,
} from './gpsSourceLogic';

const hubReadable = (k: string) => k === 'cradlepoint' || k === 'nmea';
const places: Record<string, GpsPlace> = {
  browser: { lanReach: false, desktopShell: false, routerHandOver: false, hub: true },
  desktop: { lanReach: true, desktopShell: true, routerHandOver: false, hub: true },
  mobile: { lanReach: true, desktopShell: false, routerHandOver: false, hub: true },
  wizard: { lanReach: true, desktopShell: true, routerHandOver: true, hub: true },
  'browser, no hub': { lanReach: false, desktopShell: false, routerHandOver: false, hub: false },
  'desktop, no hub': { lanReach: true, desktopShell: true, routerHandOver: false, hub: false },
};

describe('which kinds a place can add', () => {
  it.each([
    { place: 'browser', want: { peplink: LAN_NEEDS_APP, cradlepoint: 'configure', starlink: LAN_NEEDS_APP, nmea: 'configure' } },
    { place: 'desktop', want: { peplink: 'configure', cradlepoint: 'configure', starlink: 'configure', nmea: 'configure' } },
    { place: 'mobile', want: { peplink: 'configure', cradlepoint: 'configure', starlink: 'configure', nmea: 'configure' } },
    { place: 'wizard', want: { peplink: 'router-wizard', cradlepoint: 'router-wizard', starlink: 'router-wizard', nmea: 'configure' } },
    // Without a hub of its own the vessel offers only what this device reads itself.
    { place: 'browser, no hub', want: { peplink: LAN_NEEDS_APP, cradlepoint: LAN_NEEDS_APP, starlink: LAN_NEEDS_APP, nmea: SOCKET_NEEDS_DESKTOP } },
    { place: 'desktop, no hub', want: { peplink: 'configure', cradlepoint: 'configure', starlink: 'configure', nmea: 'configure' } },
  ])('$place', ({ place, want }) => {
    const got = Object.fromEntries(
      ROUTER_GPS_KINDS.map((k) => {
        const c = kindChoice(k, places[place], hubReadable);
        return [k.kind, c.action === 'disabled' ? c.reason : c.action];
      }),
    );
    expect(got).toEqual(want);
  });

  it('an NMEA feed neither this device nor a hub can read names the desktop app', () => {
    const c = kindChoice(routerGpsKindInfo('nmea'), places.mobile, () => false);
    expect(c).toEqual({ kind: 'nmea', action: 'disabled', reason: SOCKET_NEEDS_DESKTOP });
  });
});

describe('adding a source', () => {
  function deps(hub: 'takes' | Error | 'none') {
    const d = {
      hubGpsConfigure: vi.fn(async () => {
        if (hub instanceof Error) throw hub;
        return {};
      }),
      writeRouterCredential: vi.fn(),
      addDevice: vi.fn(),
      newId: () => 'mgt_gps_abcdefghi',
      hubReadable: hub === 'none' ? () => false : hubReadable,
      canStreamHere: (k: string) => k === 'nmea',
    } satisfies AddSourceDeps;
    return d;
  }
  const cradle = () => ({ ...newDraft(routerGpsKindInfo('cradlepoint'), true), host: ' 192.168.0.1 ', password: 'pw' });

  it('the hub takes it: the record says so and the credential stays with the hub', async () => {
    const d = deps('takes');
    const r = await addGpsSource(cradle(), places.browser, d);
    expect(r).toEqual({ added: true, id: 'mgt_gps_abcdefghi', viaHub: true, handOverFailure: null });
    expect(d.hubGpsConfigure).toHaveBeenCalledWith({ kind: 'cradlepoint', host: '192.168.0.1', port: 443, username: 'admin', password: 'pw', devId: 'mgt_gps_abcdefghi', enabled: true });
    expect(d.writeRouterCredential).not.toHaveBeenCalled();
    expect(d.addDevice.mock.calls[0][0]).toMatchObject({ gpsViaHub: true, gpsHost: '192.168.0.1', gpsPort: 443, gpsPollSec: 120, gpsMode: 'poll', name: 'Cradlepoint router GPS' });
  });

  it('the hub refuses and this device can read it: the credential is stored here and the failure kept', async () => {
    const d = deps(new Error('hub says no'));
    const r = await addGpsSource(cradle(), places.desktop, d);
    expect(r).toEqual({ added: true, id: 'mgt_gps_abcdefghi', viaHub: false, handOverFailure: 'hub says no' });
    expect(d.writeRouterCredential).toHaveBeenCalledWith('mgt_gps_abcdefghi', { username: 'admin', password: 'pw' });
    expect(d.addDevice.mock.calls[0][0]).toMatchObject({ gpsViaHub: false });
  });

  it('the hub refuses and this device cannot read it: nothing is added', async () => {
    const d = deps(new Error(''));
    const r = await addGpsSource(cradle(), places.browser, d);
    expect(r).toEqual({
      added: false,
      error: "Couldn't hand this to the vessel's hub (the hub could not be reached). From here the hub must read it; add it from the desktop app instead.",
    });
    expect(d.addDevice).not.toHaveBeenCalled();
    expect(d.writeRouterCredential).not.toHaveBeenCalled();
  });

  it.each([
    { interval: null, want: 120 },
    { interval: 30, want: 30 },
    { interval: 900, want: 900 },
  ])('interval $interval stores $want', async ({ interval, want }) => {
    const d = deps('none');
    await addGpsSource({ ...newDraft(routerGpsKindInfo('peplink')), host: '10.0.0.1', intervalSec: interval }, places.desktop, d);
    expect(d.addDevice.mock.calls[0][0].gpsPollSec).toBe(want);
  });

  it('an empty address is refused before anything happens; NMEA over UDP needs none', async () => {
    const d = deps('takes');
    expect(await addGpsSource(newDraft(routerGpsKindInfo('peplink')), places.desktop, d)).toEqual({ added: false, error: 'Enter the address of the source.' });
    const udp = await addGpsSource({ ...newDraft(routerGpsKindInfo('nmea')), protocol: 'udp', mode: 'listen' }, places.desktop, d);
    expect(udp).toMatchObject({ added: true });
    expect(d.addDevice.mock.calls[0][0]).toMatchObject({ gpsProtocol: 'udp', gpsMode: 'listen', gpsPort: 10110 });
    expect(d.addDevice.mock.calls[0][0]).not.toHaveProperty('gpsHost');
  });
});

describe('who reads a new NMEA feed', () => {
  const nmea = routerGpsKindInfo('nmea');
  const deps = () =>
    ({
      hubGpsConfigure: vi.fn(async () => ({})),
      writeRouterCredential: vi.fn(),
      addDevice: vi.fn(),
      newId: () => 'mgt_gps_abcdefghi',
      hubReadable,
      canStreamHere: (k: string) => k === 'nmea',
    }) satisfies AddSourceDeps;

  // The draft starts as the dialog opens it for the place; `chosen` is the user's pick where
  // the dialog offers one.
  it.each([
    { place: 'desktop', offered: true, chosen: undefined, hubCalled: false, want: { gpsViaHub: false, gpsMode: 'listen' } },
    { place: 'desktop', offered: true, chosen: true, hubCalled: true, want: { gpsViaHub: true, gpsMode: 'poll' } },
    { place: 'desktop, no hub', offered: false, chosen: undefined, hubCalled: false, want: { gpsViaHub: false, gpsMode: 'listen' } },
    { place: 'browser', offered: false, chosen: undefined, hubCalled: true, want: { gpsViaHub: true, gpsMode: 'poll' } },
  ])('$place, hub chosen $chosen: hub asked $hubCalled', async ({ place, offered, chosen, hubCalled, want }) => {
    const p = places[place];
    expect(readerChoice(nmea, p, hubReadable)).toBe(offered);
    const draft = { ...newDraft(nmea, hubByDefault(nmea, p, hubReadable)), host: '192.168.1.20', mode: 'listen' as const };
    if (chosen !== undefined) draft.viaHub = chosen;
    const d = deps();
    expect(await addGpsSource(draft, p, d)).toMatchObject({ added: true, viaHub: want.gpsViaHub, handOverFailure: null });
    expect(d.hubGpsConfigure).toHaveBeenCalledTimes(hubCalled ? 1 : 0);
    expect(d.addDevice.mock.calls[0][0]).toMatchObject(want);
  });

  it('the completion says who reads the feed, from where and how often, and names no router sign-in', () => {
    const tcp = { ...newDraft(nmea), host: '192.168.1.20', mode: 'listen' as const };
    expect(completionText(tcp, false, true)).toMatch(/^This computer reads the NMEA feed at 192\.168\.1\.20:10110 over TCP continuously while the app is open/);
    expect(completionText({ ...tcp, mode: 'poll', intervalSec: 300 }, false, true)).toContain('over TCP every 5 minutes while the app is open');
    expect(completionText({ ...tcp, protocol: 'udp', host: '' }, false, true)).toContain('from the first sender heard on UDP port 10110 continuously');
    const hub = completionText({ ...tcp, viaHub: true }, true, true);
    expect(hub).toMatch(/^Your hub reads the NMEA feed at 192\.168\.1\.20:10110 over TCP from now on/);
    expect(hub).not.toContain('sign-in');
    // The hub refused a feed the user gave it: this device polls it, and says so.
    expect(completionText({ ...tcp, viaHub: true }, false, true)).toContain('over TCP every 2 minutes');
  });

  it.each([
    { place: 'desktop', want: 'an NMEA feed is read by this computer, or by the vessel’s hub if you choose it' },
    { place: 'desktop, no hub', want: 'an NMEA feed is read by this computer.' },
    { place: 'browser', want: 'an NMEA feed is read by the vessel’s hub' },
    { place: 'browser, no hub', want: 'an NMEA feed needs the desktop app' },
  ])('the first step, $place: "$want"', ({ place, want }) => {
    const text = sourceIntro(places[place]);
    expect(text).toContain(want);
    if (!places[place].hub) expect(text).not.toMatch(/hub/);
  });
});

describe('found NMEA sources', () => {
  it('of three found, the only one with a fix is chosen by itself', () => {
    const found = parseFoundNmea([
      { protocol: 'tcp', host: '192.168.1.10', port: 10110, sentences: ['GGA'], fix: null },
      { protocol: 'udp', host: '192.168.1.11', port: 2000, sentences: ['RMC', 'GGA'], fix: { lat: 43.6, lon: -79.4 } },
      { protocol: 'tcp', host: '192.168.1.12', port: 10110, sentences: [] },
      'junk',
    ]);
    expect(found).toHaveLength(3);
    expect(autoPick(found)).toEqual({ protocol: 'udp', host: '192.168.1.11', port: 2000, sentences: ['RMC', 'GGA'], fix: { lat: 43.6, lon: -79.4 } });
    expect(autoPick([...found, { ...found[1], host: '192.168.1.13' }])).toBeNull();
  });
});

describe('router lock', () => {
  it.each([
    { state: { gpsFix: 1, gpsFixAgeS: 4 }, want: { lock: 'fix', ageS: 4 } },
    { state: { gpsFix: '0', gpsFixAgeS: -1 }, want: { lock: 'no-fix', ageS: null } },
    { state: { gpsFix: 'yes' }, want: { lock: 'unknown', ageS: null } },
    { state: null, want: { lock: 'unknown', ageS: null } },
  ])('$state → $want', ({ state, want }) => expect(routerLockOf(state)).toEqual(want));

  it.each([
    { locks: ['no-fix', 'no-fix'], want: '⚠️ No always-on GPS source has a fix.' },
    { locks: ['no-fix', 'fix'], want: '⚠️ Only one always-on GPS source has a fix.' },
    { locks: ['no-fix', 'fix', 'fix'], want: null },
    { locks: ['fix', 'unknown'], want: null },
  ] as const)('$locks → $want', ({ locks, want }) => expect(routerLockHeadline(locks)).toBe(want));
});
