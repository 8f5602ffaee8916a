// The desktop self-updater as the Software Updates panel drives it: check, then download and
// install with progress, then relaunch into the new program. The shell's updater plug-in does
// the work; this keeps the panel's state.

import { useCallback, useRef, useState } from 'react';
import { messageOf } from '../base/guards';

import { invokeNative, isDesktopShell, listenNative } from '../../shell';

export type AppUpdaterStatus = 'idle' | 'unsupported' | 'checking' | 'available' | 'downloading' | 'ready' | 'error' | 'install-error';

export interface AppUpdaterState {
  status: AppUpdaterStatus;
  version: string | null;
  progressText: string | null;
  error: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished'; data?: Record<string, never> };

/** An offered update, as the shell's check answers it. */
export interface OfferedUpdate {
  version: string;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
}

/** The shell's updater and process plug-ins, as the hook uses them. */
export interface UpdaterShell {
  available(): boolean;
  check(): Promise<OfferedUpdate | null>;
  relaunch(): Promise<void>;
}

export const UPDATER_DOWNLOAD_EVENT = 'updater://download';

export const desktopUpdaterShell: UpdaterShell = {
  available: isDesktopShell,
  async check() {
    const found = await invokeNative<{ version?: unknown } | null>('plugin:updater|check');
    if (!found || typeof found.version !== 'string') return null;
    return {
      version: found.version,
      async downloadAndInstall(onEvent) {
        const stop = await listenNative<DownloadEvent>(UPDATER_DOWNLOAD_EVENT, (e) => onEvent(e.payload));
        try {
          await invokeNative('plugin:updater|download_and_install');
        } finally {
          stop();
        }
      },
    };
  },
  async relaunch() {
    await invokeNative('plugin:process|restart');
  },
};

const MB = 1_048_576;

export function formatDownloadProgress(bytes: number, total: number | null | undefined): string {
  if (!(bytes > 0)) return 'Starting download…';
  const mb = (bytes / MB).toFixed(1);
  if (!total || total <= 0) return `Downloading… ${mb} MB`;
  const pct = Math.min(100, Math.round((bytes / total) * 100));
  return `Downloading… ${pct}% (${mb} / ${(total / MB).toFixed(1)} MB)`;
}

const IDLE: AppUpdaterState = { status: 'idle', version: null, progressText: null, error: null };

export function useAppUpdater(shell: UpdaterShell = desktopUpdaterShell) {
  const [state, setState] = useState<AppUpdaterState>(IDLE);
  const kept = useRef<OfferedUpdate | null>(null);

  const checkForUpdate = useCallback(async () => {
    if (!shell.available()) {
      setState({ ...IDLE, status: 'unsupported' });
      return;
    }
    setState((s) => ({ ...s, status: 'checking', error: null }));
    try {
      const update = await shell.check();
      kept.current = update;
      setState(update ? { ...IDLE, status: 'available', version: update.version } : IDLE);
    } catch (e) {
      console.warn('[useAppUpdater] check() failed:', e);
      setState({ ...IDLE, status: 'error', error: messageOf(e, 'Update check failed') });
    }
  }, [shell]);

  const installUpdate = useCallback(async () => {
    const update = kept.current;
    if (!update) return;
    setState((s) => ({ ...s, status: 'downloading', progressText: 'Starting download…', error: null }));
    let total: number | null = null;
    let bytes = 0;
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === 'Started') {
          const len = e.data?.contentLength;
          total = typeof len === 'number' && len > 0 ? len : null;
        } else if (e.event === 'Progress') {
          const n = e.data?.chunkLength;
          bytes += typeof n === 'number' && n > 0 ? n : 0;
          setState((s) => ({ ...s, progressText: formatDownloadProgress(bytes, total) }));
        }
      });
      setState((s) => ({ ...s, status: 'ready', progressText: 'Update installed — restart to finish.' }));
      await shell.relaunch();
    } catch (e) {
      setState((s) => ({ ...s, status: 'install-error', error: messageOf(e, 'Update install failed') }));
    }
  }, [shell]);

  return { ...state, checkForUpdate, installUpdate };
}
