// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AlarmsOnDevicePanel, type AlarmPanelValues } from './AlarmsOnDevicePanel';
import { QuietModeScreen } from './QuietModeScreen';
import { applyQuietMode, resetQuietMode, type QuietMode } from './quietMode';
import { cleanup, mountRoot } from '../base/testing/dom';

let root: Root;
let container: HTMLElement;
beforeEach(() => {
  ({ host: container, root } = mountRoot());
  resetQuietMode();
});
afterEach(() => cleanup());

const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('button[role="radio"]')];
const checked = () => buttons().find((b) => b.getAttribute('aria-checked') === 'true')?.textContent;

describe('QuietModeScreen', () => {
  it('shows the held mode, follows changes and shows a failed save under the buttons', async () => {
    let fail: ((e: unknown) => void) | null = null;
    const save = (_m: QuietMode) => new Promise<void>((_r, reject) => (fail = reject));
    act(() => root.render(<QuietModeScreen onExit={() => {}} deps={{ save }} />));
    expect(buttons().map((b) => b.textContent)).toEqual([
      'Silence all Alarms',
      'Silence non-Emergency alarms',
      'Standard Notifications',
    ]);
    expect(checked()).toBe('Standard Notifications');
    act(() => applyQuietMode('non_emergency'));
    expect(checked()).toBe('Silence non-Emergency alarms');

    act(() => buttons()[0].click());
    expect(checked()).toBe('Silence all Alarms');
    expect(buttons().every((b) => b.disabled)).toBe(true);
    await act(async () => fail!(new Error('')));
    expect(checked()).toBe('Silence non-Emergency alarms');
    expect(container.querySelector('[role="alert"]')?.textContent).toBe('Could not save.');
  });
});

describe('AlarmsOnDevicePanel', () => {
  it('shows the state, the choices and the volume, and reports each change', () => {
    const changes: [string, unknown][] = [];
    const values: AlarmPanelValues = { notificationsEnabled: false, alarmSound: 'siren', alarmVolume: 0.7, alarmRepeatInterval: '30' };
    act(() => root.render(<AlarmsOnDevicePanel values={values} onChange={(f, v) => changes.push([f, v])} />));
    expect(container.textContent).toContain('Alarms on this device DISABLED');
    expect(container.textContent).toContain('Alarm Volume 70%');
    const [sound, repeat] = [...container.querySelectorAll('select')];
    expect([...sound.options].map((o) => o.text)).toEqual(['🚨 Siren (Loud)', '⚠️ Beep (Standard)', '🔇 Silent']);
    expect([...repeat.options].map((o) => o.text)).toEqual([
      'Until silenced',
      'Once',
      'Every 5 Seconds',
      'Every 15 Seconds',
      'Every 30 Seconds',
      'Every 60 Seconds',
    ]);
    expect(repeat.value).toBe('30');
    act(() => container.querySelector<HTMLInputElement>('[role="switch"]')!.click());
    expect(changes).toEqual([['notificationsEnabled', true]]);
  });
});
