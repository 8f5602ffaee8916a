import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  connectionText,
  consumedVolume,
  floodOverlayText,
  normalRunButton,
  pollingChoice,
  readCardInputs,
  resetRunEnabled,
  rfText,
  valveStatusText,
  volumeRemainingText,
  washDownButton,
} from './valveCardModel';
import { capText, runView } from './valveReadings';

describe('the card’s stored inputs', () => {
  it('defaults, and a wash-down stored as 900 reads as 720', () => {
    const s = new MemoryStorage();
    expect(readCardInputs('LT1', s)).toEqual({
      fillMinutes: 15,
      fillVolume: 50,
      delayMinutes: 0,
      delaySeconds: 15,
      washMinutes: 30,
      washResume: false,
      targetDurationSecs: 0,
      targetVolumeL: 0,
    });
    s.setItem('lt_wash_dur_LT1', '900');
    s.setItem('lt_del_secs_LT1', '75');
    s.setItem('lt_wd_resume_LT1', 'true');
    expect(readCardInputs('LT1', s)).toMatchObject({ washMinutes: 720, delaySeconds: 59, washResume: true });
  });
});

describe('polling choices', () => {
  const base = { canDialLan: true, localFlag: null, cloudFlag: null, gatewayId: '', recordHasLinktapId: false };
  it.each([
    { what: 'mount, nothing configured', i: { ...base, atMount: true }, want: { local: false, cloud: false } },
    { what: 'mount, a gateway id', i: { ...base, atMount: true, gatewayId: 'GW' }, want: { local: true, cloud: true } },
    { what: 'mount, a LinkTap id on the record', i: { ...base, atMount: true, recordHasLinktapId: true }, want: { local: true, cloud: true } },
    { what: 'after a change, the flags alone', i: { ...base, atMount: false, gatewayId: 'GW', cloudFlag: 'true' }, want: { local: false, cloud: true } },
    { what: 'a browser never polls locally', i: { ...base, atMount: true, canDialLan: false, localFlag: 'true' }, want: { local: false, cloud: false } },
  ])('$what', ({ i, want }) => {
    expect(pollingChoice(i)).toEqual(want);
  });
});

describe('header and status texts', () => {
  it.each([
    [{ status: 'disconnected', cloudPolling: true, signedIn: true, localPolling: true, gatewayIp: '1.2.3.4' }, 'DISCONNECTED'],
    [{ status: 'connected', cloudPolling: true, signedIn: true, localPolling: true, gatewayIp: '1.2.3.4' }, 'CLOUD & LOCAL CONNECTED'],
    [{ status: 'connected', cloudPolling: true, signedIn: false, localPolling: true, gatewayIp: '1.2.3.4' }, 'LOCAL CONNECTED'],
    [{ status: 'connected', cloudPolling: true, signedIn: true, localPolling: true, gatewayIp: '' }, 'CLOUD CONNECTED'],
    [{ status: 'connected', cloudPolling: false, signedIn: true, localPolling: false, gatewayIp: '' }, 'CONNECTED'],
  ] as const)('%j → %s', (i, want) => {
    expect(connectionText(i)).toBe(want);
  });

  it('the radio link badge', () => {
    expect([rfText(null, 80), rfText(false, 80), rfText(true, 80), rfText(true, null)]).toEqual([null, 'GATEWAY OFFLINE', 'LINK OK (80%)', 'LINK OK']);
  });

  const s = { lastUpdated: 1000, now: 2000, staleAfterMs: 5000, isRfLinked: true, isWatering: false, lastReportText: '09:00' };
  it.each([
    [{ ...s, lastUpdated: 0 }, 'Waiting for its first report…'],
    [{ ...s, now: 7001 }, '⚠ Not connected (last report 09:00)'],
    [{ ...s, isRfLinked: false }, '⚠ UNKNOWN — GATEWAY OFFLINE'],
    [{ ...s, isWatering: true }, 'OPEN (WATERING)'],
    [s, 'CLOSED (SECURE)'],
  ])('%j → %s', (i, want) => {
    expect(valveStatusText(i)).toBe(want);
  });
});

describe('buttons and run texts', () => {
  it('the wash-down button', () => {
    const b = { loading: false as const, watering: true, runMode: undefined, targetVolumeL: 0, appTimerSet: false };
    expect(washDownButton({ ...b, watering: false }).label).toBe('🌊 START WASH DOWN');
    expect(washDownButton(b).label).toBe('🌊 OVERRIDE WITH WASH DOWN');
    expect(washDownButton({ ...b, runMode: 'washdown' }).label).toBe('🌊 RESTART WASH DOWN');
    expect(washDownButton({ ...b, targetVolumeL: 99999 }).label).toBe('🌊 RESTART WASH DOWN');
    expect(washDownButton({ ...b, loading: 'stop' })).toEqual({ label: '⏳ STOPPING...', disabled: true });
    expect(normalRunButton(false, true)).toEqual({ label: '🛑 STOP CURRENT CYCLE FIRST', disabled: true });
  });

  it('"Reset Timer & Volume" needs the hub’s duration and a positive cap', () => {
    expect(resetRunEnabled(runView({ runDurationSecs: 600, runCapLitres: 40 }, 0, 0))).toBe(true);
    expect(resetRunEnabled(runView({ runDurationSecs: 600, runCapLitres: 0 }, 0, 0))).toBe(false);
    expect(resetRunEnabled(runView({ runCapLitres: 40 }, 0, 0))).toBe(false);
    expect(resetRunEnabled(runView(null, 600, 40))).toBe(false);
  });

  it('volume consumed and remaining', () => {
    const vt = (l: number) => `${l} L`;
    const measured = consumedVolume({ isWatering: true, volumeSource: 'measured', volumeL: 12, volumeOffsetL: 2, unit: 'metric' });
    expect(measured).toEqual({ value: 10, estimated: false });
    expect(consumedVolume({ isWatering: true, volumeSource: 'none', volumeL: 0, volumeOffsetL: 0, unit: 'metric' })).toBeNull();
    expect(volumeRemainingText({ view: runView(null, 600, 40), targetVolumeL: 40, consumed: measured, unit: 'metric', unitLabel: 'Liters', volumeText: vt })).toBe('30.00 Liters');
    expect(volumeRemainingText({ view: runView(null, 600, 0), targetVolumeL: 0, consumed: measured, unit: 'metric', unitLabel: 'Liters', volumeText: vt })).toBe('Unknown');
    expect(volumeRemainingText({ view: runView({ runCapLitres: 0 }, 0, 0), targetVolumeL: 0, consumed: measured, unit: 'metric', unitLabel: 'Liters', volumeText: vt })).toBe('No limit');
    expect(volumeRemainingText({ view: runView(null, 600, 40), targetVolumeL: 40, consumed: null, unit: 'metric', unitLabel: 'Liters', volumeText: vt })).toBe(
      'Unknown — volume isn’t measurable away from the boat',
    );
  });
});

describe('a wash-down has no volume limit', () => {
  const vt = (l: number) => `${l} L`;
  const measured = { value: 10, estimated: false };
  it.each([
    { what: 'started from the app (99999 L), in gallons', view: runView(null, 1800, 99999), target: 99999, consumed: measured, unit: 'imperial' as const },
    { what: 'started from the app with exactly 9999 L', view: runView(null, 600, 9999), target: 9999, consumed: measured, unit: 'metric' as const },
    { what: 'a hub cap of 9999 L', view: runView({ runDurationSecs: 600, runCapLitres: 9999 }, 0, 0), target: 0, consumed: measured, unit: 'metric' as const },
    { what: 'not measurable off the boat', view: runView(null, 1800, 99999), target: 99999, consumed: null, unit: 'metric' as const },
  ])('$what: "No limit"', ({ view, target, consumed, unit }) => {
    expect(volumeRemainingText({ view, targetVolumeL: target, consumed, unit, unitLabel: unit === 'imperial' ? 'Gallons' : 'Liters', volumeText: vt })).toBe('No limit');
  });

  it.each([
    { cap: 9998, want: '9998 L' },
    { cap: 9999, want: 'No limit' },
    { cap: 120000, want: 'No limit' },
  ])('a cap of $cap L reads $want', ({ cap, want }) => expect(capText({ capKnown: true, capLitres: cap }, vt)).toBe(want));
});

describe('the flood overlay', () => {
  it('says the valve was told to stop only when the stop went through', () => {
    expect(floodOverlayText({ kind: 'stopped' })).toBe(
      'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.',
    );
    for (const other of [{ kind: 'sending' }, { kind: 'held' }, { kind: 'failed', error: 'Boom.' }] as const) {
      expect(floodOverlayText(other)).not.toContain('has been instructed');
    }
    expect(floodOverlayText({ kind: 'failed', error: 'No route.' })).toContain('could not be told to stop: No route. Close the water supply by hand now');
  });
});
