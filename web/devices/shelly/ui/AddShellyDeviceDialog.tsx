// The "Add Shelly Device" wizard: a new device from its own set-up hotspot (or, in a mobile
// build with a Bluetooth transport, over Bluetooth), or a device already on the network by
// its address; then its type and name, and the record is added. The flows themselves are in
// shellyProvisioning.ts; completion says plainly when a step did not finish.

import { useEffect, useRef, useState } from 'react';

import { hubWiresSensors, type HubStatus } from '../../../hub/index';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { bleProvision, bleScanWifi, scanShellyDevices, strongestNetworks, type WifiNetwork } from '../shellyBle';
import {
  detectShellyRole,
  hardwareText,
  hubWiringRequest,
  isSleepyShelly,
  newShellyRecord,
  sensorHubBase,
  shellyIdOf,
  type ShellyRole,
} from '../shellyProvisionModel';
import {
  SHELLY_AP_HOST,
  bluetoothNextStep,
  checkAccessPoint,
  runAccessPointSetup,
  runAddressSetup,
  runHubWiring,
  unfinishedText,
  AP_TEXTS,
  type SetupOutcome,
  type UnfinishedStep,
} from '../shellyProvisioning';
import { disableShellyBle, ensureShellyVoltmeter, setShellyTempUnit } from '../shellySetup';
import { setShellyHooksCloud } from '../shellyHooks';
import { messageOf } from '../../../core/base/guards';
import { devicesEnvironment } from '../../devicesEnvironment';

export interface AddShellyDeviceDialogProps {
  onClose(): void;
}

type Step = 'selection' | 'ble_scanning' | 'ap_connect' | 'credentials' | 'ip_entry' | 'lan_connect' | 'hub_wiring' | 'confirm_type' | 'completion';
type Path = 'ble' | 'ap' | 'ip';

export const ROLE_CHOICES: readonly { role: ShellyRole; label: string; example: string }[] = Object.freeze([
  { role: 'High Power Sensor', label: 'High Power Sensor (120v/240v)', example: 'e.g. Shore Power' },
  { role: 'Low Power Sensor', label: 'Low Power Sensor (10-26v)', example: 'e.g. House Battery' },
  { role: 'Flood Sensor', label: 'Flood Sensor', example: 'e.g. Bilge Flood Sensor' },
  { role: 'Environmental Sensor', label: 'Environmental (Temp / Humidity)', example: 'e.g. Cabin Climate' },
  { role: 'Switch', label: 'Switch / Relay (fan, lights, fridge)', example: 'e.g. Cabin Fan' },
]);

export const WIZARD_TEXTS = Object.freeze({
  title: 'Add Shelly Device',
  question: 'How would you like to set up your device?',
  ble: '📱 Set up via Bluetooth (Recommended)',
  bleHint: 'Best for a brand-new device — no need to switch Wi-Fi networks.',
  apHint: 'For a brand-new device — join its Wi-Fi hotspot to configure it.',
  manual: '⚙️ Existing Device (Manual IP)',
  manualHint: 'For devices already connected to your Wi-Fi.',
  apTitle: 'Step 1 — join the device’s Wi-Fi hotspot',
  check: '🔌 Check connection',
  checking: 'Checking…',
  toWifi: 'Connect to vessel Wi-Fi →',
  skipCheck: 'Skip check and continue anyway',
  ssid: 'Wi-Fi Network Name (SSID)',
  scan: '📡 Scan',
  manualSsid: 'Enter manually instead',
  noNetworks: 'No networks reported. Enter the SSID manually below.',
  different: 'Use a different Wi-Fi for this sensor',
  remember: 'Remember this network for this vessel',
  rememberHint: 'Prefills the next sensor you add, and lets a new router join it automatically.',
  back: 'Back',
  arm: 'Connect & Arm',
  configuring: 'Configuring…',
  sendBle: '📱 Send over Bluetooth',
  sending: 'Sending…',
  ipIntro: 'Enter the local IP address of your Shelly device on the network.',
  ipLabel: 'Local IP Address',
  ipPassword: 'Shelly Device Password (Optional)',
  ipPasswordHint: 'Leave blank if no auth enabled',
  configure: 'Configure Device',
  configuringDots: 'Configuring...',
  confirmTitle: 'Confirm Device Type',
  nameLabel: 'Name this device',
  nameHint: 'How it appears in the app. Leave blank to use the sensor type. You can rename it later in Configuration.',
  add: 'Add Device',
  adding: 'Adding…',
  armed: 'Device Armed!',
  addedUnfinished: 'Device Added — Setup Not Finished',
  success: 'Your device has been successfully configured to send critical alerts.',
  done: 'Done',
  selectFirst: 'Select a device first.',
});

interface Found {
  outcome: SetupOutcome;
  localIp: string | null;
  bleMac?: string;
  /** The line under "Detected hardware" for the Bluetooth path. */
  joinLine?: string;
  hubText?: string;
  /** The hub wired the sensor's hooks, including the cloud form for this API base. */
  webhookCloudBase?: string;
}

export function AddShellyDeviceDialog({ onClose }: AddShellyDeviceDialogProps) {
  const env = useRef(devicesEnvironment().shellyWizard).current;
  const [step, setStep] = useState<Step>('selection');
  const [path, setPath] = useState<Path>('ap');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [progress, setProgress] = useState('');
  const [hub, setHub] = useState<HubStatus | null>(null);
  const [apLine, setApLine] = useState('');
  const [apOk, setApOk] = useState<boolean | null>(null);
  const [ssid, setSsid] = useState('');
  const [wifiPassword, setWifiPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [prefilled, setPrefilled] = useState(false);
  const [remember, setRemember] = useState(true);
  const [networks, setNetworks] = useState<WifiNetwork[] | null>(null);
  const [manualSsid, setManualSsid] = useState(true);
  const [ipHost, setIpHost] = useState('');
  const [ipPassword, setIpPassword] = useState('');
  const [bleDevices, setBleDevices] = useState<{ deviceId: string; name: string }[]>([]);
  const [bleChoice, setBleChoice] = useState('');
  const [found, setFound] = useState<Found | null>(null);
  const [role, setRole] = useState<ShellyRole | ''>('');
  const [name, setName] = useState('');
  const wiringCancelled = useRef(false);
  const wiringId = useRef('');

  useEffect(() => {
    let live = true;
    void env.probeHub().then((s) => live && setHub(s), () => {});
    void env.loadWifi(env.vid()).then(
      (w) => {
        if (!live || !w) return;
        setSsid(w.ssid);
        setWifiPassword(w.password ?? '');
        setPrefilled(true);
        setRemember(false);
      },
      () => {},
    );
    return () => {
      live = false;
      wiringCancelled.current = true;
    };
  }, [env]);

  const bleOffered = env.ble !== null;
  const cloudInput = async () => (env.signedIn() ? { apiBase: env.apiBase, vid: env.vid(), secret: (await env.webhookSecret(env.vid())) || null } : null);

  function toConfirm(f: Found): void {
    setFound(f);
    setRole(f.outcome.role ?? '');
    setStep('confirm_type');
    setMessage('');
    setProgress('');
  }

  async function rememberNetwork(): Promise<void> {
    if (remember && ssid.trim()) await env.saveWifi(env.vid(), ssid, wifiPassword).catch(() => false);
  }

  async function checkAp(): Promise<void> {
    setBusy(true);
    const line = await checkAccessPoint((url) => env.getJson(url));
    setApOk(line !== null);
    setApLine(line ?? AP_TEXTS.checkFailed + (env.ios ? ' On iPhone, also allow Local Network access for this app.' : ''));
    setBusy(false);
  }

  async function scanWifi(): Promise<void> {
    setBusy(true);
    setMessage('');
    try {
      const list =
        path === 'ble' && env.ble
          ? await bleScanWifi(env.ble, bleChoice)
          : strongestNetworks(await env.provision.rpcAt(SHELLY_AP_HOST, '')('Wifi.Scan', {}));
      setNetworks(list);
      setManualSsid(list.length === 0);
      if (list.length > 0 && !ssid) setSsid(list[0].ssid);
    } catch (e) {
      setMessage(
        path === 'ble'
          ? `Couldn't scan over Bluetooth: ${messageOf(e)}. Make sure the device is nearby, or type the SSID manually.`
          : env.android
            ? "Couldn't reach the Shelly. On Android, join the Shelly's Wi-Fi AP and turn OFF mobile data, then retry — or type the SSID manually."
            : "Couldn't reach the Shelly. Make sure you're connected to its Wi-Fi AP, then retry — or type the SSID manually.",
      );
    } finally {
      setBusy(false);
    }
  }

  async function connectAndArm(): Promise<void> {
    setBusy(true);
    setMessage('');
    try {
      await rememberNetwork();
      const outcome = await runAccessPointSetup(
        env.provision,
        { ssid: ssid.trim(), password: wifiPassword, devicePassword: env.devicePassword(), cloud: await cloudInput(), tempUnit: env.tempUnit() },
        setProgress,
      );
      toConfirm({ outcome, localIp: null });
    } catch (e) {
      setMessage(messageOf(e));
    } finally {
      setBusy(false);
    }
  }

  async function configureByAddress(): Promise<void> {
    setBusy(true);
    setMessage('');
    try {
      const outcome = await runAddressSetup(
        env.provision,
        { host: ipHost, typedPassword: ipPassword, devicePassword: env.devicePassword(), cloud: await cloudInput(), tempUnit: env.tempUnit() },
        setProgress,
      );
      toConfirm({ outcome, localIp: ipHost.trim() });
    } catch (e) {
      setMessage(messageOf(e));
      setProgress('');
    } finally {
      setBusy(false);
    }
  }

  async function scanBle(): Promise<void> {
    if (!env.ble) return;
    setStep('ble_scanning');
    setBusy(true);
    setMessage('');
    try {
      setBleDevices(await scanShellyDevices(env.ble, 6000));
    } catch (e) {
      setMessage(`Bluetooth scan failed: ${messageOf(e)}. Make sure Bluetooth is on and this app may use it.`);
    } finally {
      setBusy(false);
    }
  }

  /** The set-up a phone finishes on the LAN after a Bluetooth hand-over. */
  async function finishOnLan(info: Record<string, unknown>, host: string, base: Found): Promise<void> {
    const password = env.devicePassword();
    const rpc = env.provision.rpcAt(host, password);
    const unfinished: UnfinishedStep[] = [...base.outcome.unfinished];
    let cloudHooksBase = base.outcome.cloudHooksBase;
    const r = detectShellyRole(info);
    const shellyId = shellyIdOf(info);
    if (r === 'Low Power Sensor') {
      setProgress('Confirming voltmeter…');
      if (!(await ensureShellyVoltmeter(rpc, { reboot: true }).then(() => true, () => false))) unfinished.push('voltmeter');
      const cloud = await cloudInput();
      if (cloud) {
        setProgress('Setting up cloud alerts…');
        const covered = await setShellyHooksCloud(rpc, cloud.apiBase, cloud.vid, shellyId, null, cloud.secret).catch(() => []);
        if (covered.length === 0) unfinished.push('cloud alerts');
        else cloudHooksBase = cloud.apiBase;
      }
    }
    if (r === 'Environmental Sensor') await setShellyTempUnit(rpc, env.tempUnit()).catch(() => {});
    if (password && typeof info.id === 'string' && info.id) {
      setProgress('Securing with vessel password…');
      if (!(await env.provision.setPassword(host, info.id, password, password).then(() => true, () => false))) unfinished.push('password');
    }
    setProgress('Switching Bluetooth off…');
    if (!(await disableShellyBle(rpc).then(() => true, () => false))) unfinished.push('bluetooth');
    toConfirm({ ...base, outcome: { ...base.outcome, unfinished, cloudHooksBase }, joinLine: `✓ Joined Wi-Fi — local IP ${host} (will poll locally).` });
  }

  async function sendOverBle(): Promise<void> {
    if (!env.ble) return;
    if (!bleChoice) {
      setMessage(WIZARD_TEXTS.selectFirst);
      return;
    }
    setBusy(true);
    setMessage('');
    try {
      await rememberNetwork();
      setProgress('Connecting & sending Wi-Fi over Bluetooth…');
      const signedIn = env.signedIn();
      const secret = signedIn ? (await env.webhookSecret(env.vid())) || null : null;
      const result = await bleProvision(env.ble, bleChoice, {
        ssid: ssid.trim(),
        password: wifiPassword,
        devicePassword: env.devicePassword(),
        webhookBase: signedIn ? env.apiBase : null,
        vid: env.vid(),
        secret,
        onProgress: setProgress,
      });
      const advertised = bleDevices.find((d) => d.deviceId === bleChoice)?.name ?? '';
      const detected = detectShellyRole(result.info) ?? detectShellyRole({ id: advertised });
      const shellyId = shellyIdOf(result.info);
      const outcome: SetupOutcome = {
        info: result.info,
        shellyId,
        role: detected,
        hardware: hardwareText(result.info),
        fwVersion: typeof result.info.ver === 'string' ? result.info.ver : '',
        fwUpdateVersion: '',
        unfinished: [],
        cloudHooksBase: result.cloudHooksBase,
      };
      const base: Found = { outcome, localIp: result.localIp, bleMac: bleChoice };
      const request = hubWiringRequest({
        shellyId,
        role: detected ?? '',
        host: result.localIp,
        password: env.devicePassword() || null,
        hubBase: sensorHubBase(env.hubHost(), env.hubPort()),
        apiBase: signedIn ? env.apiBase : null,
        vid: env.vid(),
        secret,
      });
      const next = bluetoothNextStep(isSleepyShelly(shellyId, detected), hubWiresSensors(hub), (request.hooks as unknown[]).length, result.localIp);
      if (next === 'hub_wiring') {
        setStep('hub_wiring');
        wiringCancelled.current = false;
        wiringId.current = String(request.id);
        const done = await runHubWiring(
          request,
          { clock: env.provision.clock, wire: env.hubWire, sensors: env.hubSensors },
          setProgress,
          () => wiringCancelled.current,
        );
        if (done.kind === 'cancelled') return;
        if (done.kind === 'wired') {
          toConfirm({ ...base, localIp: done.state.host && /^\d+\.\d+\.\d+\.\d+$/.test(done.state.host) ? done.state.host : base.localIp, hubText: done.text, webhookCloudBase: signedIn ? env.apiBase : undefined });
        } else {
          setMessage(done.text);
          setFound(base);
        }
        return;
      }
      if (next === 'confirm') {
        const joinLine =
          result.lastStatus === 'connecting'
            ? '⚠️ The device sees your network but couldn\'t authenticate — this is almost always a wrong Wi-Fi password. Go Back, re-enter the password (tap 👁️ to verify), and resend.'
            : `⚠️ Couldn't confirm the Wi-Fi join over Bluetooth (status: ${result.lastStatus || 'unknown'}). The device may still be connecting; you can set its Local IP later in device settings.`;
        const unfinished: UnfinishedStep[] = detected === 'Low Power Sensor' ? ['voltmeter', 'cloud alerts'] : [];
        toConfirm({ ...base, outcome: { ...outcome, unfinished }, joinLine });
        return;
      }
      setProgress('Reaching the device on your Wi-Fi…');
      try {
        await env.provision.rpcAt(result.localIp!, '')('Shelly.GetDeviceInfo', {});
      } catch {
        setFound(base);
        setStep('lan_connect');
        return;
      }
      await finishOnLan(result.info, result.localIp!, base);
    } catch (e) {
      setMessage(`Bluetooth setup failed: ${messageOf(e)}. Make sure the device is powered and nearby.`);
    } finally {
      setBusy(false);
    }
  }

  function addRecord(): void {
    if (!found || !role) return;
    setBusy(true);
    const record = newShellyRecord({
      id: env.newDeviceId(),
      role,
      name,
      shellyDeviceId: found.outcome.shellyId,
      fwVersion: found.outcome.fwVersion,
      fwUpdateVersion: found.outcome.fwUpdateVersion,
      localIp: found.localIp,
      bleMac: found.bleMac,
      // Whichever road wrote the hooks (the hub, or this wizard itself), the record says so:
      // the device's panel reads it to tell whether a flood would reach anyone.
      webhookCloudBase: found.webhookCloudBase ?? found.outcome.cloudHooksBase,
    });
    env.addDevice(record as DeviceRecord);
    setBusy(false);
    setStep('completion');
  }

  const line = (
    <>
      {progress && <p className="note">{progress}</p>}
      {message && <p className="note" role="alert">{message}</p>}
    </>
  );

  const passwordField = (
    <>
      <label className="form-label" htmlFor="shelly-wifi-pass">
        Password
      </label>
      <input
        id="shelly-wifi-pass"
        className="form-input"
        type={showPassword ? 'text' : 'password'}
        value={wifiPassword}
        onChange={(e) => setWifiPassword(e.target.value)}
      />
      <button type="button" className="btn-secondary" onClick={() => setShowPassword(!showPassword)} aria-label={showPassword ? 'Hide password' : 'Show password'}>
        {showPassword ? '🙈' : '👁️'}
      </button>
    </>
  );

  let body: React.ReactNode;
  switch (step) {
    case 'selection':
      body = (
        <>
          <p>{WIZARD_TEXTS.question}</p>
          {bleOffered && (
            <button type="button" className="btn-primary" onClick={() => (setPath('ble'), void scanBle())}>
              {WIZARD_TEXTS.ble}
              <small> {WIZARD_TEXTS.bleHint}</small>
            </button>
          )}
          <button type="button" className={bleOffered ? 'btn-secondary' : 'btn-primary'} onClick={() => (setPath('ap'), setStep('ap_connect'))}>
            {`📡 Set up via Wi-Fi AP ${bleOffered ? '' : '(Recommended)'}`.trim()}
            <small> {WIZARD_TEXTS.apHint}</small>
          </button>
          <button type="button" className="btn-secondary" onClick={() => (setPath('ip'), setStep('ip_entry'))}>
            {WIZARD_TEXTS.manual}
            <small> {WIZARD_TEXTS.manualHint}</small>
          </button>
        </>
      );
      break;
    case 'ble_scanning':
      body = (
        <>
          <h3>Bluetooth Discovery</h3>
          {busy ? <p>Scanning for nearby Shelly devices…</p> : <p>Select your Shelly device from the list below:</p>}
          {bleDevices.map((d) => (
            <button key={d.deviceId} type="button" className={bleChoice === d.deviceId ? 'btn-primary' : 'btn-secondary'} onClick={() => setBleChoice(d.deviceId)}>
              {d.name}
            </button>
          ))}
          {line}
          <button type="button" className="btn-secondary" onClick={() => setStep('selection')}>
            {WIZARD_TEXTS.back}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void scanBle()}>
            🔄 Rescan
          </button>
          <button type="button" className="btn-primary" disabled={!bleChoice} onClick={() => setStep('credentials')}>
            Next Step
          </button>
        </>
      );
      break;
    case 'ap_connect':
      body = (
        <>
          <h3>{WIZARD_TEXTS.apTitle}</h3>
          <ol>
            <li>Power on the Shelly device.</li>
            <li>Open this {env.deviceNoun}’s Wi-Fi menu.</li>
            <li>Join the open network named like “ShellyPlus…-XXXXXX” (no password).</li>
            {env.android && <li>On Android, turn off mobile data while you are on it.</li>}
            {env.ios && <li>On iPhone, allow Local Network access for this app when asked.</li>}
            <li>Your internet may drop while on that network — that's expected. Come back here.</li>
          </ol>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void checkAp()}>
            {busy ? WIZARD_TEXTS.checking : WIZARD_TEXTS.check}
          </button>
          {apLine && <p className="note">{apLine}</p>}
          {apOk === true && (
            <button type="button" className="btn-primary" onClick={() => setStep('credentials')}>
              {WIZARD_TEXTS.toWifi}
            </button>
          )}
          {apOk === false && (
            <button type="button" className="btn-secondary" onClick={() => setStep('credentials')}>
              {WIZARD_TEXTS.skipCheck}
            </button>
          )}
          <button type="button" className="btn-secondary" onClick={() => setStep('selection')}>
            {WIZARD_TEXTS.back}
          </button>
        </>
      );
      break;
    case 'credentials':
      body = (
        <>
          <label className="form-label" htmlFor="shelly-wifi-ssid">
            {WIZARD_TEXTS.ssid}
          </label>
          {!manualSsid && networks && networks.length > 0 ? (
            <>
              <select id="shelly-wifi-ssid" className="form-input" value={ssid} onChange={(e) => setSsid(e.target.value)}>
                {networks.map((n) => (
                  <option key={n.ssid} value={n.ssid}>{`${n.ssid} (${n.rssi} dBm)`}</option>
                ))}
              </select>
              <button type="button" className="btn-secondary" onClick={() => setManualSsid(true)}>
                {WIZARD_TEXTS.manualSsid}
              </button>
            </>
          ) : (
            <input id="shelly-wifi-ssid" className="form-input" value={ssid} onChange={(e) => setSsid(e.target.value)} />
          )}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void scanWifi()}>
            {WIZARD_TEXTS.scan}
          </button>
          {networks && networks.length === 0 && <p className="note">{WIZARD_TEXTS.noNetworks}</p>}
          {passwordField}
          {prefilled ? (
            <button type="button" className="btn-secondary" onClick={() => (setPrefilled(false), setSsid(''), setWifiPassword(''), setRemember(false))}>
              {WIZARD_TEXTS.different}
            </button>
          ) : (
            <label>
              <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> {WIZARD_TEXTS.remember}
              <small> {WIZARD_TEXTS.rememberHint}</small>
            </label>
          )}
          {line}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setStep(path === 'ble' ? 'ble_scanning' : 'ap_connect')}>
            {WIZARD_TEXTS.back}
          </button>
          {path === 'ble' ? (
            <button type="button" className="btn-primary" disabled={busy || !ssid.trim()} onClick={() => void sendOverBle()}>
              {busy ? WIZARD_TEXTS.sending : WIZARD_TEXTS.sendBle}
            </button>
          ) : (
            <button type="button" className="btn-primary" disabled={busy || !ssid.trim()} onClick={() => void connectAndArm()}>
              {busy ? WIZARD_TEXTS.configuring : WIZARD_TEXTS.arm}
            </button>
          )}
        </>
      );
      break;
    case 'ip_entry':
      body = (
        <>
          <p>{WIZARD_TEXTS.ipIntro}</p>
          <label className="form-label" htmlFor="shelly-ip">
            {WIZARD_TEXTS.ipLabel}
          </label>
          <input id="shelly-ip" className="form-input" placeholder="192.168.1.50" value={ipHost} onChange={(e) => setIpHost(e.target.value)} />
          <label className="form-label" htmlFor="shelly-ip-pass">
            {WIZARD_TEXTS.ipPassword}
          </label>
          <input
            id="shelly-ip-pass"
            className="form-input"
            type="password"
            placeholder={WIZARD_TEXTS.ipPasswordHint}
            value={ipPassword}
            onChange={(e) => setIpPassword(e.target.value)}
          />
          {line}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setStep('selection')}>
            {WIZARD_TEXTS.back}
          </button>
          <button type="button" className="btn-primary" disabled={busy || !ipHost.trim()} onClick={() => void configureByAddress()}>
            {busy ? WIZARD_TEXTS.configuringDots : WIZARD_TEXTS.configure}
          </button>
        </>
      );
      break;
    case 'lan_connect':
      body = (
        <>
          <h3>{`Almost done — join “${ssid}”`}</h3>
          <p>
            {`The sensor joined ${ssid}, but this phone is on a different network, so the last steps (securing it with your vehicle password${
              found?.outcome.role === 'Low Power Sensor' ? ', enabling its voltmeter, and turning on cloud alerts' : ''
            }) can't reach it yet.`}
          </p>
          <ol>
            <li>Open this phone's Wi-Fi settings.</li>
            <li>{`Join ${ssid} — the network you just sent to the sensor.`}</li>
            <li>Come back here and check the connection.</li>
          </ol>
          {line}
          <button
            type="button"
            className="btn-primary"
            disabled={busy}
            onClick={() =>
              void (async () => {
                if (!found?.localIp) return;
                setBusy(true);
                try {
                  await env.provision.rpcAt(found.localIp, '')('Shelly.GetDeviceInfo', {});
                  await finishOnLan(found.outcome.info, found.localIp, found);
                } catch {
                  setMessage(`Not reachable yet — join “${ssid}” in this phone's Wi-Fi settings${env.android ? ' (and turn off mobile data)' : ''}, then check again.`);
                } finally {
                  setBusy(false);
                }
              })()
            }
          >
            🔌 Check &amp; finish setup
          </button>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => found && toConfirm({ ...found, outcome: { ...found.outcome, unfinished: ['password', 'bluetooth'] } })}
          >
            Skip — finish later from the device's 🩺 Scan in Settings
          </button>
        </>
      );
      break;
    case 'hub_wiring':
      body = (
        <>
          <h3>Finishing setup through the hub</h3>
          <p>{`The sensor is on ${ssid}. The hub${hub?.name ? ` “${hub.name}”` : ''} is now reaching it on the vessel network to set its alert destinations, check them, and switch its Bluetooth off. Nothing to do on this phone.`}</p>
          {line}
          {busy ? (
            <button
              type="button"
              className="btn-secondary"
              onClick={() => {
                wiringCancelled.current = true;
                void env.hubCancel(wiringId.current).catch(() => {});
                if (found) toConfirm({ ...found, outcome: { ...found.outcome, unfinished: ['cloud alerts'] } });
              }}
            >
              Skip the hub — finish later from the device's 🩺 Scan in Settings
            </button>
          ) : (
            <>
              <button type="button" className="btn-primary" onClick={() => void sendOverBle()}>
                Try again
              </button>
              <button type="button" className="btn-secondary" onClick={() => found && toConfirm(found)}>
                Add it anyway — the hub keeps trying
              </button>
            </>
          )}
        </>
      );
      break;
    case 'confirm_type': {
      const detected = found?.outcome.role ?? null;
      const example = ROLE_CHOICES.find((c) => c.role === role)?.example ?? 'e.g. Shore Power';
      body = (
        <>
          <h3>{WIZARD_TEXTS.confirmTitle}</h3>
          <p>{`Detected hardware: ${found?.outcome.hardware ?? 'Shelly device'}`}</p>
          {found?.joinLine && <p className="note">{found.joinLine}</p>}
          <label className="form-label" htmlFor="shelly-role">
            {`Sensor type ${detected ? '(auto-detected — change if wrong)' : '(please confirm)'}`}
          </label>
          <select id="shelly-role" className="form-input" value={role} onChange={(e) => setRole(e.target.value as ShellyRole)}>
            <option value="" disabled>
              —
            </option>
            {ROLE_CHOICES.map((c) => (
              <option key={c.role} value={c.role}>
                {c.label}
              </option>
            ))}
          </select>
          {detected && <p className="note">{`✓ We identified this device as a ${detected}. Adjust above if that's not right.`}</p>}
          <label className="form-label" htmlFor="shelly-name">
            {WIZARD_TEXTS.nameLabel}
          </label>
          <input id="shelly-name" className="form-input" placeholder={example} value={name} onChange={(e) => setName(e.target.value)} />
          <p className="note">{WIZARD_TEXTS.nameHint}</p>
          <button type="button" className="btn-primary" disabled={busy || !role} onClick={addRecord}>
            {busy ? WIZARD_TEXTS.adding : WIZARD_TEXTS.add}
          </button>
        </>
      );
      break;
    }
    case 'completion': {
      const unfinished = found?.outcome.unfinished ?? [];
      body = (
        <>
          <p aria-hidden="true">{unfinished.length > 0 ? '⚠️' : '✅'}</p>
          <h3>{unfinished.length > 0 ? WIZARD_TEXTS.addedUnfinished : WIZARD_TEXTS.armed}</h3>
          {found?.hubText && <p className="note">{`✓ Hub confirmed: ${found.hubText}`}</p>}
          <p>
            {unfinished.length > 0 ? unfinishedText(unfinished) : WIZARD_TEXTS.success}
            {path === 'ap' &&
              ` Reconnect this ${env.deviceNoun} to your normal Boat/RV Wi-Fi. If the device still broadcasts its “shelly…” network after a minute, the Wi-Fi password was probably wrong.`}
          </p>
          <button type="button" className="btn-primary" onClick={onClose}>
            {WIZARD_TEXTS.done}
          </button>
        </>
      );
      break;
    }
  }

  return (
    <div className="glass-card" role="dialog" aria-label={WIZARD_TEXTS.title}>
      <h2>{WIZARD_TEXTS.title}</h2>
      {body}
      {step !== 'completion' && (
        <button type="button" className="btn-secondary" onClick={onClose} aria-label="Close">
          ✕
        </button>
      )}
    </div>
  );
}
