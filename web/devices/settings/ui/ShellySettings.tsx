// The Shelly sections of a device panel: whether its alerts are verified (with the alert
// set-up for a sleeping sensor), Bluetooth off for mains devices, firmware, identity and
// battery flag, its LAN address, the temperature display of climate sensors and the
// voltmeter calibration of a Uni.

import { useEffect, useState } from 'react';

import { messageOf } from '../../../core/base/guards';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import type { DeviceActionHandlers } from '../deviceActions';
import { isBatterySensor } from '../../health/deviceHealth';
import { deviceLocalHost } from '../../shared/deviceHelpers';
import { desiredSensorHooks, isSleepyShelly, sensorHookHealth, UNKNOWN_SHELLY, type SensorHook } from '../../shelly/shellyProvisionModel';
import { temperatureUnitFor } from '../../shelly/shellyReadings';
import { disableShellyBle, setShellyTempUnit } from '../../shelly/shellySetup';
import { SensorAlertSetup } from '../../shelly/ui/SensorAlertSetup';
import { DraftBar, type DeviceDraft } from './useDeviceDraft';
import { devicesEnvironment } from '../../devicesEnvironment';
import type { DeviceSettingsEnvironment } from '../deviceSettingsEnvironment';

export const SHELLY_PANEL_TEXTS = Object.freeze({
  alertsNotVerified: '⚠️ Alerts not verified',
  reportingNotVerified: 'Reporting not verified',
  bleOff: '📵 Turn Bluetooth off',
  bleOffDone: '✓ Bluetooth switched off — it stays off until a factory reset.',
  bleHint: 'Set-up is done over Wi-Fi from here; Bluetooth only lets anyone nearby open the device.',
  firmware: 'Firmware',
  versionUnknown: 'Version unknown — check below.',
  checkUpdate: 'Check for Update',
  checking: 'Checking…',
  updating: 'Updating… the device downloads + reboots (~1–2 min). Keep it powered.',
  battery: "🔋 Battery-powered (don't poll — alerts via push)",
  localIp: 'Local IP Address',
  localIpHint: 'Set this so the app can poll the device directly on your network (faster than cloud).',
  localIpPlaceholder: 'e.g. 192.168.1.50',
  test: 'Test',
  tempDisplay: 'Temperature display',
  tempApp: 'App preference (Settings → General)',
  tempF: 'Fahrenheit (°F)',
  tempC: 'Celsius (°C)',
  tempSync: "📟 Sync °C/°F to the device's own display",
  tempSyncNote: "Pushes the unit above onto the sensor's e-ink screen. Battery sensor — wake it first (button press), then tap.",
  calibration: '🎯 Voltage calibration',
  readNow: '🔄 Read now',
  calibrationText:
    'Correction offset for the Shelly Plus Uni voltmeter, written to the device — so the app and the cloud both read the corrected voltage. Offset = (true voltage) − (device reading). Set 0 to clear.',
  offsetPlaceholder: 'e.g. 0.32',
  apply: 'Apply',
  clear: 'Clear',
});

const T = SHELLY_PANEL_TEXTS;

const DOTTED = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** Whether the stored address is one the device was reached at on the LAN. */
function reachedOnLan(ip: unknown): boolean {
  const s = typeof ip === 'string' ? ip.trim() : '';
  const m = DOTTED.exec(s);
  return m !== null && s !== '0.0.0.0' && m[1] !== '127';
}

export interface ShellySettingsProps {
  device: DeviceRecord;
  draft: DeviceDraft;
  handlers: DeviceActionHandlers;
  update(fields: Partial<DeviceRecord>): void;
  clear(field: string): void;
}

export function ShellySettings({ device, draft, handlers, update, clear }: ShellySettingsProps) {
  const env = devicesEnvironment().settings;
  const host = deviceLocalHost(device);
  const shellyId = typeof device.shellyDeviceId === 'string' ? device.shellyDeviceId.trim() : '';
  const battery = isBatterySensor(device);
  const role = device.role;

  return (
    <>
      <HookHealthBox device={device} shellyId={shellyId} />
      {!battery && host && <BluetoothOff host={host} />}
      <Firmware device={device} handlers={handlers} />
      <div className="device-section">
        <p className="note">
          Device ID: <code>{shellyId || '—'}</code>
        </p>
        <p className="note">Role: {role}</p>
        <label className="form-label">
          <input
            type="checkbox"
            checked={device.batteryPowered === true || (device.batteryPowered === undefined && role === 'Flood Sensor')}
            onChange={(e) => update({ batteryPowered: e.target.checked })}
          />{' '}
          {T.battery}
        </label>
      </div>
      <LocalAddress draft={draft} />
      {role === 'Environmental Sensor' && <TemperatureDisplay device={device} host={host} update={update} clear={clear} env={env} />}
      {role === 'Low Power Sensor' && <VoltageCalibration device={device} handlers={handlers} />}
    </>
  );
}

function HookHealthBox({ device, shellyId }: { device: DeviceRecord; shellyId: string }) {
  const env = devicesEnvironment().settings;
  const [secret, setSecret] = useState<string | null>(null);
  const role = device.role;
  const health = sensorHookHealth({
    appWroteWebhooks: typeof device.webhookCloudBase === 'string' && device.webhookCloudBase.trim() !== '',
    sleepy: isSleepyShelly(shellyId, role),
    everReachedOnLan: reachedOnLan(device.localIp),
    alarmCritical: /flood|leak|smoke/i.test(role),
  });
  const known = shellyId !== '' && shellyId !== UNKNOWN_SHELLY;
  const vid = env.vid();
  useEffect(() => {
    if (health.health === 'ok' || !known || !vid || !env.signedIn()) return;
    let live = true;
    env.webhookSecret(vid).then(
      (s) => live && setSecret(s),
      () => live && setSecret(''),
    );
    return () => {
      live = false;
    };
    // The secret is asked once per vessel while the box is shown.
  }, [health.health, known, vid]);
  if (health.health === 'ok') return null;
  const desired: SensorHook[] = known ? desiredSensorHooks(shellyId, role, secret || null, { hubBase: env.hubBase(), apiBase: env.apiBase, vid }) : [];
  return (
    <div className={`device-section hook-health${health.urgent ? ' urgent' : ''}`}>
      <strong>{health.urgent ? T.alertsNotVerified : T.reportingNotVerified}</strong>
      <p className="note">{health.detail}</p>
      {known && (
        <SensorAlertSetup
          shellyDeviceId={shellyId}
          localIp={typeof device.localIp === 'string' ? device.localIp : null}
          desired={desired}
          password={env.devicePassword()}
          onDone={(r) => {
            if (r?.ok) env.updateDevice(device.id, { webhookCloudBase: env.apiBase, localIp: r.host });
          }}
        />
      )}
    </div>
  );
}

function BluetoothOff({ host }: { host: string }) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState('');
  async function run(): Promise<void> {
    setBusy(true);
    try {
      await disableShellyBle(devicesEnvironment().settings.rpcAt(host));
      setLine(T.bleOffDone);
    } catch (e) {
      setLine(`✗ ${messageOf(e) || 'Unreachable'}`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="device-section">
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run()}>
        {T.bleOff}
      </button>
      {line && <p className="note">{line}</p>}
      <p className="form-hint">{T.bleHint}</p>
    </div>
  );
}

function Firmware({ device, handlers }: { device: DeviceRecord; handlers: DeviceActionHandlers }) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState('');
  const version = typeof device.fwVersion === 'string' ? device.fwVersion : '';
  const update = typeof device.fwUpdateVersion === 'string' ? device.fwUpdateVersion : '';
  async function run(what: 'check' | 'update'): Promise<void> {
    setBusy(true);
    setLine(what === 'check' ? T.checking : T.updating);
    try {
      setLine(what === 'check' ? await handlers.checkFirmware(device) : await handlers.updateFirmware(device));
    } catch (e) {
      setLine(`✗ ${messageOf(e)}`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="device-section">
      <h4>{T.firmware}</h4>
      <p className="note">
        {version ? `Current: v${version}` : T.versionUnknown}
        {update && `  •  ⬆️ v${update} available`}
      </p>
      <div className="device-inline">
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run('check')}>
          {T.checkUpdate}
        </button>
        {update && (
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void run('update')}>
            ⬆️ Update Firmware to v{update}
          </button>
        )}
      </div>
      {line && <p className="note">{line}</p>}
    </div>
  );
}

function LocalAddress({ draft }: { draft: DeviceDraft }) {
  const [line, setLine] = useState('');
  const [busy, setBusy] = useState(false);
  const typed = String(draft.value('localIp') ?? '');
  async function test(): Promise<void> {
    const host = typed.trim();
    if (!host) return;
    setBusy(true);
    try {
      const info = (await devicesEnvironment().settings.rpcAt(host)('Shelly.GetDeviceInfo', {})) as Record<string, unknown> | null;
      const name = [info?.model, info?.app, info?.id].find((v) => typeof v === 'string' && v !== '') as string | undefined;
      setLine(`✓ Reachable — ${name ?? 'Shelly'}`);
    } catch (e) {
      setLine(`✗ ${messageOf(e)}`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="device-section">
      <label className="form-label" htmlFor="shelly-local-ip">
        {T.localIp}
      </label>
      <p className="form-hint">{T.localIpHint}</p>
      <div className="device-inline">
        <input
          id="shelly-local-ip"
          className="form-input"
          placeholder={T.localIpPlaceholder}
          value={typed}
          onChange={(e) => draft.set('localIp', e.target.value.trim() === '' ? undefined : e.target.value.trim())}
        />
        <button type="button" className="btn-secondary" disabled={busy || typed.trim() === ''} onClick={() => void test()}>
          {T.test}
        </button>
      </div>
      {line && <p className="note">{line}</p>}
      <DraftBar draft={draft} />
    </div>
  );
}

function TemperatureDisplay({
  device,
  host,
  update,
  clear,
  env,
}: {
  device: DeviceRecord;
  host: string;
  update(fields: Partial<DeviceRecord>): void;
  clear(field: string): void;
  env: DeviceSettingsEnvironment;
}) {
  const [line, setLine] = useState('');
  const [busy, setBusy] = useState(false);
  const own = device.tempUnit === 'f' || device.tempUnit === 'c' ? device.tempUnit : '';
  async function sync(): Promise<void> {
    const unit = temperatureUnitFor(device, env.storage());
    setBusy(true);
    try {
      if (!host) throw new Error('No local address for this device.');
      await setShellyTempUnit(env.rpcAt(host), unit);
      setLine(`✓ Device display set to ${unit === 'f' ? '°F' : '°C'}`);
    } catch (e) {
      setLine(`✗ ${messageOf(e)} — wake the sensor (button press) and retry`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="device-section">
      <label className="form-label" htmlFor="shelly-temp-unit">
        {T.tempDisplay}
      </label>
      <select
        id="shelly-temp-unit"
        className="form-input"
        value={own}
        onChange={(e) => (e.target.value ? update({ tempUnit: e.target.value }) : clear('tempUnit'))}
      >
        <option value="">{T.tempApp}</option>
        <option value="f">{T.tempF}</option>
        <option value="c">{T.tempC}</option>
      </select>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void sync()}>
        {T.tempSync}
      </button>
      {line && <p className="note">{line}</p>}
      <p className="form-hint">{T.tempSyncNote}</p>
    </div>
  );
}

function VoltageCalibration({ device, handlers }: { device: DeviceRecord; handlers: DeviceActionHandlers }) {
  const [reading, setReading] = useState('');
  const [typed, setTyped] = useState(() => (typeof device.voltCalOffset === 'number' ? String(device.voltCalOffset) : ''));
  const [line, setLine] = useState('');
  const [busy, setBusy] = useState(false);
  async function run(p: () => Promise<string>, into: (t: string) => void): Promise<void> {
    setBusy(true);
    try {
      into(await p());
    } catch (e) {
      into(`✗ ${messageOf(e)}`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="device-section">
      <h4>{T.calibration}</h4>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run(() => handlers.readVoltage(device), setReading)}>
        {T.readNow}
        {reading && `: ${reading}`}
      </button>
      <p className="note">{T.calibrationText}</p>
      <div className="device-inline">
        <input
          className="form-input"
          type="number"
          step="0.01"
          placeholder={T.offsetPlaceholder}
          aria-label="Offset (V)"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void run(() => handlers.applyVoltageOffset(device, undefined, typed), setLine)}>
          {T.apply}
        </button>
        <button
          type="button"
          className="btn-secondary"
          disabled={busy}
          onClick={() => {
            setTyped('');
            void run(() => handlers.applyVoltageOffset(device, 0, ''), setLine);
          }}
        >
          {T.clear}
        </button>
      </div>
      {line && <p className="note">{line}</p>}
    </div>
  );
}
