import { describe, expect, it } from 'vitest';
import { planAlert } from './alertPlan';
import type { QuietMode } from './quietMode';

const base = { title: 'T', message: 'M', sound: 'siren' as const, notificationsOn: true, defaultCategory: undefined };

describe('planAlert: quiet mode × category × information-only', () => {
  it.each<{ mode: QuietMode; category?: string; infoOnly: boolean; plays: boolean; silent: boolean; level: string }>([
    { mode: 'standard', category: 'battery', infoOnly: false, plays: true, silent: false, level: 'danger' },
    { mode: 'standard', category: 'flood', infoOnly: false, plays: true, silent: false, level: 'danger' },
    { mode: 'non_emergency', category: 'battery', infoOnly: false, plays: false, silent: true, level: 'danger' },
    { mode: 'non_emergency', category: 'flood', infoOnly: false, plays: true, silent: false, level: 'danger' },
    { mode: 'non_emergency', category: 'security_zone', infoOnly: false, plays: true, silent: false, level: 'danger' },
    { mode: 'non_emergency', category: 'anchor', infoOnly: false, plays: true, silent: false, level: 'danger' },
    // No category at all is not an emergency.
    { mode: 'non_emergency', category: undefined, infoOnly: false, plays: false, silent: true, level: 'danger' },
    { mode: 'all', category: 'flood', infoOnly: false, plays: false, silent: true, level: 'danger' },
    { mode: 'all', category: 'battery', infoOnly: false, plays: false, silent: true, level: 'danger' },
    // Information never sounds, and is never "quieted", whatever the mode.
    { mode: 'standard', category: 'water', infoOnly: true, plays: false, silent: false, level: 'info' },
    { mode: 'all', category: 'water', infoOnly: true, plays: false, silent: false, level: 'info' },
  ])('$mode, $category, info $infoOnly → plays $plays, silent $silent', ({ mode, category, infoOnly, plays, silent, level }) => {
    const plan = planAlert({ ...base, infoOnly, quietMode: mode, options: { category } });
    expect(plan.play).toBe(plays ? 'siren' : null);
    expect(plan.notification).toEqual({ title: 'T', body: 'M', silent });
    // The log line is written in every case.
    expect(plan.log).toEqual({ level, text: 'T: M' });
  });

  it('judges an alert without a category by the screen default', () => {
    const plan = planAlert({ ...base, infoOnly: false, quietMode: 'non_emergency', options: {}, defaultCategory: 'anchor' });
    expect(plan.category).toBe('anchor');
    expect(plan.play).toBe('siren');
  });

  it.each([
    { latch: true, mode: 'all' as const, sound: 'siren' as const, want: 'siren' },
    { latch: true, mode: 'standard' as const, sound: 'off' as const, want: null },
    { latch: false, mode: 'standard' as const, sound: 'beep' as const, want: null },
  ])('latch $latch with sound $sound under $mode latches $want', ({ latch, mode, sound, want }) => {
    const plan = planAlert({ ...base, sound, infoOnly: false, quietMode: mode, options: { category: 'battery', latch } });
    expect(plan.latch).toBe(want);
  });

  it('sends no notification when this device has them off', () => {
    const plan = planAlert({ ...base, notificationsOn: false, infoOnly: false, quietMode: 'standard', options: {} });
    expect(plan.notification).toBeNull();
    expect(plan.play).toBe('siren');
  });
});
