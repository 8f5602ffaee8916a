// One LinkTap valve on the Water screen: what the valve's watch (valveStation.ts, run by the
// root frame for every valve) holds, shown, and the controls a member with control rights
// runs the valve with (Normal Run, wash-down, tank fill), stops it, follows the run and reads
// the log and the usage statistics. The watch, not the card, stops the valve in a flood.

import { useMemo, useState } from 'react';

import { getOfflineThresholdMs } from '../../../core/alarm/index';
import { formatTime } from '../../../core/store/vesselTime';
import { getAppVersion } from '../../../core/updates';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { FlowChart } from './FlowChart';
import { UsageStatsDialog } from './UsageStatsDialog';
import { groupEventLogByDay } from '../eventLog';
import { HELD_END_TEXT, heldCountdownText, stopRetryText } from '../heldTracker';
import { useNow } from '../../shared/useNow';
import {
  LITRES_PER_GALLON,
  UNLIMITED_LITRES,
  VALVE_TEXT,
  displayToLitres,
  litresToDisplay,
  speedUnitLabel,
  volumeUnitLabel,
  type LogType,
} from '../valveConstants';
import {
  VALVE_REFRESH_SECS,
  WASH_CHOICES,
  batteryText,
  connectionText,
  consumedText,
  consumedUnitLine,
  consumedVolume,
  normalRunButton,
  remainingLine,
  resetRunEnabled,
  rfText,
  stopButton,
  tankFillButton,
  timeRemainingText,
  valveStatusText,
  volumeRemainingText,
  washDownButton,
} from '../valveCardModel';
import { shownWatering } from '../valvePolling';
import { useValveStationOf, type ValveStationState } from '../valveStation';
import { FAULT_ALARM_TEXT, activeFaults, runCountdown, runView, todayVolumeLitres } from '../valveReadings';
import { devicesEnvironment } from '../../devicesEnvironment';

export { CONNECTION_STATE_EVENT } from '../valveStation';

/** The version shown at the foot of every card. */
export const APP_VERSION_LABEL = getAppVersion();

const LOG_COLOURS: Record<LogType, string> = {
  danger: 'var(--accent-red)',
  warning: 'var(--accent-orange-text)',
  success: 'var(--accent-emerald)',
  info: 'var(--text-secondary)',
};

export interface ValveCardProps {
  device: DeviceRecord;
}

export function ValveCard({ device }: ValveCardProps) {
  const station = useValveStationOf(device.id);
  return station ? <ValveCardView station={station} /> : null;
}

function ValveCardView({ station }: { station: ValveStationState }) {
  const { inputs, setInput, unit, commands, liveDoc, reading, installPrompt } = station;
  const unitLabel = volumeUnitLabel(unit);
  const volumeText = (litres: number) => `${Math.round(litresToDisplay(litres, unit))} ${unit === 'imperial' ? 'gal' : 'L'}`;

  // ---- Derived display ---------------------------------------------------------------------------
  const watering = shownWatering(commands.flags, reading) === true;
  const holdWaiting = commands.valveHold?.kind === 'waiting';
  // A stop held here shows its line whenever the relay is not already saying it waits.
  const stopRetry = holdWaiting ? null : commands.stopRetry;
  const now = useNow(watering || holdWaiting || stopRetry ? 1000 : 60_000);
  const loading = commands.isCommandLoading;
  const view = runView(liveDoc, inputs.targetDurationSecs, inputs.targetVolumeL);
  const countdown = runCountdown({
    targetDurationSecs: inputs.targetDurationSecs,
    lastOpenAt: commands.flags.lastOpenAt,
    docAt: liveDoc?.at,
    polledRemainSecs: reading.remainDuration,
    view,
    now,
  });
  const consumed = consumedVolume({ ...reading, unit });
  const faults = activeFaults(reading.faults);
  const battery = batteryText(reading.battery);
  const rf = rfText(reading.isRfLinked, reading.signal);
  const today = todayVolumeLitres(liveDoc, now);
  const logDays = useMemo(() => groupEventLogByDay(station.history.logs, now), [station.history.logs, now]);
  const [statsOpen, setStatsOpen] = useState(false);
  const speedFactor = unit === 'imperial' ? 1 / LITRES_PER_GALLON : 1;

  const status = valveStatusText({
    lastUpdated: reading.lastUpdated,
    now,
    staleAfterMs: getOfflineThresholdMs('device'),
    isRfLinked: reading.isRfLinked,
    isWatering: reading.isWatering === null ? null : watering,
    lastReportText: reading.lastUpdated > 0 ? formatTime(reading.lastUpdated) : '',
  });

  // ---- Actions ------------------------------------------------------------------------------------
  const startNormalRun = () => void commands.executeStartCommand(station.runCommand.minutes, station.runCommand.litres);
  const startWashDown = () => {
    const minutes = inputs.washMinutes;
    if (inputs.washResume) {
      commands.flags.washdownUntil = devicesEnvironment().valves.clock.now() + minutes * 60_000;
      void commands.executeStartCommand(minutes, 0, true);
    } else {
      commands.flags.washdownUntil = null;
      void commands.executeStartCommand(minutes, 99_999);
    }
  };
  const startTankFill = () => {
    const litres = displayToLitres(inputs.fillVolume, unit);
    const minutes = inputs.fillMinutes;
    const delayMs = (inputs.delayMinutes * 60 + inputs.delaySeconds) * 1000;
    // Without the right (or during a flood) the start is refused now, not after the delay.
    if (delayMs <= 0 || !station.canControl || station.isFlooded()) {
      void commands.executeStartCommand(minutes, litres);
      return;
    }
    station.addLog('info', `Delayed start activated. Tank fill will start in ${inputs.delayMinutes}m ${inputs.delaySeconds}s.`);
    station.engine.scheduleDelayedStart(delayMs, () => void commands.executeStartCommand(minutes, litres));
  };
  const resetRun = () => void commands.executeStartCommand(Math.round(view.durationSecs / 60), view.capLitres);
  const stop = () => void commands.executeStopCommand('manual');

  const nrButton = normalRunButton(loading, watering);
  const wdButton = washDownButton({
    loading,
    watering,
    runMode: liveDoc?.runMode,
    targetVolumeL: inputs.targetVolumeL,
    appTimerSet: commands.flags.washdownUntil !== null,
  });
  const tfButton = tankFillButton(loading, watering);
  const stButton = stopButton(loading);
  const controlsOff = !station.canControl;
  const valveName = String(station.device.name || 'LinkTap Valve');

  return (
    <section className="glass-card" data-valve={station.valveKey} aria-label={valveName} style={{ position: 'relative' }}>
      <header style={{ display: 'flex', flexWrap: 'wrap', gap: 8, alignItems: 'center', justifyContent: 'space-between' }}>
        <h3 style={{ margin: 0 }}>{valveName}</h3>
        <div style={{ display: 'flex', gap: 6, flexWrap: 'wrap' }}>
          <span className="metric-badge" data-testid="battery" style={{ color: battery.low ? 'var(--accent-red)' : undefined }}>
            🔋 {battery.text}
          </span>
          {rf && <span className="metric-badge" data-testid="rf">{rf}</span>}
          <span className="metric-badge" data-testid="connection">
            {connectionText({
              status: reading.connectionStatus,
              cloudPolling: station.polling.cloud,
              signedIn: station.signedIn,
              localPolling: station.polling.local,
              gatewayIp: station.gatewayIp,
            })}
          </span>
        </div>
      </header>

      {faults.length > 0 && (
        <div role="alert" style={{ marginTop: 12, padding: 12, borderRadius: 10, background: 'rgba(179,39,27,0.08)', color: 'var(--accent-red)' }}>
          <strong>CRITICAL WATER ANOMALY</strong>
          {faults.map((f) => (
            <div key={f}>{FAULT_ALARM_TEXT[f]}</div>
          ))}
        </div>
      )}

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Normal Run Mode</h4>
        <div>Configured Target Time: {station.profile.daily ? 'Daily' : `${station.profile.hours} hr ${station.profile.minutes} min`}</div>
        <div>
          Configured Volume Limit: {station.profile.volume} {unitLabel}
        </div>
        <button type="button" className="btn-primary" disabled={nrButton.disabled} onClick={startNormalRun} style={{ marginTop: 8 }}>
          {nrButton.label}
        </button>
      </div>

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Real-Time Flow Analysis</h4>
        <div style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }}>
          Data refreshed every {station.polling.local && station.gatewayIp ? `${VALVE_REFRESH_SECS}s (local)` : '31s (cloud)'} • Last update:{' '}
          {reading.lastUpdated > 0 ? formatTime(reading.lastUpdated) : 'Never'}
        </div>
        {liveDoc?.at !== undefined && (
          <div style={{ fontSize: '0.8rem', color: 'var(--text-muted)' }} data-testid="server-observed">
            ☁️ Server-observed: {liveDoc.watering === '1' ? 'OPEN' : 'CLOSED'} ·{' '}
            {liveDoc.watering === '1' ? `${(liveDoc.flow ?? 0).toFixed(1)} L/min · ` : ''}
            {liveDoc.battery !== undefined ? `🔋 ${liveDoc.battery}% · ` : ''}
            {today !== null ? `Water used today ${litresToDisplay(today, unit).toFixed(1)} ${unitLabel} · ` : ''}
            {formatTime(liveDoc.at)}
          </div>
        )}
        {controlsOff && <p style={{ color: 'var(--accent-orange-text)' }}>{VALVE_TEXT.monitorOnlyNote}</p>}

        <div style={{ marginTop: 10 }}>
          <div style={{ fontSize: '0.75rem', letterSpacing: '0.08em', color: 'var(--text-muted)' }}>VALVE STATUS</div>
          <div data-testid="valve-status" style={{ fontWeight: 800 }}>
            {status}
          </div>
        </div>

        <div style={{ display: 'flex', gap: 24, marginTop: 10, flexWrap: 'wrap' }}>
          <div>
            <div style={{ fontSize: '0.75rem', color: 'var(--text-muted)' }}>Current Speed</div>
            <div data-testid="speed">{reading.speed === null ? '—' : (reading.speed * speedFactor).toFixed(1)}</div>
            <div style={{ fontSize: '0.75rem' }}>{speedUnitLabel(unit)}</div>
          </div>
          <div>
            <div style={{ fontSize: '0.75rem', color: 'var(--text-muted)' }}>Volume Consumed</div>
            <div data-testid="consumed">{consumedText(consumed)}</div>
            <div style={{ fontSize: '0.75rem' }}>{consumedUnitLine(consumed, unitLabel)}</div>
          </div>
        </div>
        <div style={{ marginTop: 6 }} data-testid="remaining-line">
          {remainingLine(reading.isWatering === null ? null : watering, countdown.remainSecs)}
        </div>
      </div>

      {watering && (
        <div style={{ marginTop: 16 }} data-testid="run-progress">
          <h4 style={{ margin: '0 0 6px' }}>Active Run Progress {view.startedExternally ? '(Started Externally)' : ''}</h4>
          <div>
            Time Remaining: {timeRemainingText(countdown.remainSecs, countdown.totalSecs > 0 || countdown.remainSecs > 0)}
          </div>
          {countdown.totalSecs > 0 && (
            <div className="meter">
              <div
                className="meter-fill"
                style={{ width: `${Math.min(100, Math.max(0, ((countdown.totalSecs - countdown.remainSecs) / countdown.totalSecs) * 100))}%` }}
              />
            </div>
          )}
          <div>
            Volume Consumed: {consumedText(consumed)}
            {inputs.targetVolumeL > 0 && inputs.targetVolumeL < UNLIMITED_LITRES
              ? ` / ${litresToDisplay(inputs.targetVolumeL, unit).toFixed(1)} ${unitLabel} Limit`
              : ''}
          </div>
          <div data-testid="volume-remaining">
            Volume Remaining:{' '}
            {volumeRemainingText({ view, targetVolumeL: inputs.targetVolumeL, consumed, unit, unitLabel, volumeText })}
          </div>
          {consumed && inputs.targetVolumeL > 0 && inputs.targetVolumeL < UNLIMITED_LITRES && (
            <div className="meter">
              <div className="meter-fill" style={{ width: `${Math.min(100, (consumed.value / litresToDisplay(inputs.targetVolumeL, unit)) * 100)}%` }} />
            </div>
          )}
          <button type="button" className="btn-secondary" disabled={!resetRunEnabled(view) || loading !== false} onClick={resetRun}>
            ⏱️ Reset Timer & Volume
          </button>
        </div>
      )}

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Wash Down Mode</h4>
        <p style={{ margin: '0 0 6px' }}>Unlimited water flow for a set duration.</p>
        <label className="form-label">
          Duration
          <select
            className="form-input"
            value={String(inputs.washMinutes)}
            disabled={controlsOff}
            onChange={(e) => setInput('washMinutes', Number(e.target.value))}
          >
            {WASH_CHOICES.map((c) => (
              <option key={c.minutes} value={String(c.minutes)}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label style={{ display: 'flex', gap: 6, alignItems: 'center' }}>
          <input type="checkbox" checked={inputs.washResume} disabled={controlsOff} onChange={(e) => setInput('washResume', e.target.checked)} />
          Start 'Normal Run' when timer expires
        </label>
        <button type="button" className="btn-primary" disabled={wdButton.disabled} onClick={startWashDown} style={{ marginTop: 8 }}>
          {wdButton.label}
        </button>
      </div>

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Fill a Tank / Custom Run Time</h4>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fit, minmax(120px, 1fr))', gap: 8 }}>
          <label className="form-label">
            Volume ({unitLabel})
            <input
              className="form-input"
              type="number"
              min={1}
              value={inputs.fillVolume}
              disabled={controlsOff}
              onChange={(e) => setInput('fillVolume', Math.max(1, Number(e.target.value) || 1))}
            />
          </label>
          <label className="form-label">
            Max Duration (Mins)
            <input
              className="form-input"
              type="number"
              min={1}
              value={inputs.fillMinutes}
              disabled={controlsOff}
              onChange={(e) => setInput('fillMinutes', Math.max(1, Number(e.target.value) || 1))}
            />
          </label>
          <label className="form-label">
            Delay Start (Min / Sec)
            <span style={{ display: 'flex', gap: 4 }}>
              <input
                className="form-input"
                type="number"
                min={0}
                aria-label="Delay minutes"
                value={inputs.delayMinutes}
                disabled={controlsOff}
                onChange={(e) => setInput('delayMinutes', Math.max(0, Number(e.target.value) || 0))}
              />
              <input
                className="form-input"
                type="number"
                min={0}
                max={59}
                aria-label="Delay seconds"
                value={inputs.delaySeconds}
                disabled={controlsOff}
                onChange={(e) => setInput('delaySeconds', Math.min(59, Math.max(0, Number(e.target.value) || 0)))}
              />
            </span>
          </label>
        </div>
        <button type="button" className="btn-primary" disabled={tfButton.disabled} onClick={startTankFill} style={{ marginTop: 8 }}>
          {tfButton.label}
        </button>
      </div>

      {commands.valveHold && (
        <div data-testid="held-command" style={{ marginTop: 16, padding: 10, borderRadius: 10, background: 'var(--overlay-1)' }}>
          {commands.valveHold.kind === 'waiting' ? (
            <>
              <span>⏳ {VALVE_TEXT.heldWaiting} </span>
              <span>{heldCountdownText(commands.valveHold.until, now)}</span>{' '}
              <button type="button" className="btn-secondary" disabled={commands.valveHold.cancelling} onClick={commands.cancelValveHold}>
                Cancel
              </button>
            </>
          ) : (
            <>
              <span
                style={{
                  color: commands.valveHold.kind === 'expired' || commands.valveHold.kind === 'failed' ? 'var(--accent-red)' : 'var(--text-muted)',
                }}
              >
                {HELD_END_TEXT[commands.valveHold.kind]}
              </span>{' '}
              <button type="button" className="btn-secondary" onClick={commands.dismissValveHold}>
                Dismiss
              </button>
            </>
          )}
        </div>
      )}

      {stopRetry && (
        <div data-testid="held-stop" style={{ marginTop: 16, padding: 10, borderRadius: 10, background: 'var(--overlay-1)' }}>
          <span>⏳ {VALVE_TEXT.stopHeldWaiting} </span>
          <span>{stopRetryText(stopRetry.nextTryAt, now)}</span>{' '}
          <button type="button" className="btn-secondary" onClick={commands.cancelValveHold}>
            Cancel
          </button>
        </div>
      )}

      <button type="button" className="btn-danger-glow" style={{ marginTop: 16, width: '100%' }} disabled={stButton.disabled} onClick={stop}>
        {stButton.label}
      </button>

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Flow Timeline Logs</h4>
        <FlowChart speeds={reading.flowHistory.map((p) => p.speed * speedFactor)} />
      </div>

      <div style={{ marginTop: 16 }}>
        <h4 style={{ margin: '0 0 6px' }}>Event Sentry Log</h4>
        <div data-testid="event-log" style={{ maxHeight: 240, overflowY: 'auto', fontFamily: 'monospace', fontSize: '0.8rem' }}>
          {logDays.map((day, i) => (
            <div key={`${day.label}-${i}`}>
              <div style={{ fontWeight: 700, marginTop: 6 }}>{day.label}</div>
              {day.lines.map((line, j) => (
                <div key={j} style={{ color: LOG_COLOURS[line.entry.type] }}>
                  [{line.time}] {line.entry.message}
                </div>
              ))}
            </div>
          ))}
        </div>
      </div>

      <button type="button" className="btn-secondary" style={{ marginTop: 12 }} onClick={() => setStatsOpen(true)}>
        📊 View Usage Statistics
      </button>
      {statsOpen && <UsageStatsDialog history={station.history.usageHistory} unit={unit} now={now} onClose={() => setStatsOpen(false)} />}

      {station.error && (
        <div role="alert" data-testid="card-error" style={{ marginTop: 12, color: 'var(--accent-red)' }}>
          {station.error}{' '}
          <button type="button" className="btn-secondary" onClick={() => station.setError(null)}>
            Dismiss
          </button>
        </div>
      )}

      {installPrompt && (
        <div className="install-banner" style={{ marginTop: 12 }}>
          <strong>Install PWA App</strong>
          <span> Add Quaybright to your home screen for quick offline boat monitoring.</span>{' '}
          <button
            type="button"
            className="btn-primary"
            onClick={() => {
              const p = installPrompt;
              station.setInstallPrompt(null);
              void p
                .prompt()
                .then(() => p.userChoice)
                .then((choice) => station.addLog('info', `PWA Install request: ${choice.outcome}`))
                .catch(() => {});
            }}
          >
            Install
          </button>{' '}
          <button type="button" className="btn-secondary" onClick={() => station.setInstallPrompt(null)}>
            Dismiss
          </button>
        </div>
      )}

      <footer style={{ marginTop: 12, fontSize: '0.7rem', color: 'var(--text-muted)', textAlign: 'right' }}>v{APP_VERSION_LABEL}</footer>

    </section>
  );
}
