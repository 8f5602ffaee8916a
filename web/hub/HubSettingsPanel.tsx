// The hub's device panel: whether it answers, its name, heartbeat, local web app, the
// account's hub key, its software, and where its first-time set-up lives.

import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type FormEvent } from 'react';

import { updateDevice, type DeviceRecord } from '../core/store/VehicleManager';
import { getMyRole, hasCapability } from '../core/store/vehicleCapabilities';
import { readKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import type { Clock } from '../core/base/clock';
import { isHubServed } from '../core/cloud/cloudEnvironment';
import { documentVisible, onDocumentVisibilityChange, pollWhileVisible } from '../core/base/pollWhileVisible';
import { hubConfigure, hubSelfUpdate, probeHub, type HubConfigFields, type HubProbe } from './hubApi';
import { HEARTBEAT_CHOICES } from './hubConstants';
import { hubEnvironment } from './hubEnvironment';
import { messageOf } from '../core/base/guards';
import { rotateMyHubKey } from './hubKeyFetch';
import {
  CHANGE_HUB_SETTINGS_LIMITED,
  answeringLine,
  heartbeatHelp,
  hubOfflineMinutes,
  notAnsweringLines,
  rotatedText,
  runningLine,
  updateConfirmText,
  updateFailureText,
  updateLine,
  webAppHelp,
  type HubHeartbeatStatus,
} from './hubSettingsText';
import { useHubHeartbeat } from './useHubHeartbeat';
import { webAppHost, WEB_APP_URL } from '../core/signin/webAppUrl';

const PROBE_EVERY_MS = 15_000;
const REPROBE_AFTER_UPDATE_MS = 8000;
const MESSAGE_MS = 2500;

export interface HubPanelDeps {
  probeHub(): Promise<HubProbe>;
  hubConfigure(fields: HubConfigFields): Promise<Record<string, unknown>>;
  rotateMyHubKey(): Promise<{ pushed: boolean }>;
  hubSelfUpdate(): Promise<void>;
  renameRecord(id: string, name: string): void;
  mayChangeHubSettings(): boolean;
  hubServed(): boolean;
  clock: Clock;
  isVisible(): boolean;
}

export interface HubSettingsPanelProps {
  device: DeviceRecord;
  /** The cloud's heartbeat headline and its age, read by the router status work. */
  heartbeatStatus(heartbeat: Record<string, unknown> | null, now: number): HubHeartbeatStatus;
  /** The hub's support-access activity. */
  SupportAccessList: ComponentType<{ hubId: string }>;
  deps?: Partial<HubPanelDeps>;
}

type Message = { text: string; error: boolean } | null;

export function HubSettingsPanel({ device, heartbeatStatus, SupportAccessList, deps: given }: HubSettingsPanelProps) {
  const deps: HubPanelDeps = useMemo(
    () => ({
      probeHub: () => probeHub(),
      hubConfigure: (fields) => hubConfigure(fields),
      rotateMyHubKey: () => rotateMyHubKey(),
      hubSelfUpdate: () => hubSelfUpdate(),
      renameRecord: (id, name) => updateDevice(id, { name }),
      mayChangeHubSettings: () => hasCapability(getMyRole(), 'change_hub_settings'),
      hubServed: () => isHubServed(),
      clock: hubEnvironment().clock,
      isVisible: documentVisible,
      ...given,
    }),
    [given],
  );
  const [probe, setProbe] = useState<HubProbe | null>(null);
  const [name, setName] = useState(device.name ?? '');
  const [message, setMessage] = useState<Message>(null);
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<'rotate' | 'update' | null>(null);
  const busyRef = useRef(false);
  const alive = useRef(true);
  const messageTimer = useRef<unknown>(null);
  const heartbeatDoc = useHubHeartbeat(device.id);

  useEffect(
    () => () => {
      alive.current = false;
      if (messageTimer.current !== null) deps.clock.clearTimeout(messageTimer.current);
    },
    [deps],
  );

  const runProbe = useCallback(async () => {
    if (busyRef.current) return;
    const result = await deps.probeHub();
    if (alive.current) setProbe(result);
  }, [deps]);

  useEffect(() => {
    if (deps.isVisible()) void runProbe();
    return pollWhileVisible(() => runProbe(), PROBE_EVERY_MS, {
      clock: deps.clock,
      isVisible: deps.isVisible,
      onVisibilityChange: onDocumentVisibilityChange,
    });
  }, [deps, runProbe]);

  const show = (text: string, error = false) => {
    setMessage({ text, error });
    if (messageTimer.current !== null) deps.clock.clearTimeout(messageTimer.current);
    messageTimer.current = deps.clock.setTimeout(() => {
      messageTimer.current = null;
      if (alive.current) setMessage(null);
    }, MESSAGE_MS);
  };

  /** Runs one action at a time; the probe waits meanwhile. */
  const act = async (work: () => Promise<void>) => {
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } catch (e) {
      if (alive.current) show(messageOf(e), true);
    } finally {
      busyRef.current = false;
      if (alive.current) setBusy(false);
    }
  };

  const status = probe?.reachable ? probe.status : null;
  const answering = status !== null;
  const mayChange = deps.mayChangeHubSettings();
  const controlsOn = mayChange && !busy;

  const saveName = (e: FormEvent) => {
    e.preventDefault();
    if (!mayChange) return;
    const trimmed = name.trim();
    void act(async () => {
      if (answering) {
        // The record is what the page shows; a hub that missed the new name hears it next time.
        await deps.hubConfigure({ name: trimmed }).catch(() => undefined);
      }
      deps.renameRecord(device.id, trimmed);
      show('Name saved.');
    });
  };

  const setHeartbeat = (secs: number) =>
    act(async () => {
      await deps.hubConfigure({ heartbeatSecs: secs });
      show('Heartbeat interval saved.');
      await runProbeNow();
    });

  const setWebUi = (on: boolean) =>
    act(async () => {
      await deps.hubConfigure({ webUiEnabled: on });
      show(on ? 'Local web app turned on.' : 'Local web app turned off.');
      await runProbeNow();
    });

  const runProbeNow = async () => {
    const result = await deps.probeHub();
    if (alive.current) setProbe(result);
  };

  const rotate = () =>
    act(async () => {
      setConfirm(null);
      const { pushed } = await deps.rotateMyHubKey();
      show(rotatedText(pushed));
    });

  const update = () =>
    act(async () => {
      setConfirm(null);
      try {
        await deps.hubSelfUpdate();
      } catch (e) {
        show(updateFailureText(e), true);
        return;
      }
      show('Update started — the hub is installing it and will restart.');
      deps.clock.setTimeout(() => void runProbe(), REPROBE_AFTER_UPDATE_MS);
    });

  const heartbeat = heartbeatStatus(heartbeatDoc, deps.clock.now());
  const offlineMins = hubOfflineMinutes(readKey('sh_offline_hub_mins'));
  const heartbeatSecs = typeof status?.heartbeatSecs === 'number' ? status.heartbeatSecs : 60;
  const update_ = status?.updateAvailable;

  return (
    <div className="glass-card hub-settings">
      <h2>🖥️ Hub</h2>
      <p>The computer that carries this vessel’s local work — gateway telemetry, local control and cloud reporting — even when nobody has the app open.</p>

      <div className="hub-status" aria-live="polite">
        {status ? (
          <>
            <p>{answeringLine(status)}</p>
            {updateLine(status) && <p>{updateLine(status)}</p>}
          </>
        ) : (
          notAnsweringLines(probe, heartbeat).map((line) => <p key={line}>{line}</p>)
        )}
      </div>

      {!mayChange && <p className="note">{CHANGE_HUB_SETTINGS_LIMITED}</p>}
      {message && (
        <p role={message.error ? 'alert' : 'status'} className="note" style={message.error ? { color: 'var(--accent-red)' } : undefined}>
          {message.text}
        </p>
      )}

      <form onSubmit={saveName}>
        <label className="form-label" htmlFor="hub-name">
          Hub name (how it appears in Connectivity)
        </label>
        <input
          id="hub-name"
          className="form-input"
          value={name}
          disabled={!controlsOn}
          onChange={(e) => setName(e.target.value)}
        />
        <button type="submit" className="btn-secondary" disabled={!controlsOn}>
          Save
        </button>
      </form>

      <label className="form-label" htmlFor="hub-heartbeat">
        Heartbeat interval
      </label>
      <select
        id="hub-heartbeat"
        className="form-input"
        value={heartbeatSecs}
        disabled={!controlsOn || !answering}
        onChange={(e) => void setHeartbeat(Number(e.target.value))}
      >
        {HEARTBEAT_CHOICES.map((c) => (
          <option key={c.secs} value={c.secs}>
            {c.label}
          </option>
        ))}
      </select>
      <p className="note">{heartbeatHelp(offlineMins, answering)}</p>

      {status?.capabilities?.includes('web_ui_toggle') && (
        <div>
          <label>
            <input
              type="checkbox"
              checked={status.webUiEnabled !== false}
              disabled={!controlsOn}
              onChange={(e) => void setWebUi(e.target.checked)}
            />{' '}
            Local web app on this hub
          </label>
          <p className="note">{webAppHelp(status.httpPort)}</p>
        </div>
      )}

      <h3>Hub credential</h3>
      <p className="note">
        The hub holds its own cloud credential and never hands it out — not to this screen, and not to any app. Re-issuing or revoking it lives on the Hub Service page.
      </p>

      <h3>Your hub key</h3>
      <p className="note">
        This app uses a key of your own to manage the hub on the boat’s network. If you think it has been exposed, rotate it: the hub stops accepting the old key and this app switches to the new one.
      </p>
      {deps.hubServed() ? (
        <p className="note">{`Rotate your key from the online app at ${webAppHost(WEB_APP_URL)}.`}</p>
      ) : confirm === 'rotate' ? (
        <div>
          <p>Your current key stops working on the hub. Other members’ keys are not affected.</p>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void rotate()}>
            {busy ? 'Rotating…' : 'Rotate key'}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirm(null)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirm('rotate')}>
          Rotate my hub key
        </button>
      )}

      <h3>Software</h3>
      {confirm === 'update' ? (
        <div>
          <p>{updateConfirmText(update_)}</p>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void update()}>
            {busy ? 'Sending to the hub…' : 'Install and restart'}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirm(null)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="btn-secondary" disabled={!controlsOn || !answering} onClick={() => setConfirm('update')}>
          {update_ ? `Install v${update_}` : 'Install the newest version'}
        </button>
      )}
      {status && <p className="note">{runningLine(status)}</p>}

      <h3>Hub service on a computer</h3>
      <p className="note">
        First-time setup of the hub program on a Windows or Mac aboard — install it, start it, sign it in to this vessel. Not needed to update a hub that is already running.
      </p>
      <button type="button" className="btn-secondary" onClick={() => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'hub')}>
        Open the Hub Service page →
      </button>

      <SupportAccessList hubId={device.id} />
    </div>
  );
}
