// The "Updates" tab of Settings: the running version against the latest release, the desktop
// self-updater's actions, the support page link and the diagnostic bundle.

import { useEffect, useState } from 'react';

import {
  APP_STORE_TEXT,
  DOWNLOAD_PAGE_URL,
  fetchLatestVersion,
  getAppVersion,
  getBuildSha,
  updatePlatform,
  useAppUpdater,
  type AppUpdaterState,
  type UpdaterShell,
} from '../../core/updates';
import { buildDiagnosticBundle, getDesktopArch, shareOrCopy, type ShareOutcome } from '../support/diagnosticBundle';
import { supportPageUrl } from '../support/supportLinks';

export interface SoftwareUpdatesPanelProps {
  appVersion: string;
  latestVersion: string | null;
  updater: AppUpdaterState & { installUpdate(): void };
  uid: string | null;
  buildSha?: string | null;
  /** Tests fix the platform; otherwise the running one. */
  iosApp?: boolean;
}

export const SHARE_OUTCOME_TEXT: Record<ShareOutcome, string> = {
  shared: 'Shared.',
  copied: 'Copied — paste it into your support ticket.',
  failed: 'Could not reach the clipboard. Select the text below and copy it.',
};

/** The panel's line for a failed check: the updater's own sentence, said once. */
export function checkFailedText(error: string | null): string {
  const why = (error ?? '').trim();
  return !why || why === 'Update check failed' ? 'Update check failed.' : `Update check failed: ${why}`;
}

/** Any difference counts: a release older than the running build is still the one offered. */
export function hasNewerRelease(appVersion: string, latest: string | null): boolean {
  return latest !== null && latest !== '' && latest !== appVersion;
}

const ACTION_STATES = new Set(['available', 'downloading', 'ready', 'install-error']);

export function SoftwareUpdatesPanel({ appVersion, latestVersion, updater, uid, buildSha, iosApp }: SoftwareUpdatesPanelProps) {
  const [arch] = useState(() => getDesktopArch());
  const [outcome, setOutcome] = useState<ShareOutcome | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const newer = hasNewerRelease(appVersion, latestVersion);
  const build = buildSha ? ` · build ${buildSha}` : '';
  const ios = iosApp ?? updatePlatform() === 'ios';
  const shareFailed = outcome === 'failed';
  const bundle = () => buildDiagnosticBundle({ uid, arch, now: Date.now() });

  return (
    <div className="glass-card software-updates">
      <h3>Software Updates</h3>
      {newer ? (
        <div className="update-available">
          <strong>🎉 New Update Available!</strong>
          <p>
            Version <strong>{latestVersion}</strong> is ready to download.
          </p>
          <p className="note">
            You are currently running v{appVersion}
            {build}
          </p>
        </div>
      ) : (
        <div>
          <p>
            Current Version: Quaybright v{appVersion}
            {build}
          </p>
          {latestVersion === appVersion && <p className="note">You are up to date!</p>}
        </div>
      )}

      {ACTION_STATES.has(updater.status) ? (
        <div className="update-actions">
          {updater.status === 'available' && (
            <button type="button" className="btn-primary" onClick={updater.installUpdate}>
              ⬇️ Download &amp; Install v{updater.version}
            </button>
          )}
          {updater.status === 'downloading' && <p>{updater.progressText}</p>}
          {updater.status === 'ready' && <p className="update-ready-text">{updater.progressText}</p>}
          {updater.status === 'install-error' && <p className="update-error">Update install failed: {updater.error}</p>}
        </div>
      ) : ios ? (
        <p>{APP_STORE_TEXT}</p>
      ) : (
        <a
          className={newer ? 'btn-primary update-download-accent' : 'btn-secondary'}
          href={DOWNLOAD_PAGE_URL}
          target="_blank"
          rel="noreferrer noopener"
        >
          {newer ? '⬇️ Download Update' : '🔄 Get the latest build'}
        </a>
      )}

      {updater.status === 'error' && (
        <p className="update-error" role="alert">
          {checkFailedText(updater.error)}
        </p>
      )}

      <div className="update-support">
        <a className="btn-secondary" href={supportPageUrl({ appVersion, arch })} target="_blank" rel="noreferrer noopener">
          💬 Report a problem
        </a>
        <p className="note">Opens the account portal. Your app version is included automatically.</p>
        <button type="button" className="btn-secondary" onClick={() => void shareOrCopy(bundle()).then(setOutcome)}>
          📋 Copy diagnostics
        </button>
        {outcome && <p className={shareFailed ? 'update-error' : 'note'}>{SHARE_OUTCOME_TEXT[outcome]}</p>}
        <p className="note">The bundle holds the build, your devices and their recent events — no passwords or location.</p>
        <button type="button" className="btn-secondary" onClick={() => setShown(bundle())}>
          See what&apos;s included
        </button>
        {shown !== null && (
          <textarea className="update-bundle" readOnly aria-label="Diagnostic bundle contents" value={shown} onFocus={(e) => e.currentTarget.select()} />
        )}
      </div>
    </div>
  );
}

/** The latest released version, fetched once per mount (null until known). */
export function useLatestVersion(fetchLatest: () => Promise<string | null> = () => fetchLatestVersion()): string | null {
  const [latest, setLatest] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void fetchLatest().then((v) => live && setLatest(v));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return latest;
}

export interface SettingsUpdatesState {
  appVersion: string;
  latestVersion: string | null;
  /** The tab's red dot: a latest release is known and differs from this version. */
  hasUpdate: boolean;
  updater: ReturnType<typeof useAppUpdater>;
}

/**
 * What the Settings screen holds for its "updates" tab while it is open: the latest version
 * (fetched once when the screen opens) and the desktop updater, asked to check once then.
 */
export function useSettingsUpdates(deps: { fetchLatest?: () => Promise<string | null>; shell?: UpdaterShell } = {}): SettingsUpdatesState {
  const latestVersion = useLatestVersion(deps.fetchLatest);
  const updater = useAppUpdater(deps.shell);
  const { checkForUpdate } = updater;
  useEffect(() => {
    void checkForUpdate();
  }, [checkForUpdate]);
  const appVersion = getAppVersion();
  return { appVersion, latestVersion, hasUpdate: hasNewerRelease(appVersion, latestVersion), updater };
}

export function SettingsUpdatesPanel({ uid, updates }: { uid: string | null; updates: SettingsUpdatesState }) {
  return (
    <SoftwareUpdatesPanel
      appVersion={updates.appVersion}
      latestVersion={updates.latestVersion}
      updater={updates.updater}
      uid={uid}
      buildSha={getBuildSha()}
    />
  );
}
