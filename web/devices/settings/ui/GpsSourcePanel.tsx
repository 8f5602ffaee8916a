// The GPS source sections of a device panel: what the source is, a one-fix test, which
// source is the vessel's primary, its address and update schedule, and handing a router's
// or NMEA feed's reading to the vessel's hub.

import { useState } from 'react';

import { messageOf } from '../../../core/base/guards';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { withPrimaryGps } from '../deviceConfigModel';
import type { GpsTools } from './devicePanels';
import { DraftBar, type DeviceDraft } from './useDeviceDraft';
import { devicesEnvironment } from '../../devicesEnvironment';

export const GPS_PANEL_TEXTS = Object.freeze({
  test: '🧪 Test GPS',
  testing: 'Testing…',
  testFailed: 'Test failed.',
  openSettings: '🔓 Open Location Settings',
  primary: 'Primary',
  makePrimary: 'Make primary',
  convert: 'Convert to a managed router',
  convertText:
    'Let the vessel’s hub manage this Cradlepoint as a router — signal, data use, APN and reboots — and keep reading its GPS from there.',
  address: 'Address',
  addressPlaceholder: 'e.g. 192.168.1.1',
  port: 'Port',
  portPlaceholder: 'auto',
  updateMode: 'Update mode',
  poll: 'On a schedule (battery-friendly)',
  listen: 'Live — continuous feed',
  liveNote:
    'Movement shows up within seconds; saves and cloud updates are throttled automatically while stationary. Live NMEA needs the desktop app.',
  updateEvery: 'Update every',
  stationary: 'Cloud update while stationary',
  nextUpdate: 'Changes take effect on the next update.',
  signInHere:
    'The router sign-in is stored only on the device that added this source. To poll from a different phone or desktop, remove and re-add the source there.',
  phone: 'A phone is no longer a GPS source of this vessel: its own position is not read into the vessel’s. You can remove this entry.',
  letHub: 'Let your hub read this instead.',
  letHubText:
    'The hub is always aboard; hand it the router sign-in and the position keeps updating with no phone around. The sign-in is then stored on the hub only and removed from this device.',
  polled: 'Polled by your hub.',
  polledText: 'The router sign-in lives on the hub, not on this device, so the position keeps updating with no phone aboard.',
  username: 'Router username',
  password: 'Router password',
  handTo: '📤 Hand to hub',
  sendTo: '📤 Send to hub',
  sending: 'Sending…',
  accepted: 'Hub accepted the sign-in.',
  unreachable: 'The hub could not be reached.',
});

const T = GPS_PANEL_TEXTS;

export const GPS_INTERVALS: readonly { secs: number; label: string }[] = Object.freeze([
  { secs: 30, label: '30 s' },
  { secs: 60, label: '1 min' },
  { secs: 120, label: '2 min' },
  { secs: 300, label: '5 min' },
  { secs: 900, label: '15 min' },
]);

const ROUTER_KINDS = ['peplink', 'cradlepoint', 'starlink', 'glinet'];

const kindOf = (d: DeviceRecord): string => (typeof d.gpsSource === 'string' ? d.gpsSource : '');
const isRouterGps = (d: DeviceRecord): boolean => typeof d.gpsRouterId === 'string' && d.gpsRouterId.trim() !== '';
/** A Cradlepoint position source added on its own, not through a managed router. */
const isStandaloneCradlepoint = (d: DeviceRecord): boolean => kindOf(d) === 'cradlepoint' && !isRouterGps(d);

export interface GpsSourcePanelProps {
  device: DeviceRecord;
  devices: readonly DeviceRecord[];
  draft: DeviceDraft;
  setDevices(update: (devices: DeviceRecord[]) => DeviceRecord[]): void;
  /** The one-fix test and the sign-in this device keeps for the source. */
  gps: GpsTools;
  onConvertToRouter?(device: DeviceRecord): void;
}

export function GpsSourcePanel({ device, devices, draft, setDevices, gps, onConvertToRouter }: GpsSourcePanelProps) {
  const kind = kindOf(device);
  const routerGps = isRouterGps(device);
  const viaHub = device.gpsViaHub === true;
  const sources = devices.filter((d) => d.type === 'gps_source');
  const router = routerGps ? devices.find((d) => d.id === device.gpsRouterId) : undefined;
  const live = draft.value('gpsMode') === 'listen';
  const pollSec = Number(draft.value('gpsPollSec')) || 120;

  return (
    <div className="device-section">
      <p className="note">
        Source: {kind}
        {routerGps && ' · via the hub'}
      </p>
      {!viaHub && !routerGps && <GpsTest device={device} readFix={gps.readGpsFix} />}
      {sources.length > 1 && (
        <div className="device-inline">
          <span className="note">
            This vessel has {sources.length} GPS sources. The primary is the one the position, anchor watch and event log lead with.
          </span>
          {device.gpsPrimary === true ? (
            <span className="status-chip">{T.primary}</span>
          ) : (
            <button type="button" className="tile-btn" onClick={() => setDevices((list) => withPrimaryGps(list, device.id))}>
              {T.makePrimary}
            </button>
          )}
        </div>
      )}
      {routerGps && (
        <p className="note">
          This is the GPS of {router?.name || 'a managed router'}, read and reported by the vessel&apos;s hub. Its address, sign-in and on/off are in
          that router&apos;s settings — switching the router&apos;s GPS off removes this entry.
        </p>
      )}
      {isStandaloneCradlepoint(device) && onConvertToRouter && (
        <div>
          <button type="button" className="btn-secondary" onClick={() => onConvertToRouter(device)}>
            {T.convert}
          </button>
          <p className="form-hint">{T.convertText}</p>
        </div>
      )}
      {kind === 'phone' && <p className="note">{T.phone}</p>}
      {kind !== 'phone' && !routerGps && (
        <div className="device-inline">
          <label className="form-label">
            {T.address}
            <input
              className="form-input"
              placeholder={T.addressPlaceholder}
              value={String(draft.value('gpsHost') ?? '')}
              onChange={(e) => draft.set('gpsHost', e.target.value.trim())}
            />
          </label>
          <label className="form-label">
            {T.port}
            <input
              className="form-input"
              placeholder={T.portPlaceholder}
              inputMode="numeric"
              value={draft.value('gpsPort') === undefined ? '' : String(draft.value('gpsPort'))}
              onChange={(e) => {
                const n = Number(e.target.value.trim());
                draft.set('gpsPort', e.target.value.trim() === '' || !Number.isInteger(n) ? undefined : n);
              }}
            />
          </label>
        </div>
      )}
      {(kind === 'phone' || kind === 'nmea') && (
        <label className="form-label">
          {T.updateMode}
          <select className="form-input" value={live ? 'listen' : 'poll'} onChange={(e) => draft.set('gpsMode', e.target.value)}>
            <option value="poll">{T.poll}</option>
            <option value="listen">{T.listen}</option>
          </select>
          <span className="form-hint">{T.liveNote}</span>
        </label>
      )}
      {!routerGps && (
        <label className="form-label">
          {live ? T.stationary : T.updateEvery}
          <select className="form-input" value={pollSec} onChange={(e) => draft.set('gpsPollSec', Number(e.target.value))}>
            {GPS_INTERVALS.map((i) => (
              <option key={i.secs} value={i.secs}>
                {i.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {!routerGps && <DraftBar draft={draft} note={T.nextUpdate} />}
      {ROUTER_KINDS.includes(kind) && !viaHub && !routerGps && <p className="form-hint">{T.signInHere}</p>}
      {kind !== 'phone' && !routerGps && <HubGpsHandOff device={device} draft={draft} forgetGpsCredential={gps.forgetGpsCredential} />}
    </div>
  );
}

function GpsTest({ device, readFix }: { device: DeviceRecord; readFix: GpsTools['readGpsFix'] }) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState('');
  const [denied, setDenied] = useState(false);
  async function test(read: GpsTools['readGpsFix']): Promise<void> {
    setBusy(true);
    setDenied(false);
    try {
      const fix = await read(device);
      const acc = fix.acc === null ? '' : ` (±${Math.round(fix.acc)} m)`;
      setLine(`✓ Fix: ${fix.lat.toFixed(5)}, ${fix.lon.toFixed(5)}${acc}`);
    } catch (e) {
      const message = messageOf(e);
      setLine(`⚠️ ${message || T.testFailed}`);
      setDenied(/permission/i.test(message) && /denied/i.test(message));
    } finally {
      setBusy(false);
    }
  }
  const env = devicesEnvironment().settings;
  return (
    <div>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void test(readFix)}>
        {busy ? T.testing : T.test}
      </button>
      {line && <p className="note">{line}</p>}
      {denied && env.inDesktopShell() && (
        <button type="button" className="tile-btn" onClick={() => void env.openLocationSettings().catch(() => {})}>
          {T.openSettings}
        </button>
      )}
    </div>
  );
}

export interface HubGpsHandOffProps {
  device: DeviceRecord;
  draft: DeviceDraft;
  /** Forgets the router sign-in this device kept once the hub holds it. */
  forgetGpsCredential(deviceId: string): void;
}

export function HubGpsHandOff({ device, draft, forgetGpsCredential }: HubGpsHandOffProps) {
  const kind = kindOf(device);
  const routerKind = kind !== 'nmea';
  const handed = device.gpsViaHub === true;
  const [username, setUsername] = useState('admin');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState('');

  async function send(): Promise<void> {
    const env = devicesEnvironment().settings;
    setBusy(true);
    setLine('');
    const host = String(draft.value('gpsHost') ?? '').trim();
    const port = draft.value('gpsPort');
    try {
      const answer = await env.hubGpsConfigure({
        kind,
        host,
        port: typeof port === 'number' ? port : undefined,
        ...(routerKind ? { username: username.trim(), password } : { protocol: device.gpsProtocol === 'udp' ? 'udp' : 'tcp' }),
        devId: device.id,
        enabled: device.enabled !== false,
      });
      if (!handed) {
        env.updateDevice(device.id, { gpsViaHub: true });
        forgetGpsCredential(device.id);
      }
      setPassword('');
      const polled = typeof answer.host === 'string' && answer.host !== '' ? answer.host : '';
      setLine(
        polled
          ? `Hub is polling ${polled}:${String(answer.port ?? '')} as ${typeof answer.username === 'string' && answer.username ? answer.username : '(no user)'}${answer.hasPassword === true ? '' : ' — no password stored'}.`
          : T.accepted,
      );
    } catch (e) {
      setLine(messageOf(e) || T.unreachable);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="device-section hub-gps-handoff">
      <strong>🛰️ {handed ? T.polled : T.letHub}</strong>
      <p className="note">{handed ? T.polledText : T.letHubText}</p>
      {routerKind && (
        <div className="device-inline">
          <label className="form-label">
            {T.username}
            <input className="form-input" value={username} onChange={(e) => setUsername(e.target.value)} />
          </label>
          <label className="form-label">
            {T.password}
            <input className="form-input" type="password" autoComplete="off" value={password} onChange={(e) => setPassword(e.target.value)} />
          </label>
        </div>
      )}
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void send()}>
        {busy ? T.sending : handed ? T.sendTo : T.handTo}
      </button>
      {line && <p className="note">{line}</p>}
    </div>
  );
}
