// The hub's background service on this computer as the page sees it: the status record the
// native side answers (or the one the page builds when it cannot ask), the five actions,
// and the pure rules and sentences of the Hub Service screen, so tables can test them.

import { isPlainObject, messageOf } from '../core/base/guards';
import { DEFAULT_HUB_PORT } from './hubConstants';
import { hubEnvironment, type HubEnvironment } from './hubEnvironment';
import type { HubProbe, HubStatus, StaleVesselResult } from './hubApi';
import type { SetupStepState } from './deviceDeepLink';

/** `hub_service_status`: exactly these keys, in this order. */
export interface HubServiceStatus {
  supported: boolean;
  installed: boolean;
  running: boolean;
  auto_start: boolean;
  auto_start_note: string;
  auto_start_off_blocked: string;
  start_blocked: string;
  detail: string;
}

export const SERVICE_NEEDS_DESKTOP = 'The background service needs the desktop app.';
export const SERVICE_WINDOWS_FIRST = 'The background service is Windows-first for now.';

/** The record the page builds when it cannot ask: nothing supported, `detail` saying why. */
export function pageBuiltServiceStatus(detail: string): HubServiceStatus {
  return {
    supported: false,
    installed: false,
    running: false,
    auto_start: false,
    auto_start_note: '',
    auto_start_off_blocked: '',
    start_blocked: '',
    detail,
  };
}

function readStatus(raw: unknown): HubServiceStatus {
  const r = isPlainObject(raw) ? raw : {};
  const flag = (k: string) => r[k] === true;
  const text = (k: string) => (typeof r[k] === 'string' ? (r[k] as string) : '');
  return {
    supported: flag('supported'),
    installed: flag('installed'),
    running: flag('running'),
    auto_start: flag('auto_start'),
    auto_start_note: text('auto_start_note'),
    auto_start_off_blocked: text('auto_start_off_blocked'),
    start_blocked: text('start_blocked'),
    detail: text('detail'),
  };
}

/** Asks the native side; outside the desktop shell, or when the call fails, the page-built record. */
export async function readHubServiceStatus(env: HubEnvironment = hubEnvironment()): Promise<HubServiceStatus> {
  if (!env.inDesktopShell()) return pageBuiltServiceStatus(SERVICE_NEEDS_DESKTOP);
  try {
    return readStatus(await env.invoke('hub_service_status'));
  } catch (e) {
    return pageBuiltServiceStatus(messageOf(e));
  }
}

export type HubServiceAction = 'install' | 'start' | 'stop' | 'remove';

/** One of the service's actions; answers the native side's sentence or rejects with one. */
export function runHubServiceAction(action: HubServiceAction, env: HubEnvironment = hubEnvironment()): Promise<unknown> {
  return env.invoke(`hub_service_${action}`);
}

export function setHubServiceAutoStart(enabled: boolean, env: HubEnvironment = hubEnvironment()): Promise<unknown> {
  return env.invoke('hub_service_set_auto_start', { enabled });
}

// ---- What an action's answer tells the user -------------------------------------------------

export interface ActionMessage {
  text: string;
  ok: boolean;
}

/**
 * A text answer is the success message; {ok: false, error} a failure with its error; any
 * other answer the action's own success text.
 */
export function actionOutcome(answer: unknown, successText = ''): ActionMessage {
  if (typeof answer === 'string') return { text: answer, ok: true };
  if (isPlainObject(answer) && answer.ok === false) {
    const error = typeof answer.error === 'string' && answer.error !== '' ? answer.error : 'Something went wrong.';
    return { text: error, ok: false };
  }
  return { text: successText || 'Done.', ok: true };
}

export function thrownOutcome(e: unknown): ActionMessage {
  return { text: messageOf(e), ok: false };
}

// ---- Steps ----------------------------------------------------------------------------------

const STEP_MARKS: Record<SetupStepState, string> = { done: '✅', locked: '🔒', unsupported: '—', todo: '▶' };

export function stepHeading(state: SetupStepState, step: number, title: string): string {
  return `${STEP_MARKS[state] ?? '▶'} Step ${step} — ${title}`;
}

/** Locked and unsupported steps are drawn faded. */
export const stepFaded = (state: SetupStepState): boolean => state === 'locked' || state === 'unsupported';

// ---- A signed hub ---------------------------------------------------------------------------

/** " and running here" for a hub on this computer, else " at " + its host. */
export function whereText(isLocal: boolean, host: string): string {
  return isLocal ? ' and running here' : ` at ${host}`;
}

export function reportsLine(status: HubStatus): string {
  const secs = typeof status.heartbeatSecs === 'number' ? status.heartbeatSecs : 60;
  const n = typeof status.keysSynced === 'number' ? status.keysSynced : 0;
  const members =
    n > 0
      ? `knows ${n} member${n === 1 ? '' : 's'}`
      : '⚠️ has not synced this vessel’s members yet, so it will refuse everyone until it does';
  return `Reports every ${secs}s · v${status.version ?? ''} on ${status.platform ?? ''} · ${members}`;
}

export const SIGNED_UNREADABLE_BEFORE = 'This hub ';
export const SIGNED_UNREADABLE_BOLD = 'is signed';
export const SIGNED_UNREADABLE_AFTER =
  ' to the vessel — it said so itself. What this app could not do is read its details, so its name, id and reporting cadence are not shown and the buttons that need its id are unavailable.';

// ---- This computer and the vessel's hub, apart -----------------------------------------------

/** Why a page in a browser says nothing of a hub on this computer. */
export const BROWSER_SEES_NO_HUB =
  'A browser cannot see what runs on this computer, so it can neither find a hub here nor sign one — that takes the desktop app on the machine the hub runs on.';
export const RESTART_HERE = 'Restart the hub service on this computer to open a new one.';
export const SETUP_WINDOW_PASSED_HERE = `This hub is unclaimed, but its 15-minute setup window has passed. ${RESTART_HERE}`;

/**
 * What answered for the vessel when no hub answers on this computer: its hub elsewhere (by
 * the way its answer came), or why nothing did.
 */
export function vesselHubLine(probe: HubProbe, host: string): string {
  if (!probe.reachable) return `The vessel’s hub did not answer: ${probe.error}`;
  const name = typeof probe.status.name === 'string' && probe.status.name.trim() !== '' ? probe.status.name.trim() : 'Hub';
  const id = typeof probe.status.hubId === 'string' && probe.status.hubId !== '' ? ` (${probe.status.hubId})` : '';
  const where = probe.door === 'relay' ? 'through the cloud' : `at ${host}`;
  return `The vessel’s hub, ${name}${id}, answers ${where}.`;
}

// ---- A hub that still holds access for a deleted vessel -------------------------------------

export function staleVesselText(vids: readonly string[]): string {
  const one = vids.length === 1;
  return (
    'This device still holds hub access for ' +
    (one ? 'a vessel' : `${vids.length} vessels`) +
    ' that' +
    (one ? ' is' : ' are') +
    ' no longer on this account' +
    ` (${vids.join(', ')})` +
    '. If this hub is still signed to ' +
    (one ? 'it' : 'one of them') +
    ', nothing can reach it any more — the vessel is gone, so the cloud has no key left to issue and no route to relay. Unpairing it here uses the access this device already has, and does nothing else: it only tells the hub to forget its vessel, so it can be signed again.'
  );
}

/** What the unpair action tells the user. */
export function unpairOutcome(result: StaleVesselResult, baseUrl: string): ActionMessage {
  if (result.ok) return { text: `The hub has forgotten ${result.vid} and can be signed to a vessel again.`, ok: true };
  switch (result.reason) {
    case 'no-lan':
      return {
        text: 'This build cannot reach the hub on the vessel’s network, and the cloud route is gone with the vessel. Use the desktop app on the hub’s own network.',
        ok: false,
      };
    case 'no-key':
      return {
        text: 'This device no longer holds hub access for a deleted vessel, so there is nothing left here to unpair with.',
        ok: false,
      };
    case 'refused':
      return {
        text: result.detail || 'The hub refused the access this device holds — unpairing needs the deleted vessel’s owner or a co-owner.',
        ok: false,
      };
    default:
      return {
        text: `No hub answered at ${baseUrl}. Check the address on the Configuration tab and that the hub is running.`,
        ok: false,
      };
  }
}

// ---- The Configuration tab ------------------------------------------------------------------

export const LOG_LINES_SHOWN = 200;

/** The hub's log, newest first: split at line ends, final "\r" dropped, blanks left out, at most 200. */
export function logLinesNewestFirst(text: string): string[] {
  return text
    .split('\n')
    .map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l))
    .filter((l) => l.trim() !== '')
    .reverse()
    .slice(0, LOG_LINES_SHOWN);
}

/** The port field as a number, or the hub's own port when it is not a finite number. */
export function portFromField(text: string): number {
  const trimmed = text.trim();
  const n = trimmed === '' ? Number.NaN : Number(trimmed);
  return Number.isFinite(n) ? n : DEFAULT_HUB_PORT;
}
