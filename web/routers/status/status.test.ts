import { describe, expect, it } from 'vitest';

import { routerHealthChecks } from './advice';
import {
  formatDurationShort,
  hubOnlineStatus,
  hubRouterSample,
  mergeLanSeen,
  modemHeadline,
  normalizeSensorState,
  parseHubHeartbeat,
  routerStatusView,
  signalGrade,
  starlinkHeadline,
  statusProvenance,
} from './routerStatus';

const H = 3_600_000;
const NOW = 1_800_000_000_000;

describe('samples', () => {
  it('reads a sensorState document, its extra object and the latest of its times', () => {
    expect(
      normalizeSensorState({ ts: NOW - 5000, at: NOW - 1000, extra: { ts: NOW - 3000, rsrp: '-97', up: '1', av: '0.15.2', released: 1, alerts: 'a, b', gpsFix: 0, obstruction: 2.5 } }),
    ).toEqual({ ts: NOW - 1000, rsrp: -97, up: '1', agentVersion: '0.15.2', lockdownReleased: true, alerts: ['a', 'b'], gpsFix: '0', obstructionPct: 2.5 });
    expect(normalizeSensorState({ ts: NOW, updatedAt: NOW })).toBeNull();
  });

  it.each([
    { state: { error: 'auth' }, want: null },
    { state: { okAtMs: 5, wan: { wan: 'starlink', up: true }, dish: { latencyMs: 41, alerts: ['heating'] } }, want: { ts: 5, wan: 'starlink', up: '1', latencyMs: 41, alerts: ['heating'] } },
    {
      state: { okAtMs: 6, wan: { wan: 'lte', up: false }, modem: { rsrp: -90, txBytes: 1_048_576, rxBytes: 2_097_151 } },
      want: { ts: 6, wan: 'lte', up: '0', rsrp: -90, dataMb: 2 },
    },
  ])('hub router state %#', ({ state, want }) => expect(hubRouterSample(state)).toEqual(want));
});

describe('texts', () => {
  it.each([
    [-80, 'excellent'],
    [-90, 'good'],
    [-100, 'fair'],
    [-110, 'poor'],
    [-111, 'bad'],
  ] as const)('RSRP %s is %s', (rsrp, level) => expect(signalGrade(rsrp).level).toBe(level));

  it.each([
    { modem: { sim: 'unknown' as const }, want: null },
    { modem: { sim: 'missing' as const }, want: 'No SIM detected — insert an activated SIM to use cellular' },
    { modem: { sim: 'ok' as const, connected: false }, want: 'No data connection — registered but not connected — check the APN settings' },
    { modem: { sim: 'ok' as const, carrier: 'Harbour', mode: 'LTE', rsrp: -95, connected: true }, want: 'Harbour · LTE — signal fair (-95 dBm)' },
    { modem: { sim: 'unknown' as const, connected: true }, want: 'Connected — connected' },
  ])('modem headline %#', ({ modem, want }) => {
    const h = modemHeadline(modem);
    expect(h ? `${h.title} — ${h.detail}` : null).toBe(want);
  });

  it('the dish headline', () => {
    expect(starlinkHeadline({ wan: 'starlink', up: 1, latencyMs: 40.6, obstructionPct: 1.2 })!.detail).toBe('latency 41 ms · obstruction 1%');
    expect(starlinkHeadline({ wan: 'starlink', outage: 'NO_SCHEDULE', up: 1 })!.title).toBe('Starlink outage — NO_SCHEDULE');
    expect(starlinkHeadline({ wan: 'starlink' })).toBeNull();
  });

  it.each([
    { ago: 3 * H + 10 * 60_000, want: 'Late check-in — not heard from the router for 3 h', stale: false },
    { ago: 20 * 60_000, want: 'Reported by the router 20 min ago', stale: false },
    { ago: 7 * H, want: 'Reported by the router 7 h ago', stale: true },
  ])('a sample $ago ms old with a 6 h threshold', ({ ago, want, stale }) => {
    const p = statusProvenance(false, { ts: NOW - ago, rsrp: -90 }, NOW, 'router', 6 * H);
    expect(p).toMatchObject({ text: want, stale });
  });

  it('a stale sample reads only as not connected', () => {
    const view = routerStatusView({ ts: NOW - 7 * H, rsrp: -80, sim: 'ok', up: 1 }, NOW, 'router', null, 6 * H);
    expect(view).toMatchObject({ notConnected: true, headline: { title: 'Not connected' }, signal: null });
    const fresh = routerStatusView({ ts: NOW - H, rsrp: -80, sim: 'ok', up: 1, carrier: 'Harbour' }, NOW, 'router', null, 6 * H);
    expect(fresh).toMatchObject({ notConnected: false, headline: { title: 'Harbour' }, signal: 'signal excellent (-80 dBm)' });
  });

  it.each([
    [59 * 60_000, '59 min'],
    [3 * H, '3 h'],
    [47 * H, '47 h'],
    [60 * H, '3 d'],
  ])('%s ms is %s', (ms, want) => expect(formatDurationShort(ms)).toBe(want));

  it('the hub’s online state', () => {
    const hb = parseHubHeartbeat({ ts: NOW - 10 * 60_000, ver: '2.4.0', platform: 'linux' })!;
    expect(hubOnlineStatus(hb, NOW, false, 30 * 60_000)).toMatchObject({ online: true, late: true, headline: '⏳ Late check-in — not heard for 10 min' });
    expect(hubOnlineStatus(hb, NOW, true, 30 * 60_000)).toMatchObject({ online: true, headline: '✅ Online' });
    expect(hubOnlineStatus(hb, NOW, false, 5 * 60_000)).toMatchObject({ online: false, stale: true, headline: '⚠️ Not connected' });
    expect(hubOnlineStatus(mergeLanSeen(hb, NOW - 1000), NOW, false, 30 * 60_000).headline).toBe('✅ Online — reporting to the cloud');
    expect(parseHubHeartbeat({ name: 'x' })).toBeNull();
  });
});

describe('advice', () => {
  const titles = (record: Record<string, unknown>, result: object) => routerHealthChecks(record, result).map((f) => `${f.severity}: ${f.title}`);

  it.each([
    { firmware: '4.0.5', want: ['warn: Firmware too old'] },
    { firmware: '4.1', want: [] },
    { firmware: '3.105', want: ['info: Legacy 3.x firmware'] },
  ])('firmware $firmware', ({ firmware, want }) => {
    const got = titles({}, { probe: { firmware }, modem: { sim: 'ok', carrier: 'H', rsrp: -80 } });
    expect(got.filter((t) => t.includes('irmware'))).toEqual(want);
  });

  it.each([
    { rsrp: -110, want: 'info: Weak cellular signal (RSRP -110 dBm — poor)' },
    { rsrp: -111, want: 'warn: Weak cellular signal (RSRP -111 dBm — very weak)' },
    { rsrp: -80, want: 'ok: Signal excellent (RSRP -80 dBm)' },
  ])('RSRP $rsrp', ({ rsrp, want }) => expect(titles({}, { modem: { sim: 'ok', rsrp } })).toContain(want));

  it('a refused password or an unreachable router without cloud reporting says only that', () => {
    expect(titles({}, { authFailed: true, modem: { sim: 'missing' } })).toEqual(['error: Router password refused']);
    const [only] = routerHealthChecks({ netHost: '192.168.8.1' }, { unreachable: true });
    expect(only.detail).toBe("No response at 192.168.8.1. Check power and that you're on the vessel's network.");
  });

  it('away from the vessel, the cloud’s report follows the note', () => {
    expect(titles({}, { unreachable: true, cloudReporting: true, wan: { wan: 'none', up: false } })).toEqual([
      'info: Not on the vessel’s network',
      'warn: No WAN uplink',
    ]);
  });

  it('GPS: the receiver off offers Enable GPS; a USB receiver is fine', () => {
    const off = routerHealthChecks({ netProvidesGps: true }, { gpsHealth: { state: 'off' } });
    expect(off[0]).toMatchObject({ severity: 'warn', title: 'GPS is switched off', fix: { action: 'enable_gps', label: 'Enable GPS' } });
    expect(titles({ netProvidesGps: true, netGpsKind: 'nmea' }, { gpsHealth: { state: 'off' } })).toEqual(['ok: USB GPS receiver']);
    expect(titles({}, {})).toEqual(['info: Limited scan']);
  });
});
