// The full-screen stop shown over everything while the running version is below the
// manifest's minimum. It cannot be dismissed; its one way out depends on the platform.

import { openExternalUrl } from '../../shell';
import { DOWNLOAD_PAGE_URL } from './releaseManifest';
import { APP_STORE_TEXT, PLAY_STORE_URL, updatePlatform, type UpdatePlatform } from './platform';

export const DEFAULT_CRITICAL_NOTE =
  "This version of Quaybright has an issue serious enough that continuing on it isn't safe. Please update before carrying on.";

export interface UpdateRequiredDialogProps {
  note: string | null;
  minVersion: string | null;
  appVersion: string;
  reload(): void;
  platform?: UpdatePlatform;
}

export function requiredVersionLine(appVersion: string | null, minVersion: string | null): string {
  return `You are running v${appVersion || 'unknown'}${minVersion ? ` — v${minVersion} or newer is required.` : '.'}`;
}

export function UpdateRequiredDialog({ note, minVersion, appVersion, reload, platform }: UpdateRequiredDialogProps) {
  const where = platform ?? updatePlatform();
  return (
    <div className="update-required" role="alertdialog" aria-modal="true" aria-label="Update required">
      <div className="update-required-card glass-card">
        <div className="update-required-icon" aria-hidden="true">
          🛟
        </div>
        <h2>Update required</h2>
        <p>{note?.trim() ? note : DEFAULT_CRITICAL_NOTE}</p>
        <p className="note">{requiredVersionLine(appVersion, minVersion)}</p>
        {where === 'web' && (
          <button type="button" className="btn-primary" onClick={reload}>
            ⬆️ Reload &amp; update now
          </button>
        )}
        {where === 'ios' && <p>{APP_STORE_TEXT}</p>}
        {where === 'android' && (
          <>
            <button type="button" className="btn-primary" onClick={() => void openExternalUrl(PLAY_STORE_URL)}>
              Update in Google Play
            </button>
            <p>
              <a href={DOWNLOAD_PAGE_URL} target="_blank" rel="noreferrer noopener">
                Installed it from our website? Download the latest version
              </a>
            </p>
          </>
        )}
        {where === 'desktop' && (
          <a className="btn-primary" href={DOWNLOAD_PAGE_URL} target="_blank" rel="noreferrer noopener">
            ⬇️ Get the latest version
          </a>
        )}
      </div>
    </div>
  );
}
