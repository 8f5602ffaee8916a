// The texts of the hub's settings panel that depend on what the hub answered. Pure.

import type { HubProbe, HubStatus } from './hubApi';
import { messageOf } from '../core/base/guards';

/** The cloud's word on the hub's last heartbeat, as the router status reads it. */
export interface HubHeartbeatStatus {
  /** "✅ Online — reporting to the cloud", "⚠️ Not connected", …; null when there is none. */
  headline: string | null;
  /** How long ago the heartbeat reached the cloud ("3 min"), when known. */
  age: string | null;
  /** Whether the headline says all is well; absent counts as not. */
  healthy?: boolean;
  /** Whether the heartbeat is too old to trust; absent counts as fresh. */
  stale?: boolean;
}

export const CHANGE_HUB_SETTINGS_LIMITED = 'Changing hub or router settings is limited to the owner and co-owners.';

/** The status line while the hub answers. */
export function answeringLine(status: HubStatus): string {
  const heartbeat = typeof status.heartbeatSecs === 'number' ? status.heartbeatSecs : 60;
  let line = `🟢 Answering · v${status.version ?? ''} on ${status.platform ?? ''} · reports every ${heartbeat}s`;
  if (status.enabled === false) line += ' (reporting paused)';
  return line;
}

export function updateLine(status: HubStatus): string | null {
  return status.updateAvailable ? `⬆ Update available: v${status.updateAvailable} — use “Update hub” below.` : null;
}

/**
 * The status lines while the hub does not answer (or before the first answer): the cloud's
 * heartbeat headline with its age, then "Checking…" or the probe's failure. A fresh
 * heartbeat over a hub this computer cannot reach says only what the cloud heard, not that
 * the hub is online: the two are told apart.
 */
export function notAnsweringLines(probe: HubProbe | null, heartbeat: HubHeartbeatStatus): string[] {
  const lines: string[] = [];
  const unreachable = probe !== null && !probe.reachable;
  if (unreachable && heartbeat.healthy && heartbeat.age) {
    lines.push(`☁️ The hub’s last heartbeat reached the cloud ${heartbeat.age} ago`);
  } else if (heartbeat.headline) {
    lines.push(heartbeat.headline + (heartbeat.age ? ` · Heartbeat reached the cloud ${heartbeat.age} ago` : ''));
  }
  if (probe === null) lines.push('Checking…');
  else if (!probe.reachable) lines.push(`⚪ Not answering right now — ${probe.error || 'The hub is not answering.'}`);
  return lines;
}

/** The hub offline threshold in minutes, read as the alarm engine reads it (unset 360; 10 to 10080). */
export function hubOfflineMinutes(stored: string | null | undefined): number {
  const n = Number(stored);
  if (!Number.isFinite(n) || n <= 0) return 360;
  return Math.min(10080, Math.max(10, Math.round(n)));
}

export function heartbeatHelp(offlineMins: number, answering: boolean): string {
  return (
    'How often the hub reports in. Reporting less often is quieter on a metered uplink. A hub that is silent for ' +
    offlineMins +
    ' minutes is offline: it shows as Not connected and you get an offline alert.' +
    (answering ? '' : ' Available once the hub is answering — this setting lives on the hub itself.')
  );
}

export function webAppHelp(httpPort: unknown): string {
  return (
    "The hub serves a copy of the Quaybright web app on the boat's network" +
    (typeof httpPort === 'number' && Number.isFinite(httpPort) ? ` (port ${httpPort})` : '') +
    ". Turn it off on a network you don't trust, or to save the hub the download and the work. The Quaybright apps keep working either way."
  );
}

export function updateConfirmText(updateAvailable: string | undefined): string {
  return `The hub downloads ${updateAvailable ? `v${updateAvailable}` : 'the newest signed version'}, verifies it, installs it and restarts — about a minute offline.`;
}

export const UPDATE_TOO_OLD =
  'This hub is running a version too old to update itself remotely — update it from the app on its own computer (Hub Service).';

/**
 * The message after an update request failed: the "too old" sentence when the hub answered
 * 404 (the hub error's own sentence does not hold the number, so the status counts too).
 */
export function updateFailureText(error: unknown): string {
  const message = messageOf(error);
  const status = (error as { status?: unknown } | null)?.status;
  return status === 404 || /\b404\b/.test(message) ? UPDATE_TOO_OLD : message;
}

export function runningLine(status: HubStatus | null): string {
  const version = status?.version ?? '';
  return (
    `Running v${version}.` +
    (status?.updateAvailable
      ? ''
      : ' The hub checks for a newer version every few hours; installing when none is reported just confirms it is current.')
  );
}

export function rotatedText(pushed: boolean): string {
  return pushed
    ? 'New hub key issued. The old key stops working on the hub within a few minutes.'
    : 'New hub key issued. The hub picks it up when it next connects; the old one stops working then.';
}
