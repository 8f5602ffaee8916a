// The router OS installation card in a managed router's panel: checks whether the router
// can take Quaybright OS (its board, through the probe over SSH) and fetches the signed
// release manifest for it, asks what the router's Wi-Fi uplink is, then runs the checks
// only or installs through the native command (which checks everything again), and waits
// for the router to come back running the new system.

import { useEffect, useRef, useState } from 'react';

import { resolveWorkerBase } from '../../core/cloud/cloudClient';
import { getActiveVehicleId, updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { buildHubLiteConfig, mintDeviceToken } from '../../hub/index';
import { loadRouterCredential } from '../credentials';
import type { RouterOsVerdict } from '../osDetect';
import { dryRunSummaryText, flashRouterOs, probeForOs, uplinkRoleToSend, waitForRouterOs } from '../osInstall/install';
import { fetchOsManifest, ROUTER_OS_BOARDS, type OsProbe, type OsReleaseManifest } from '../osInstall/manifest';
import { osReaderSha256 } from '../osInstall/readerDigest';
import { routersEnvironment } from '../routersEnvironment';

export interface OsInstallCardProps {
  device: DeviceRecord;
  /** The member may change hub and router settings. */
  maySetRouter: boolean;
  /** Receives the new system's detection result once the router answers as Quaybright OS. */
  onFlashed: (result: RouterOsVerdict) => void;
}

type CardState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'ready'; probe: OsProbe; manifest: OsReleaseManifest }
  | { kind: 'working'; text: string }
  | { kind: 'done'; ok: boolean; text: string };

type Role = 'lan' | 'wan';

export const OS_INSTALL_TEXTS = Object.freeze({
  idle: 'Replace this router’s firmware with Quaybright OS, managed entirely from this app. Its address, Wi-Fi, internet connection, fixed addresses and admin password carry across.',
  notAllowed: 'Changing hub or router settings is limited to the owner and co-owners.',
  needsDesktop: 'Installing Quaybright OS needs the desktop app, on the vessel’s network.',
  noAddress: 'This router has no saved address.',
  noPassword: 'The router’s admin password is needed — update it above first.',
  noPasswordNow: 'The router’s admin password is needed.',
  alreadyQbOs: 'This router already runs Quaybright OS.',
  confirm:
    '🛑 This replaces the router’s firmware. It reboots, and the whole vessel network is down for several minutes — it must not lose power during it. The maker’s own web page goes away; this app manages the router from then on. Do this aboard, not from away.',
  checkingWork: 'Downloading and checking everything on the router — nothing will be flashed…',
  installWork: 'Downloading, checking and handing over — keep the router powered…',
  noCloud: 'Could not connect this router to the cloud.',
  notAnswered:
    'The router has not answered as Quaybright OS yet. Leave it powered; when it answers on its usual address, reopen the app and this router moves over by itself.',
});

const noBuild = (board: string) => `There is no Quaybright OS build for this router (${board}) yet.`;
const installing = (version: string) =>
  `Installing Quaybright OS ${version}. The router reboots and the vessel network is down for several minutes — keep it powered. This page switches over when it answers.`;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const secondsOf = (v: unknown): number | string | null => (typeof v === 'number' || typeof v === 'string' ? v : null);

export function OsInstallCard({ device, maySetRouter, onFlashed }: OsInstallCardProps) {
  const [state, setState] = useState<CardState>({ kind: 'idle' });
  const [role, setRole] = useState<Role | null>(null);
  const [confirming, setConfirming] = useState(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const show = (next: CardState) => {
    if (mounted.current) setState(next);
  };
  const fail = (sentence: string) => show({ kind: 'done', ok: false, text: sentence });

  const busy = state.kind === 'checking' || state.kind === 'working';
  const host = text(device.netHost).trim();

  async function check() {
    setConfirming(false);
    setRole(null);
    const env = routersEnvironment().common;
    if (!maySetRouter) return fail(OS_INSTALL_TEXTS.notAllowed);
    if (!env.inDesktopShell()) return fail(OS_INSTALL_TEXTS.needsDesktop);
    if (!host) return fail(OS_INSTALL_TEXTS.noAddress);
    const credential = await loadRouterCredential(device.id, env.cloudOptions());
    if (!credential.password) return fail(OS_INSTALL_TEXTS.noPassword);

    show({ kind: 'checking' });
    const probed = await probeForOs(host, credential.password);
    if (!probed.ok) return fail(probed.error);
    const { probe } = probed;
    if (probe.alreadyQbOs) return fail(OS_INSTALL_TEXTS.alreadyQbOs);
    const row = ROUTER_OS_BOARDS.find((r) => r.board === probe.board);
    if (!row) return fail(noBuild(probe.board));
    const fetched = await fetchOsManifest(row, probe.board);
    if (!fetched.ok) return fail(fetched.error);
    show({ kind: 'ready', probe, manifest: fetched.manifest });
  }

  async function install(dryRun: boolean) {
    if (state.kind !== 'ready') return;
    const { probe, manifest } = state;
    setConfirming(false);
    const env = routersEnvironment().common;
    const credential = await loadRouterCredential(device.id, env.cloudOptions());
    if (!credential.password) return fail(OS_INSTALL_TEXTS.noPasswordNow);
    show({ kind: 'working', text: dryRun ? OS_INSTALL_TEXTS.checkingWork : OS_INSTALL_TEXTS.installWork });

    let hubLiteConfig = '';
    if (!dryRun) {
      const minted = await mintDeviceToken(device.id, env.hubContext());
      if (!minted.ok) return fail(minted.error || OS_INSTALL_TEXTS.noCloud);
      try {
        hubLiteConfig = buildHubLiteConfig({
          vid: getActiveVehicleId(),
          deviceId: device.id,
          token: minted.token,
          workerBase: resolveWorkerBase(),
          gpsIntervalSec: secondsOf(device.netGpsPollSec),
          modemIntervalSec: secondsOf(device.netPollSec),
          relay: true,
        });
      } catch (e) {
        return fail(e instanceof Error && e.message ? e.message : OS_INSTALL_TEXTS.noCloud);
      }
    }

    const flashed = await flashRouterOs({
      host,
      password: credential.password,
      board: probe.board,
      manifest,
      uplinkRole: uplinkRoleToSend(probe, role),
      dryRun,
      hubLiteConfig,
      readerSha256: osReaderSha256(),
    });
    if (!flashed.ok) return fail(flashed.error);
    if (dryRun) return show({ kind: 'done', ok: true, text: dryRunSummaryText(flashed.summary) });

    // The installation has started: the router's record says so before it reboots.
    updateDevice(device.id, { netAgentEnrolled: true });
    show({ kind: 'working', text: installing(manifest.version) });
    const verdict = await waitForRouterOs(device);
    if (!mounted.current) return;
    if (verdict) onFlashed(verdict);
    else fail(OS_INSTALL_TEXTS.notAnswered);
  }

  return (
    <div className="os-install-card">
      <div className="os-install-row">
        {/* A check that failed says why under this line; the offer itself still stands. */}
        {(state.kind === 'idle' || state.kind === 'checking' || (state.kind === 'done' && !state.ok)) && (
          <p className="os-install-line">{OS_INSTALL_TEXTS.idle}</p>
        )}
        <button type="button" className="btn-secondary" onClick={() => void check()} disabled={busy || !maySetRouter}>
          {state.kind === 'checking' ? 'Checking…' : 'Check'}
        </button>
      </div>

      {state.kind === 'ready' && (
        <div className="os-install-ready">
          <p className="os-install-line">Quaybright OS {state.manifest.version} is available for this router.</p>
          {state.probe.wifiUplink && (
            <fieldset className="os-install-uplink">
              <legend>
                This router gets its internet over Wi-Fi from “{state.probe.wifiUplink.ssid}”. What is that network?
              </legend>
              <label>
                <input type="radio" name="qb-uplink-role" value="lan" checked={role === 'lan'} onChange={() => setRole('lan')} />
                The boat’s own network (for example a Starlink router)
              </label>
              <label>
                <input type="radio" name="qb-uplink-role" value="wan" checked={role !== 'lan'} onChange={() => setRole('wan')} />
                An internet source, such as marina Wi-Fi
              </label>
            </fieldset>
          )}
          <button type="button" className="btn-primary" onClick={() => setConfirming(true)} disabled={confirming}>
            Install Quaybright OS {state.manifest.version}…
          </button>
          {confirming && (
            <div className="os-install-confirm" role="alertdialog">
              <p className="os-install-line">{OS_INSTALL_TEXTS.confirm}</p>
              <div className="os-install-row">
                <button type="button" className="btn-primary" onClick={() => void install(false)}>
                  Yes, install it
                </button>
                <button type="button" className="btn-secondary" onClick={() => void install(true)}>
                  Run the checks only
                </button>
                <button type="button" className="btn-secondary" onClick={() => setConfirming(false)}>
                  Cancel
                </button>
              </div>
            </div>
          )}
        </div>
      )}

      {state.kind === 'working' && <p className="os-install-line">⏳ {state.text}</p>}
      {state.kind === 'done' && (
        <p className={`os-install-line ${state.ok ? 'os-install-ok' : 'os-install-fail'}`}>
          {state.ok ? '✅' : '⚠️'} {state.text}
        </p>
      )}
    </div>
  );
}
