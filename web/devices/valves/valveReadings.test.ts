import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  confirmReading,
  findValveRecord,
  liveValveDocPath,
  mergeLiveValveDoc,
  readHubValveRecord,
  readLiveDoc,
  readRunRecord,
  runCountdown,
  runView,
  todayVolumeLitres,
} from './valveReadings';

describe('the hub’s valve records', () => {
  it('reads text values into flags and numbers', () => {
    expect(
      readHubValveRecord({ devId: 'A', watering: '1', rf: '0', broken: '1', leak: '0', clog: 'x', signal: '77', battery: '', vol_l: 'n/a', flow_lpm: '6.5', meters: '0', cap_l: '40', mode: 'normal' }),
    ).toMatchObject({
      watering: true,
      rfLinked: false,
      faults: { broken: true, leak: false, clog: null, cutoff: null },
      signal: 77,
      battery: 0,
      volL: 0,
      flowLpm: 6.5,
      meters: false,
      capL: 40,
    });
    expect(readHubValveRecord({ devId: 'A', watering: '0' })).toMatchObject({ watering: false, rfLinked: null, meters: true });
  });

  it('finds the valve by its key, trimmed and without regard to case', () => {
    const doc = { rev: '3', valves: [{ devId: ' lt-valve-01 ', watering: '1' }] };
    expect(findValveRecord(doc, 'LT-VALVE-01')).toEqual(doc.valves[0]);
    expect(findValveRecord(doc, 'OTHER')).toBeNull();
    expect(findValveRecord({ rev: '1' }, 'LT-VALVE-01')).toBeNull();
  });
});

describe('the cloud’s live document', () => {
  it('lives under the valve key with "/", "#" and "?" made "_"', () => {
    expect(liveValveDocPath('v1', 'a/b#c?d')).toBe('vehicles/v1/sensorState/linktap_a_b_c_d');
    expect(liveValveDocPath('v1', '')).toBe('vehicles/v1/sensorState/linktap_unknown');
  });

  it('merges field by field, dropping numbers that are empty or not numeric and an `at` of 0', () => {
    const first = mergeLiveValveDoc(null, { at: 1000, watering: '1', flow: '5.5', battery: 80, day: '2026-03-10', day_vol_l: '12' });
    const next = mergeLiveValveDoc(first, { at: 0, flow: '', battery: 'x', cycleLitres: 3 });
    expect(next).toEqual({ at: 1000, watering: '1', flow: 5.5, battery: 80, cycleLitres: 3, day: '2026-03-10', dayVolL: 12 });
  });

  it('reads as a reading only once it has a report time', () => {
    expect(readLiveDoc({ watering: '1' })).toBeNull();
    expect(readLiveDoc({ at: 5, watering: '1', flow: 4, cycleLitres: 2, rf: '1' })).toMatchObject({ watering: true, speed: 4, volumeL: 2, volumeSource: 'estimated', rfLinked: true });
    expect(readLiveDoc({ at: 5 })).toMatchObject({ watering: null, speed: null, volumeSource: 'none' });
  });

  it.each([
    { doc: { day: '2026-03-10', dayVolL: 12.5 }, want: 12.5 },
    { doc: { day: '2026-03-09', dayVolL: 12.5 }, want: null },
    { doc: { day: '2026-03-10' }, want: null },
  ])('today’s volume of $doc is $want', ({ doc, want }) => {
    expect(todayVolumeLitres(doc, Date.UTC(2026, 2, 10, 23, 59))).toBe(want);
  });
});

describe('the run record', () => {
  const t0 = Date.UTC(2026, 2, 10, 8);
  const withRecord = (v: unknown) => {
    const s = new MemoryStorage();
    s.setItem('lt_cycle_LT1', JSON.stringify(v));
    return s;
  };
  it.each([
    { what: 'inside its duration', v: { startedAt: t0, targetVolumeL: 40, durationMins: 60 }, at: t0 + 30 * 60_000, want: 40 },
    { what: 'in the 30 minutes after', v: { startedAt: t0, targetVolumeL: 40, durationMins: 60 }, at: t0 + 90 * 60_000, want: 40 },
    { what: 'older than its duration plus 30 minutes', v: { startedAt: t0, targetVolumeL: 40, durationMins: 60 }, at: t0 + 90 * 60_000 + 1, want: null },
    { what: 'without a duration', v: { startedAt: t0, targetVolumeL: 40, durationMins: 0 }, at: t0, want: null },
    { what: 'a target that is not a number', v: { startedAt: t0, targetVolumeL: 'x', durationMins: 10 }, at: t0, want: 0 },
  ])('$what', ({ v, at, want }) => {
    const r = readRunRecord('LT1', withRecord(v), at);
    expect(r === null ? null : r.targetVolumeL).toBe(want);
  });
});

describe('confirmation of a command', () => {
  it.each([
    { expected: null, watering: true, since: 0, want: 'accept' },
    { expected: false, watering: true, since: 1000, want: 'ignore' },
    { expected: false, watering: false, since: 1000, want: 'ignore' },
    { expected: false, watering: false, since: 1500, want: 'confirmed' },
    { expected: true, watering: false, since: 20_000, want: 'ignore' },
  ])('expected $expected, reading $watering after $since ms → $want', ({ expected, watering, since, want }) => {
    expect(confirmReading(expected, 10_000, watering, 10_000 + since)).toBe(want);
  });
});

describe('the run view', () => {
  it('comes from the hub when the live document describes the run', () => {
    expect(runView({ runProvenance: 'adopted', runDurationSecs: 600, remainSecs: 300 }, 0, 0)).toEqual({
      durationSecs: 600,
      remainSecs: 300,
      capLitres: 0,
      capKnown: false,
      startedExternally: true,
      source: 'hub',
      runMode: undefined,
    });
  });

  it.each([
    { dur: 900, vol: 50, want: { source: 'app', capKnown: true, startedExternally: false } },
    { dur: 900, vol: 0, want: { source: 'app', capKnown: false, startedExternally: false } },
    { dur: 0, vol: 0, want: { source: 'unknown', capKnown: false, startedExternally: true } },
  ])('from the card’s targets $dur s, $vol L', ({ dur, vol, want }) => {
    expect(runView(null, dur, vol)).toMatchObject(want);
  });

  it('counts down optimistically right after an open newer than the live document', () => {
    const view = runView(null, 600, 10);
    expect(runCountdown({ targetDurationSecs: 600, lastOpenAt: 1_000_000, docAt: 999_000, polledRemainSecs: 0, view, now: 1_060_000 })).toEqual({
      totalSecs: 600,
      remainSecs: 540,
      optimistic: true,
    });
    expect(runCountdown({ targetDurationSecs: 600, lastOpenAt: 1_000_000, docAt: 1_001_000, polledRemainSecs: 420, view, now: 1_060_000 })).toEqual({
      totalSecs: 600,
      remainSecs: 420,
      optimistic: false,
    });
  });
});
