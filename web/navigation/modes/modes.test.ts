import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MODE_ALARM_DEFAULTS, writeModeAlarms, type ModeAlarmMatrix } from '../../core/alarm';
import type { GpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { INITIAL_CIRCLE, stepAnchorWatch, stepSecurityZone, stepWatchCircle, type CircleState, type WatchFix } from './circle';
import { feedStatusText, gpsFeedHealth, watchSig, zoneFeedLost } from './feedHealth';
import { applyPosture, armedSummary, currentPosture, postureEffectText } from './postures';
import {
  ANCHOR_TRACK_LIMIT,
  appendAnchorTrack,
  armAnchorWatch,
  armSecurityZone,
  readAnchorTrack,
  readAnchorWatch,
  readSecurityZone,
} from './watchSettings';
import { boundsAround, formatArmedFor, formatDistance } from './watchTexts';

const CENTRE = { lat: 41.5, lon: -71.3 };
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
/** A fix `m` metres north of the centre. */
const at = (m: number, acc: number | undefined, ts: number): WatchFix => ({ lat: CENTRE.lat + m / M_PER_DEG, lon: CENTRE.lon, ...(acc === undefined ? {} : { acc }), ts });

let page: PositionTestPage;
beforeEach(() => {
  page = positionTestPage('v_modes01', 1_700_000_000_000);
});
afterEach(() => page.done());

describe('stepWatchCircle, ring 30 m', () => {
  const ring = { ...CENTRE, radiusM: 30 };
  const run = (from: CircleState, fixes: Array<[number, number | undefined]>) => {
    let state = from;
    return fixes.map(([m, acc], i) => {
      const r = stepWatchCircle(state, ring, at(m, acc, state.lastFixTs + 1000 + i));
      state = r.state;
      return { status: r.state.status, alarm: r.alarm };
    });
  };
  const dragging: CircleState = { status: 'dragging', distanceM: 40, outsideCount: 3, insideCount: 0, lastFixTs: 1000 };

  it.each([
    { name: '35 m ±10 holds, then 31 m alarms', from: INITIAL_CIRCLE, fixes: [[35, 10], [31, 10]], want: [{ status: 'holding', alarm: false }, { status: 'dragging', alarm: true }] },
    { name: '45 m ±10 alarms at once', from: INITIAL_CIRCLE, fixes: [[45, 10]], want: [{ status: 'dragging', alarm: true }] },
    { name: 'a fix without accuracy counts 0: 31 m alarms at once', from: INITIAL_CIRCLE, fixes: [[31, undefined]], want: [{ status: 'dragging', alarm: true }] },
    { name: 'dragging: 25 m ±10 stays', from: dragging, fixes: [[25, 10]], want: [{ status: 'dragging', alarm: false }] },
    { name: 'dragging: 15 m ±10 recovers', from: dragging, fixes: [[15, 10]], want: [{ status: 'holding', alarm: false }] },
    { name: 'dragging: two at 29 m ±5 recover on the second', from: dragging, fixes: [[29, 5], [29, 5]], want: [{ status: 'dragging', alarm: false }, { status: 'holding', alarm: false }] },
  ] as const)('$name', ({ from, fixes, want }) => expect(run(from, fixes as never)).toEqual(want));

  it('a fix with the last time changes nothing', () => {
    const state: CircleState = { status: 'holding', distanceM: 5, outsideCount: 1, insideCount: 0, lastFixTs: 5000 };
    expect(stepWatchCircle(state, ring, at(60, 0, 5000))).toEqual({ state, alarm: false });
  });

  it('the anchor step leaves the warning ring alone while the alarm ring drags', () => {
    const config = { ...CENTRE, radiusM: 30, warnRadiusM: 20, armedTs: 1, src: 'nmea' as const };
    let s = { alarm: { ...INITIAL_CIRCLE }, warn: { ...INITIAL_CIRCLE } };
    const a = stepAnchorWatch(s, config, at(24, 0, 1000));
    expect(a).toMatchObject({ alarm: false, warn: true, warnEvaluated: true });
    s = a.state;
    const b = stepAnchorWatch(s, config, at(45, 0, 2000));
    expect(b).toMatchObject({ alarm: true, warn: false, warnEvaluated: false });
    expect(b.state.warn).toEqual(s.warn);
    const c = stepAnchorWatch(b.state, config, at(10, 0, 3000));
    expect(c).toMatchObject({ alarm: false, recovered: true, warnEvaluated: true });
    expect(stepSecurityZone(INITIAL_CIRCLE, { ...CENTRE, radiusM: 100, armedTs: 1, src: 'nmea' }, at(150, 5, 1000))).toMatchObject({ status: 'breached', alarm: true });
  });
});

describe('watch settings', () => {
  it.each([
    { name: 'warning 28 with ring 30 → 25', input: { radiusM: 30, warnRadiusM: 28 }, want: { radiusM: 30, warnRadiusM: 25 } },
    { name: 'ring 14 drops the warning ring', input: { radiusM: 14, warnRadiusM: 10 }, want: { radiusM: 14 } },
    { name: 'ring 800 → 500', input: { radiusM: 800 }, want: { radiusM: 500 } },
    { name: 'ring 3 → 10, warning 0 dropped', input: { radiusM: 3, warnRadiusM: 0 }, want: { radiusM: 10 } },
    { name: 'ring not a number → 30', input: { radiusM: 'wide' }, want: { radiusM: 30 } },
  ])('anchor: $name', ({ input, want }) => {
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, armedTs: 5, ...input }));
    const w = readAnchorWatch()!;
    expect({ radiusM: w.radiusM, ...(w.warnRadiusM !== undefined ? { warnRadiusM: w.warnRadiusM } : {}) }).toEqual(want);
    expect(w.src).toBe('device');
  });

  it.each([
    { name: 'zone 10 → 25', raw: { ...CENTRE, radiusM: 10 }, want: 25 },
    { name: 'zone 5000 → 2000', raw: { ...CENTRE, radiusM: 5000 }, want: 2000 },
    { name: 'zone without radius → 100', raw: { ...CENTRE }, want: 100 },
  ])('$name', ({ raw, want }) => {
    page.storage.setItem('lt_security_zone', JSON.stringify(raw));
    expect(readSecurityZone()).toMatchObject({ radiusM: want, src: 'manual', armedTs: 0 });
  });

  it.each([
    { raw: '{"lat":"41.5","lon":-71.3}' },
    { raw: '{"lat":95,"lon":-71.3}' },
    { raw: '{"lat":null,"lon":1}' },
    { raw: 'not json' },
  ])('bad coordinates read as not armed: $raw', ({ raw }) => {
    page.storage.setItem('lt_anchor_watch', raw);
    page.storage.setItem('lt_security_zone', raw);
    expect(readAnchorWatch()).toBeNull();
    expect(readSecurityZone()).toBeNull();
  });

  it('arming writes the clamped form', () => {
    armAnchorWatch({ ...CENTRE, radiusM: 30, warnRadiusM: 28, armedTs: 7 });
    expect(JSON.parse(page.storage.getItem('lt_anchor_watch')!)).toEqual({ ...CENTRE, radiusM: 30, warnRadiusM: 25, armedTs: 7, src: 'device' });
  });

  it('the track keeps one watch, skips a repeated time and keeps the newest 2,000', () => {
    const w = { armedTs: 10 };
    for (let i = 0; i < ANCHOR_TRACK_LIMIT + 5; i++) appendAnchorTrack(w, { lat: 1, lon: i, ts: i });
    appendAnchorTrack(w, { lat: 2, lon: 2, ts: ANCHOR_TRACK_LIMIT + 4 });
    const track = readAnchorTrack(w);
    expect(track).toHaveLength(ANCHOR_TRACK_LIMIT);
    expect(track[0].ts).toBe(5);
    expect(track.at(-1)).toEqual({ lat: 1, lon: ANCHOR_TRACK_LIMIT + 4, ts: ANCHOR_TRACK_LIMIT + 4 });
    expect(readAnchorTrack({ armedTs: 11 })).toEqual([]);
    appendAnchorTrack({ armedTs: 11 }, { lat: 3, lon: 3, ts: 1 });
    expect(readAnchorTrack({ armedTs: 11 })).toEqual([{ lat: 3, lon: 3, ts: 1 }]);
  });
});

describe('postures', () => {
  const matrixWith = (patch: (m: ModeAlarmMatrix) => void) => {
    const m = JSON.parse(JSON.stringify(MODE_ALARM_DEFAULTS)) as ModeAlarmMatrix;
    patch(m);
    writeModeAlarms(m);
  };
  const zone = () => page.storage.setItem('lt_security_zone', JSON.stringify({ ...CENTRE, radiusM: 100, armedTs: 1 }));
  const anchor = () => page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: 30, armedTs: 1 }));

  it.each([
    { presence: 'unattended', zone: false, anchor: false, aboard: {}, want: 'away' },
    { presence: 'anchor', zone: true, anchor: false, aboard: {}, want: 'anchor' },
    { presence: '', zone: false, anchor: false, aboard: {}, want: 'aboard' },
    { presence: 'aboard', zone: true, anchor: false, aboard: {}, want: 'away' },
    { presence: 'aboard', zone: true, anchor: false, aboard: { moved: true }, want: 'aboard' },
    { presence: 'aboard', zone: false, anchor: true, aboard: {}, want: 'anchor' },
    { presence: 'aboard', zone: false, anchor: true, aboard: { drag: true }, want: 'aboard' },
    { presence: '', zone: true, anchor: true, aboard: { moved: true }, want: 'anchor' },
  ])('presence "$presence", zone $zone, anchor $anchor, aboard switches $aboard → $want', ({ presence, zone: z, anchor: a, aboard, want }) => {
    page.storage.setItem('lt_presence_mode', presence);
    if (z) zone();
    if (a) anchor();
    matrixWith((m) => Object.assign(m.aboard, aboard));
    expect(currentPosture()).toBe(want);
  });

  it('away without a stored position: the zone is not armed', () => {
    expect(postureEffectText(applyPosture('away'))).toBe('Away. Vessel moved alarm NOT armed — it needs a position and a GPS source.');
    expect(page.storage.getItem('lt_presence_mode')).toBe('unattended');
  });

  it('anchor from a manual pin: the anchor watch needs a live fix', () => {
    writeVehicleLocation({ ...CENTRE, ts: 1, src: 'manual' });
    expect(postureEffectText(applyPosture('anchor'))).toBe('Anchor. Anchor drag alarm NOT armed — it needs a live GPS fix.');
  });

  it('away with a source and a position arms the zone with the last radius; aboard disarms it and remembers the radius', () => {
    page.storage.setItem('lt_devices', JSON.stringify([{ id: 'g', name: 'g', type: 'gps_source', role: 'GPS', gpsSource: 'nmea' }]));
    writeVehicleLocation({ ...CENTRE, ts: 1, src: 'nmea' });
    page.storage.setItem('lt_zone_last_radius', '250');
    expect(postureEffectText(applyPosture('away', 99))).toBe('Away. Vessel moved alarm armed at the current position — 250 m (820 ft).');
    expect(readSecurityZone()).toMatchObject({ radiusM: 250, armedTs: 99, src: 'nmea' });
    armSecurityZone({ ...CENTRE, radiusM: 400, armedTs: 100 });
    expect(postureEffectText(applyPosture('anchor', 200))).toBe(
      'Anchor. Vessel moved alarm off. Anchor drag alarm armed at the current position — 30 m (98 ft); adjust it on the Anchor Watch screen.',
    );
    expect(page.storage.getItem('lt_zone_last_radius')).toBe('400');
    expect(postureEffectText(applyPosture('aboard'))).toBe('Aboard. Anchor drag alarm off.');
  });

  it('summaries', () => {
    expect(armedSummary('away')).toBe('Armed: High water · Low battery · Water volume limit · Vessel moved · Valve opened');
    matrixWith((m) => Object.assign(m.aboard, { flood: false, battery: false, volume: false }));
    expect(armedSummary('aboard')).toBe('Nothing armed.');
  });
});

describe('feed health', () => {
  const NOW = 1_700_000_000_000;
  const hb = (ageMin: number, sig: string, extra: Partial<GpsHeartbeat> = {}): GpsHeartbeat => ({ at: NOW - ageMin * 60_000, fixValid: true, unreliable: false, sig, ...extra });

  it.each([
    { name: 'a matching sig 11 min old: lost while fixes arrive', input: { hb: hb(11, '123'), sig: '123', fixAt: NOW - 1000 }, want: { state: 'lost', source: 'heartbeat' } },
    { name: 'a matching sig 2 min old, unreliable', input: { hb: hb(2, '123', { unreliable: true }), sig: '123', fixAt: null }, want: { state: 'unreliable', source: 'heartbeat' } },
    { name: 'a mismatching sig: the fixes decide (fresh)', input: { hb: hb(11, '999'), sig: '123', fixAt: NOW - 1000 }, want: { state: 'ok', source: 'fix' } },
    { name: 'sig "0" never uses the heartbeat', input: { hb: hb(1, '0'), sig: '0', fixAt: NOW - 11 * 60_000 }, want: { state: 'lost', source: 'fix' } },
    { name: 'no fix yet', input: { hb: null, sig: '123', fixAt: null }, want: { state: 'lost', source: 'fix' } },
  ])('$name', ({ input, want }) => expect(gpsFeedHealth({ ...input, now: NOW, armedTs: 0, staleMs: 600_000 })).toEqual(want));

  it('counts from arming when that is later than the last fix', () => {
    expect(gpsFeedHealth({ hb: null, sig: '0', now: NOW, fixAt: NOW - 3_600_000, armedTs: NOW - 60_000, staleMs: 600_000 }).state).toBe('ok');
  });

  it.each([
    { src: 'phone', minutes: 61, want: true },
    { src: 'phone', minutes: 59, want: false },
    { src: 'nmea', minutes: 61, want: false },
    { src: 'nmea', minutes: 121, want: true },
  ])('zone from $src after $minutes min: lost $want', ({ src, minutes, want }) => expect(zoneFeedLost(NOW - minutes * 60_000, 0, NOW, src)).toBe(want));

  it('texts', () => {
    expect(watchSig(1_700_000_000_000.7, undefined)).toBe('1700000000000');
    expect(watchSig(-5, 2)).toBe('0');
    const h = hb(2, '1', { distFromCenterM: 12.4, unreliable: true });
    expect(feedStatusText({ state: 'unreliable', source: 'heartbeat' }, { hb: h, fixAt: null, now: NOW })).toBe('checked in 2 min ago · 12 m from anchor · fix unreliable');
    expect(feedStatusText({ state: 'lost', source: 'heartbeat' }, { hb: hb(90, '1'), fixAt: null, now: NOW })).toBe('no check-in for 2 h');
    expect(feedStatusText({ state: 'lost', source: 'fix' }, { hb: null, fixAt: null, now: NOW })).toBe('none yet');
    expect(formatDistance(1234)).toBe('1.2 km');
    expect(formatArmedFor(NOW - 125 * 60_000, NOW)).toBe('2 h 5 min');
    expect(formatArmedFor(NOW - 120 * 60_000, NOW)).toBe('2 h');
    expect(formatArmedFor(NOW - 26 * 3_600_000, NOW)).toBe('1 d 2 h');
    expect(formatArmedFor(NOW - 30_000, NOW)).toBe('just armed');
    const box = boundsAround(60, 10, 111_320);
    expect(box.north - 60).toBeCloseTo(1, 9);
    expect(box.east - 10).toBeCloseTo(2, 6);
  });
});
