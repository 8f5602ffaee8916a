// The settings screen's "Alarms on this device" panel: whether this device shows
// notifications for alarms, which sound, how often a latched alarm repeats, and how loud.
// The settings screen owns the values (its settings object) and stores them; the panel only
// shows and reports.

import { useId } from 'react';

import type { VesselSettings } from '../store/vesselSettings';
import { ALARM_REPEAT_CHOICES, MAX_ALARM_VOLUME, MIN_ALARM_VOLUME, type AlarmRepeatValue } from './alarmPrefs';

export const ALARMS_PANEL_TITLE = 'Alarms on this device';
export const ALARMS_PANEL_HINT =
  'Sound played by this phone or computer while the app is open. Which alerts reach you — here or anywhere else — is set under “Who gets alerted”.';

/**
 * What the switch turns off, in the state it is in. It governs the notifications only: an
 * alarm that a switch silenced unseen would be worse than one that sounds, so the sound stays
 * and the line says how to silence it.
 */
export function alarmsSwitchNote(enabled: boolean): string {
  return enabled
    ? 'This switch turns off the notifications this phone or computer shows for alarms. Alarms sound here either way — choose “🔇 Silent” below to stop the sound.'
    : 'Notifications on this phone or computer are off. Alarms still sound here — choose “🔇 Silent” below to stop the sound.';
}

export const ALARM_SOUND_OPTIONS: readonly { value: string; label: string }[] = Object.freeze([
  { value: 'siren', label: '🚨 Siren (Loud)' },
  { value: 'beep', label: '⚠️ Beep (Standard)' },
  { value: 'off', label: '🔇 Silent' },
]);

export type AlarmPanelValues = Pick<
  VesselSettings,
  'notificationsEnabled' | 'alarmSound' | 'alarmVolume' | 'alarmRepeatInterval'
>;

export interface AlarmsOnDevicePanelProps {
  values: AlarmPanelValues;
  onChange: <K extends keyof AlarmPanelValues>(field: K, value: AlarmPanelValues[K]) => void;
}

/** The slider's value as a whole percentage ("70%"). */
export const volumePercentText = (volume: number): string => `${Math.round(volume * 100)}%`;

export function AlarmsOnDevicePanel({ values, onChange }: AlarmsOnDevicePanelProps) {
  const id = useId();
  return (
    <section className="glass-card alarms-on-device">
      <div className="status-row">
        <h3 className="status-row-name">
          {ALARMS_PANEL_TITLE} <span className="status-chip">{values.notificationsEnabled ? 'ENABLED' : 'DISABLED'}</span>
        </h3>
        <input
          type="checkbox"
          role="switch"
          aria-label={ALARMS_PANEL_TITLE}
          checked={values.notificationsEnabled}
          onChange={(e) => onChange('notificationsEnabled', e.target.checked)}
        />
      </div>
      <p className="form-hint">{alarmsSwitchNote(values.notificationsEnabled)}</p>
      <p className="form-hint">{ALARMS_PANEL_HINT}</p>

      <label className="form-label" htmlFor={`${id}-sound`}>
        Warning Alarm Sound
      </label>
      <select
        id={`${id}-sound`}
        className="form-input"
        value={values.alarmSound}
        onChange={(e) => onChange('alarmSound', e.target.value)}
      >
        {ALARM_SOUND_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>

      <label className="form-label" htmlFor={`${id}-repeat`}>
        Alarm Repeat
      </label>
      <select
        id={`${id}-repeat`}
        className="form-input"
        value={values.alarmRepeatInterval}
        onChange={(e) => onChange('alarmRepeatInterval', e.target.value as AlarmRepeatValue)}
      >
        {ALARM_REPEAT_CHOICES.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>

      <label className="form-label" htmlFor={`${id}-volume`}>
        Alarm Volume <span>{volumePercentText(values.alarmVolume)}</span>
      </label>
      <input
        id={`${id}-volume`}
        type="range"
        min={MIN_ALARM_VOLUME}
        max={MAX_ALARM_VOLUME}
        step={0.1}
        value={values.alarmVolume}
        onChange={(e) => onChange('alarmVolume', Math.round(Number(e.target.value) * 10) / 10)}
      />
    </section>
  );
}
