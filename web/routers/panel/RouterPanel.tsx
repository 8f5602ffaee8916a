// The settings panel of one app-managed router (GL.iNet or Quaybright OS): the header with
// its live status, the password prompt, cloud reporting, and the sections in their frame,
// each reading and changing the router through its driver and the panel's session wrapper.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { hasCapability, getMyRole } from '../../core/store/vehicleCapabilities';
import { getActiveVehicleId, getDevices, saveDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { resolveWorkerBase } from '../../core/cloud/cloudClient';
import { resolveDevicePassword } from '../../core/store/vehicleSecretsClient';
import {
  buildHubLiteConfig,
  findHubLitePort,
  forgetHubLiteKey,
  getWebhookSecret,
  hubLiteInstallHint,
  mintDeviceToken,
  revokeDeviceToken,
} from '../../hub/index';
import { loadRouterCredential, saveRouterCredential } from '../credentials';
import { getRouterDriver } from '../drivers/index';
import type { GpsHealth, ModemStatus, RouterCredential, RouterSession, WanStatus } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import { captureSnapshot, syncSnapshotsOnOpen, type SnapshotInput } from '../snapshots';
import { gpsHealthText, modemHeadline, uplinkLabel } from '../status/routerStatus';
import { BackupSection } from './BackupSection';
import { CellularSection } from './CellularSection';
import { ConnectedDevicesSection } from './ConnectedDevicesSection';
import { InternetSourceSection } from './InternetSourceSection';
import { NetworkSection } from './NetworkSection';
import { Confirm, PanelContext, stringOf, type PanelTools } from './panelFrame';
import { PositionSection } from './PositionSection';
import { QbOsSection } from './QbOsSection';
import { RebootButtons } from './RebootButtons';
import { RemoteActionsSection } from './RemoteActionsSection';
import { isChangedIdentityRefusal, MAY_NOT_CHANGE, withRouterSession } from './routerSession';
import { SecuritySection } from './SecuritySection';
import { UpkeepSection } from './UpkeepSection';
import { WifiSection } from './WifiSection';
import { forgetRouterIdentity, NO_PASSWORD, putAgentKey } from './provisioning';
import { relayUrlOf, routeSensors } from './sensorRouting';

export interface RouterPanelProps {
  device: DeviceRecord;
  setDevices(devices: DeviceRecord[]): void;
}

interface Live {
  modem?: ModemStatus;
  wan?: WanStatus;
  gps?: GpsHealth;
}

export function RouterPanel({ device, setDevices }: RouterPanelProps) {
  const driver = getRouterDriver(device.netVendor);
  const env = routersEnvironment().common;
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [prompt, setPrompt] = useState(false);
  const [typed, setTyped] = useState('');
  const [live, setLive] = useState<Live>({});
  const [manual, setManual] = useState<string | null>(null);
  const [askRevoke, setAskRevoke] = useState(false);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  const may = hasCapability(getMyRole(), 'change_hub_settings');

  useEffect(() => {
    mounted.current = true;
    void syncSnapshotsOnOpen(getActiveVehicleId(), routersEnvironment().common.cloudOptions()).catch(() => {});
    return () => {
      mounted.current = false;
    };
  }, []);
  // The manual steps hold the device token: they go when the panel switches router.
  useEffect(() => setManual(null), [device.id]);

  const say = useCallback((ok: boolean, text: string) => {
    if (mounted.current) setMessage({ ok, text });
  }, []);

  const act = useCallback(
    async <T,>(work: (s: RouterSession, credential: RouterCredential) => Promise<T>): Promise<T | null> => {
      if (busyRef.current) return null;
      busyRef.current = true;
      setBusy(true);
      try {
        const outcome = await withRouterSession(device, (_d, s, c) => work(s, c));
        if (outcome.ok) return outcome.value;
        say(false, outcome.error);
        if (outcome.askPassword && mounted.current) setPrompt(true);
        return null;
      } finally {
        busyRef.current = false;
        if (mounted.current) setBusy(false);
      }
    },
    [device, say],
  );

  const overSsh = useCallback(
    async <T,>(work: (password: string) => Promise<T>): Promise<T | null> => {
      if (busyRef.current) return null;
      busyRef.current = true;
      setBusy(true);
      try {
        const credential = await loadRouterCredential(device.id, routersEnvironment().common.cloudOptions()).catch(() => ({}) as RouterCredential);
        if (!credential.password) {
          say(false, NO_PASSWORD);
          if (mounted.current) setPrompt(true);
          return null;
        }
        return await work(credential.password);
      } finally {
        busyRef.current = false;
        if (mounted.current) setBusy(false);
      }
    },
    [device.id, say],
  );

  const setAll = useCallback(
    (update: (devices: DeviceRecord[]) => DeviceRecord[]) => {
      const next = update(getDevices());
      saveDevices(next);
      setDevices(next);
    },
    [setDevices],
  );

  const patchRecord = useCallback(
    (fields: Record<string, unknown>) =>
      setAll((devices) =>
        devices.map((d) => {
          if (d.id !== device.id) return d;
          const merged: Record<string, unknown> = { ...d, ...fields };
          for (const [k, v] of Object.entries(fields)) if (v === undefined) delete merged[k];
          return merged as DeviceRecord;
        }),
      ),
    [device.id, setAll],
  );

  const capture = useCallback(
    (input: Omit<SnapshotInput, 'deviceId'>) => {
      const e = routersEnvironment().common;
      void captureSnapshot(
        getActiveVehicleId(),
        { deviceId: device.id, vendor: String(device.netVendor ?? ''), model: stringOf(device.netModel), firmware: stringOf(device.netFirmware), ...input },
        e.clock.now(),
        e.cloudOptions(),
      ).catch(() => false);
    },
    [device],
  );

  const tools: PanelTools | null = useMemo(
    () => (driver ? { device, driver, busy, may, act, overSsh, say, capture, patchRecord, setAll } : null),
    [device, driver, busy, may, act, overSsh, say, capture, patchRecord, setAll],
  );

  if (!driver || !tools) return <p className="form-hint">This router brand isn't supported yet.</p>;
  const caps = driver.capabilities;
  const host = stringOf(device.netHost);
  const qbOs = device.netVendor === 'quaybright';
  const enrolled = device.netAgentEnrolled === true;

  const refresh = async () => {
    const r = await act(async (s) => ({
      modem: driver.readModem ? await driver.readModem(s) : undefined,
      wan: driver.readWan ? await driver.readWan(s).catch(() => undefined) : undefined,
      gps:
        device.netProvidesGps === true && device.netGpsKind !== 'nmea' && driver.readGpsHealth
          ? await driver.readGpsHealth(s).catch(() => undefined)
          : undefined,
    }));
    if (!r) return;
    setLive(r);
    say(true, 'Status updated.');
  };

  const verify = async () => {
    const password = typed;
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      if (driver.meta.needsCreds !== false) {
        try {
          await driver.login(device, { username: 'root', password });
        } catch {
          say(false, 'That password was refused by the router.');
          return;
        }
      }
      await saveRouterCredential(device.id, { username: 'root', password }, env.cloudOptions()).catch(() => false);
      setPrompt(false);
      setTyped('');
      say(true, driver.meta.needsCreds !== false ? 'Password verified and saved.' : 'Password saved.');
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  // After a factory reset the router presents a new SSH identity and every command is
  // refused; the old one is forgotten only when the user says the router was reset.
  const forgetIdentity = async () => {
    const r = await forgetRouterIdentity(host);
    if (!r.ok) say(false, r.error);
    else if (r.forgotten) say(true, 'Forgot the router’s old identity — the next connection learns its new one. Try again now.');
    else say(true, 'This app no longer holds an identity for this router — try again now.');
  };

  // `manually`: the key is issued and the steps are shown, in the desktop app too, instead of
  // putting it on the router over SSH.
  const connectCloud = async (manually = false) => {
    if (!env.inDesktopShell() || manually) {
      const minted = await mintDeviceToken(device.id, env.hubContext());
      if (!minted.ok) {
        say(false, minted.error || 'Could not connect this router to the cloud.');
        return;
      }
      patchRecord({ netAgentEnrolled: true });
      setManual(agentConfig(minted.token));
      say(
        true,
        env.inDesktopShell()
          ? 'Key issued — the manual steps are below.'
          : 'Key issued. Putting it on the router needs the desktop app — the manual steps are below.',
      );
      return;
    }
    // Over SSH with the saved password, whether or not the router's agent answers (a router
    // whose agent stopped is the one that needs its key put back). The router counts as
    // enrolled only once the key is on it; a first key that did not get there is withdrawn.
    await overSsh(async (password) => {
      const minted = await mintDeviceToken(device.id, env.hubContext());
      if (!minted.ok) {
        say(false, minted.error || 'Could not connect this router to the cloud.');
        return;
      }
      say(true, 'Putting the new key on the router…');
      const r = await putAgentKey(host, password, agentConfig(minted.token));
      if (r.ok) {
        patchRecord({ netAgentEnrolled: true });
        say(true, r.output || 'Connected — the router now reports on its own.');
        return;
      }
      if (!enrolled) await revokeDeviceToken(device.id, env.hubContext()).catch(() => null);
      say(false, r.error);
    });
  };

  const agentConfig = (token: string) =>
    buildHubLiteConfig({
      vid: getActiveVehicleId(),
      deviceId: device.id,
      token,
      workerBase: env.hubContext().workerBase,
      gpsIntervalSec: numberOf(device.netGpsPollSec),
      modemIntervalSec: numberOf(device.netPollSec),
      relay: true,
    });

  const revoke = async () => {
    setAskRevoke(false);
    const r = await revokeDeviceToken(device.id, env.hubContext());
    if (!r.ok) {
      say(false, r.error || 'Revoke failed.');
      return;
    }
    forgetHubLiteKey(getActiveVehicleId(), device.id);
    patchRecord({ netAgentEnrolled: undefined });
    say(true, 'Revoked — this router can no longer report on its own.');
  };

  const route = async (direction: 'relay' | 'cloud') => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const vid = getActiveVehicleId();
      const ctx = env.hubContext();
      const relayUrl = relayUrlOf(host, await findHubLitePort(host));
      const password = (await resolveDevicePassword(vid).catch(() => null)) ?? '';
      const secret = direction === 'cloud' ? await getWebhookSecret({ vid }, ctx).catch(() => null) : null;
      const r = await routeSensors(getDevices(), { direction, relayUrl, cloudBase: resolveWorkerBase(ctx.workerBase), vid, password, secret });
      say(r.ok, r.text);
    } catch (e) {
      say(false, e instanceof Error && e.message ? e.message : 'Sensor routing failed.');
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const model = stringOf(device.netModel) || 'Router';
  const firmware = stringOf(device.netFirmware);
  const headline = live.modem ? modemHeadline(live.modem) : null;
  const carrier = live.modem?.carrier ? `${live.modem.carrier}${live.modem.mode ? ` · ${live.modem.mode}` : ''}` : null;

  return (
    <PanelContext.Provider value={tools}>
      <div className="router-panel">
        <div className="router-card-head">
          <strong>📶 {model}</strong>
          {firmware && <span className="form-hint">firmware {firmware}</span>}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void refresh()}>
            {busy ? '…' : '🔄 Refresh status'}
          </button>
        </div>
        {headline && (
          <p className="router-headline">
            {`${headline.icon} ${headline.title}`}
            {live.wan ? ` · Internet: ${uplinkLabel(live.wan.wan)}${live.wan.up ? '' : ' (down)'}` : ''}
          </p>
        )}
        {live.gps && <p className="router-facts">{`${gpsHealthText(live.gps).title} — ${gpsHealthText(live.gps).detail}`}</p>}
        {!may && <p className="router-warning">{MAY_NOT_CHANGE}</p>}
        {message && <p className={message.ok ? 'router-ok' : 'router-error'}>{message.text}</p>}
        {message && !message.ok && isChangedIdentityRefusal(message.text) && env.inDesktopShell() && (
          <Confirm
            label="The router was reset — forget its old identity…"
            question="⚠️ The router answered with a different SSH identity from the one this app remembered. That is expected after a factory reset or with a replacement router. If neither happened, another machine on this network may be answering in its place, and forgetting would hand it the router’s password on the next connection. Forget the old identity only if the router was reset or replaced."
            yes="Yes, forget it"
            disabled={busy || !may}
            onYes={() => void forgetIdentity()}
          />
        )}
        {prompt ? (
          <div className="router-confirm">
            <p>🔑 The router refused the saved password — it may have been changed. Enter the current admin password:</p>
            <input aria-label="Router admin password" type="password" value={typed} onChange={(e) => setTyped(e.target.value)} />
            <button type="button" className="btn-primary" disabled={busy || typed === ''} onClick={() => void verify()}>
              Verify & save
            </button>
          </div>
        ) : (
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setPrompt(true)}>
            🔑 Update router password
          </button>
        )}

        {(qbOs || enrolled) && (
          <div className="router-section-body">
            <p>
              ☁️ Cloud reporting{enrolled ? ' · connected' : ''}
            </p>
            <p className="form-hint">
              Lets this router send position and signal to the cloud on its own — so the vessel keeps reporting when nobody has the app
              open aboard. {env.inDesktopShell() ? 'The app sets this up on the router for you.' : 'Setting it up on the router needs the desktop app.'}
            </p>
            {qbOs && (
              <button type="button" className="btn-secondary" disabled={busy || !may} onClick={() => void connectCloud()}>
                {enrolled ? 'Re-issue key' : 'Connect to cloud'}
              </button>
            )}
            {qbOs && env.inDesktopShell() && (
              <button type="button" className="btn-secondary" disabled={busy || !may} onClick={() => void connectCloud(true)}>
                Set it up manually instead
              </button>
            )}
            {enrolled &&
              (askRevoke ? (
                <div className="router-confirm">
                  <p>⚠️ Revoking stops this router reporting on its own — the vessel only updates while someone has the app open aboard.</p>
                  <button type="button" className="btn-primary" disabled={busy} onClick={() => void revoke()}>
                    Yes, revoke
                  </button>
                  <button type="button" className="btn-secondary" onClick={() => setAskRevoke(false)}>
                    Cancel
                  </button>
                </div>
              ) : (
                <button type="button" className="btn-secondary" disabled={busy || !may} onClick={() => setAskRevoke(true)}>
                  Revoke
                </button>
              ))}
            {enrolled && env.inDesktopShell() && (
              <div className="router-form">
                <p>📡 Route sensors through this router</p>
                <p className="form-hint">
                  Your sensors report to the cloud one connection at a time. Routed through this router, they hand off locally and it sends
                  one combined update — far less cellular data, and the only way sensors keep reporting under the Security “traffic” lock.
                </p>
                <Confirm
                  label="Route through the router"
                  question="This reconfigures every sensor on this network to report to the router instead of the cloud. Do it while aboard, on the vessel’s network — a sensor that is asleep or off-network keeps its current setting and can be routed later."
                  yes="Route sensors"
                  disabled={busy || !may}
                  onYes={() => void route('relay')}
                />
                <Confirm
                  label="Send sensors back to the cloud"
                  question="This restores every sensor to reporting to the cloud directly. Do it before removing the router, or the sensors would have nowhere to hand off to."
                  yes="Restore to cloud"
                  disabled={busy || !may}
                  onYes={() => void route('cloud')}
                />
              </div>
            )}
            {manual !== null && (
              <div className="router-confirm">
                <p>⚠️ Manual setup — shown once. Copy it now; re-issuing later replaces this key.</p>
                <textarea readOnly aria-label="Router agent configuration" value={manual} rows={8} />
                <p>Save that as /etc/mgtl-hub-lite.conf on the router, then:</p>
                <pre className="router-code">{hubLiteInstallHint(host)}</pre>
              </div>
            )}
          </div>
        )}

        {caps.uplinkWifi && typeof driver.readUplink === 'function' && <InternetSourceSection />}
        {caps.clientList && typeof driver.readClients === 'function' && <ConnectedDevicesSection />}
        {(caps.apnRead || caps.modemStatus || caps.dataUsage) && <CellularSection carrierSummary={carrier} />}
        {enrolled && <RemoteActionsSection />}
        <BackupSection />
        {/* A Quaybright OS router has no modem GPS of its own to read, but its agent takes a USB receiver. */}
        {(caps.gps || qbOs) && <PositionSection />}
        {caps.lanConfigRead && typeof driver.readLan === 'function' && <NetworkSection />}
        {caps.wifiRead && typeof driver.readWifi === 'function' && <WifiSection />}
        {caps.lockdown && <SecuritySection />}
        {((caps.adminPassword || caps.firmwareUpdate) && may) || caps.ping ? <UpkeepSection /> : null}
        {caps.qbOsFlash && <QbOsSection />}
        <RebootButtons />
      </div>
    </PanelContext.Provider>
  );
}

function numberOf(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}
