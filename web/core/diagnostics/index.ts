// The diagnostic capture: what support reports read of the page's recent troubles. It
// imports nothing else of ours, so the entry module can start it before anything runs.

export {
  CONSOLE_LIMIT,
  NETWORK_LIMIT,
  SCREEN_TRAIL_LIMIT,
  createDiagnostics,
  type CaptureWindow,
  type ConsoleEntry,
  type DiagnosticsCapture,
  type NetworkEntry,
  type ScreenEntry,
} from './capture';
export { describeError, redactText, redactUrl } from './redact';

import { createDiagnostics } from './capture';

/** The page's one capture; the composition root installs it first. */
export const appDiagnostics = createDiagnostics();

export function recordScreen(screen: string, t?: number): void {
  appDiagnostics.recordScreen(screen, t);
}

export function getScreenTrail() {
  return appDiagnostics.getScreenTrail();
}
