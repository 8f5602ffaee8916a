// The LinkTap sections of a valve panel: where its readings come from (the vessel's shared
// gateway settings), its Normal Run profile and the reset of its usage history.

import { useState } from 'react';

import { isAdminOrOwner } from '../../../core/store/vehicleCapabilities';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { clampRunHours, clampRunMinutes } from '../deviceConfigModel';
import type { DeviceActionHandlers } from '../deviceActions';
import { readAutoRestart, readNormalRun, type NormalRunProfile } from '../../valves/normalRun';
import { resetUsageHistory } from '../../valves/useValveHistory';
import { readUnitSystem } from '../../valves/valveConstants';
import { devicesEnvironment } from '../../devicesEnvironment';

export const LINKTAP_PANEL_TEXTS = Object.freeze({
  sourceTitle: 'Where readings come from',
  sourceIntro: "Quaybright talks to your gateway directly on the boat's network. No LinkTap account or password is needed.",
  shared: 'These settings are shared by every LinkTap valve on this vessel — changing them here changes them for all of them.',
  local: "Read the gateway directly when on the boat's network (fastest, and the only live flow data)",
  localHint: 'Set a Local Gateway IP below first',
  cloud: "Use Quaybright's cloud readings when away from the boat's network",
  controlNote: "Away from the boat's network, controlling the valve needs a hub aboard. Without one you can still see its state, but not open or close it.",
  historyTitle: 'Usage history',
  historyText:
    "Clears this valve's water-usage chart on every device, so it restarts on freshly measured data. Older entries recorded before v1.0.82 can mix two measurement scales; clearing is the clean fix. The event log is kept.",
  reset: 'Reset usage history…',
  resetAsk: 'This deletes the recorded usage history for this valve. Sure?',
  resetYes: 'Yes, reset it',
  clearing: 'Clearing…',
  cancel: 'Cancel',
  forbidden: 'Local history cleared, but only an admin, co-owner or the owner can clear the cloud copy.',
  runTitle: 'Normal Run Profile',
  duration: 'Duration',
  daily: 'Daily (run once per day)',
  notApplied: 'Not saved yet — press Apply.',
  apply: 'Apply',
  autoRestart: 'Auto-restart profile automatically when time expires',
});

const T = LINKTAP_PANEL_TEXTS;

export function LinkTapReadingSource({ multipleValves }: { multipleValves: boolean }) {
  const env = devicesEnvironment().settings;
  const read = (key: string) => env.readKey(key) === 'true';
  const [local, setLocal] = useState(() => read('lt_is_local_polling'));
  const [cloud, setCloud] = useState(() => read('lt_is_cloud_polling'));
  const hasGateway = (env.readKey('lt_gateway_ip') ?? '').trim() !== '';
  const write = (key: string, on: boolean, into: (v: boolean) => void) => {
    devicesEnvironment().settings.writeSetting(key, on ? 'true' : 'false');
    into(on);
  };
  return (
    <div className="device-section">
      <h4>{T.sourceTitle}</h4>
      <p className="note">{T.sourceIntro}</p>
      {multipleValves && <p className="note">{T.shared}</p>}
      {env.localDeviceHttp() && (
        <>
          <label className="form-label">
            <input type="checkbox" checked={local} disabled={!hasGateway} onChange={(e) => write('lt_is_local_polling', e.target.checked, setLocal)} />{' '}
            {T.local}
          </label>
          {!hasGateway && <p className="form-hint">{T.localHint}</p>}
          <label className="form-label">
            <input type="checkbox" checked={cloud} onChange={(e) => write('lt_is_cloud_polling', e.target.checked, setCloud)} /> {T.cloud}
          </label>
        </>
      )}
      <p className="form-hint">{T.controlNote}</p>
    </div>
  );
}

/** The line a usage reset ends with. */
export function resetResultText(r: { ok: boolean; cloudDocsDeleted: number; error?: string; code?: string }): string {
  if (r.ok) {
    const n = r.cloudDocsDeleted;
    const removed = n > 0 ? ` (${n} cloud month${n === 1 ? '' : 's'} removed)` : '';
    return `Usage history cleared${removed}. The chart restarts with the next watering cycle.`;
  }
  if (r.code === 'forbidden_role') return T.forbidden;
  return `Local history cleared, but the cloud copy could not be removed: ${r.error ?? ''}. Try again with a connection.`;
}

export function UsageHistoryReset({ deviceId }: { deviceId: string }) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState('');
  if (!isAdminOrOwner(devicesEnvironment().settings.role())) return null;
  async function reset(): Promise<void> {
    setBusy(true);
    const r = await resetUsageHistory(deviceId);
    setBusy(false);
    setAsking(false);
    setLine(resetResultText(r));
  }
  return (
    <div className="device-section">
      <h4>{T.historyTitle}</h4>
      <p className="note">{T.historyText}</p>
      {!asking && (
        <button type="button" className="btn-secondary" onClick={() => (setLine(''), setAsking(true))}>
          {T.reset}
        </button>
      )}
      {asking && (
        <>
          <p className="note">{T.resetAsk}</p>
          <div className="device-inline">
            <button type="button" className="btn-primary" disabled={busy} onClick={() => void reset()}>
              {busy ? T.clearing : T.resetYes}
            </button>
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setAsking(false)}>
              {T.cancel}
            </button>
          </div>
        </>
      )}
      {line && <p className="note">{line}</p>}
    </div>
  );
}

export function NormalRunSettings({ device, handlers }: { device: DeviceRecord; handlers: DeviceActionHandlers }) {
  const env = devicesEnvironment().settings;
  const unitSystem = readUnitSystem();
  const [profile, setProfile] = useState<NormalRunProfile>(() => readNormalRun(device, unitSystem, env.storage()));
  const [volume, setVolume] = useState(() => String(profile.volume));
  const [autoRestart, setAutoRestart] = useState(() => readAutoRestart(device, env.storage()));
  const unit = unitSystem === 'imperial' ? 'gal' : 'L';
  const save = (next: NormalRunProfile) => {
    setProfile(next);
    handlers.saveNormalRun(device, next);
  };
  const typedVolume = Math.max(1, Math.round(Number(volume)) || 1);
  const applyVolume = () => {
    setVolume(String(typedVolume));
    if (typedVolume !== profile.volume) save({ ...profile, volume: typedVolume });
  };
  return (
    <div className="device-section">
      <h4>{T.runTitle}</h4>
      <label className="form-label">{T.duration}</label>
      <div className="device-inline">
        <input
          className="form-input"
          type="number"
          min={0}
          max={23}
          aria-label="Hours"
          disabled={profile.daily}
          value={profile.hours}
          onChange={(e) => save({ ...profile, hours: clampRunHours(e.target.value) })}
        />
        <span className="note">h</span>
        <input
          className="form-input"
          type="number"
          min={0}
          max={59}
          aria-label="Minutes"
          disabled={profile.daily}
          value={profile.minutes}
          onChange={(e) => save({ ...profile, minutes: clampRunMinutes(e.target.value) })}
        />
        <span className="note">min</span>
      </div>
      <label className="form-label">
        <input type="checkbox" checked={profile.daily} onChange={(e) => save({ ...profile, daily: e.target.checked })} /> {T.daily}
      </label>
      <label className="form-label" htmlFor={`nr-volume-${device.id}`}>
        Volume Limit ({unit})
      </label>
      <div className="device-inline">
        <input
          id={`nr-volume-${device.id}`}
          className="form-input"
          type="number"
          min={1}
          value={volume}
          onChange={(e) => setVolume(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') applyVolume();
          }}
        />
        <button type="button" className="btn-secondary" onClick={applyVolume}>
          {T.apply}
        </button>
      </div>
      {volume.trim() !== String(profile.volume) && <p className="form-hint">{T.notApplied}</p>}
      <label className="form-label">
        <input
          type="checkbox"
          checked={autoRestart}
          onChange={(e) => {
            setAutoRestart(e.target.checked);
            handlers.saveAutoRestart(device, e.target.checked);
          }}
        />{' '}
        {T.autoRestart}
      </label>
    </div>
  );
}

