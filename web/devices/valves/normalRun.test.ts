import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  autoRestartPatch,
  migrateNormalRunKeys,
  normalRunCommand,
  normalRunPatch,
  readAutoRestart,
  readNormalRun,
  writeNormalRunKeys,
  type ValveRecordLike,
} from './normalRun';

const rec = (fields: Partial<ValveRecordLike> = {}): ValveRecordLike => ({ id: 'mgt_lt_1', linktapDeviceId: 'LT1', ...fields });
const storageWith = (items: Record<string, string | undefined>) => {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(items)) if (v !== undefined) s.setItem(k, v);
  return s;
};

describe('reading the Normal Run profile', () => {
  it.each([
    { what: 'nothing stored', record: rec(), items: {}, want: { daily: false, hours: 24, minutes: 0, volume: 100 } },
    {
      what: 'the record wins over the keys',
      record: rec({ normalRunDaily: true, normalRunHours: 2, normalRunMinutes: 30, normalRunVolumeL: 378.541 }),
      items: { lt_norm_daily_LT1: 'false', lt_norm_hrs_LT1: '5', lt_norm_vol_LT1: '7' },
      want: { daily: true, hours: 2, minutes: 30, volume: 100 },
    },
    {
      what: 'older keys alone',
      record: rec(),
      items: { lt_norm_daily_LT1: 'true', lt_norm_hrs_LT1: '3', lt_norm_mins_LT1: '15', lt_norm_vol_LT1: '40' },
      want: { daily: true, hours: 3, minutes: 15, volume: 40 },
    },
    {
      what: 'unreadable keys give the defaults',
      record: rec(),
      items: { lt_norm_daily_LT1: 'yes', lt_norm_hrs_LT1: 'abc', lt_norm_mins_LT1: '', lt_norm_vol_LT1: 'x' },
      want: { daily: false, hours: 24, minutes: 0, volume: 100 },
    },
    {
      what: 'the record id when there is no LinkTap id',
      record: { id: 'mgt_lt_9' },
      items: { lt_norm_hrs_mgt_lt_9: '6' },
      want: { daily: false, hours: 6, minutes: 0, volume: 100 },
    },
  ])('$what', ({ record, items, want }) => {
    expect(readNormalRun(record, 'imperial', storageWith(items))).toEqual(want);
  });

  it('metric volumes are litres, rounded', () => {
    expect(readNormalRun(rec({ normalRunVolumeL: 151.4 }), 'metric', new MemoryStorage()).volume).toBe(151);
  });
});

describe('saving it', () => {
  it('patches only what changed, in litres', () => {
    const record = rec({ normalRunDaily: false, normalRunHours: 24, normalRunMinutes: 0, normalRunVolumeL: 379 });
    expect(normalRunPatch(record, { daily: false, hours: 24, minutes: 0, volume: 100 }, 'imperial')).toBeNull();
    expect(normalRunPatch(record, { daily: true, hours: 24, minutes: 0, volume: 50 }, 'imperial')).toEqual({
      normalRunVolumeL: 189,
      normalRunDaily: true,
    });
    expect(normalRunPatch(record, { daily: false, hours: 24, minutes: 0, volume: 0 }, 'metric')).toBeNull();
  });

  it('writes the four keys as text', () => {
    const s = new MemoryStorage();
    writeNormalRunKeys('LT1', { daily: true, hours: 1, minutes: 5, volume: 20 }, s);
    expect([s.getItem('lt_norm_daily_LT1'), s.getItem('lt_norm_hrs_LT1'), s.getItem('lt_norm_mins_LT1'), s.getItem('lt_norm_vol_LT1')]).toEqual([
      'true',
      '1',
      '5',
      '20',
    ]);
  });

  it('migrates a record that lacks fields when older keys exist, and only then', () => {
    const s = storageWith({ lt_norm_hrs_LT1: '3' });
    expect(migrateNormalRunKeys(rec(), 'imperial', s)).toEqual({
      normalRunVolumeL: 379,
      normalRunHours: 3,
      normalRunMinutes: 0,
      normalRunDaily: false,
    });
    expect(migrateNormalRunKeys(rec(), 'imperial', new MemoryStorage())).toBeNull();
  });

  it('auto-restart: the record, else the key', () => {
    expect(readAutoRestart(rec(), storageWith({ lt_auto_restart_LT1: 'true' }))).toBe(true);
    expect(readAutoRestart(rec({ normalRunAutoRestart: false }), storageWith({ lt_auto_restart_LT1: 'true' }))).toBe(false);
    expect(autoRestartPatch(rec({ normalRunAutoRestart: true }), true)).toBeNull();
    expect(autoRestartPatch(rec(), true)).toEqual({ normalRunAutoRestart: true });
  });
});

describe('the Normal Run command', () => {
  it.each([
    { p: { daily: false, hours: 2, minutes: 30, volume: 10 }, unit: 'imperial', want: { minutes: 150, litres: 10 / 0.264172 } },
    { p: { daily: true, hours: 2, minutes: 30, volume: 10 }, unit: 'metric', want: { minutes: 1439, litres: 10 } },
    { p: { daily: false, hours: 24, minutes: 0, volume: 100 }, unit: 'metric', want: { minutes: 1439, litres: 100 } },
  ] as const)('$p.hours h $p.minutes min daily $p.daily ($unit)', ({ p, unit, want }) => {
    const c = normalRunCommand(p, unit);
    expect(c.minutes).toBe(want.minutes);
    expect(c.litres).toBeCloseTo(want.litres, 6);
  });
});
