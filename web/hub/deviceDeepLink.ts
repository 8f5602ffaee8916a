// Signing a hub, or a router's agent, to the vessel: the cloud credential it reports with
// (minted and revoked here), the hand-over to a hub that is still unclaimed, the router
// agent's configuration text, the hub's device record, and the set-up steps the hub service
// screen shows. Every operation answers {ok, …} or {ok: false, error} with a sentence the
// screens show unchanged; none throws. A device token is shown only where the user copies
// it (the configuration text) and is never logged.

import {
  addDevice,
  getActiveVehicleId,
  getDevices,
  removeDevice,
  saveDevices,
  updateDevice,
  type DeviceRecord,
} from '../core/store/VehicleManager';
import { resolveWorkerBase } from '../core/cloud/cloudClient';
import { NO_ACTIVE_VESSEL } from './hubConstants';
import { cloudRequest, idTokenOf, isRecord, nonEmptyString, vidOf, withQuery, type HubContext } from './hubContext';
import { hubBootstrap, hubClear, hubIdentity, hubSetToken } from './hubApi';
import { forgetHubLitePort } from './hubDoor';
import { resetHubLocate } from './hubDiscovery';
import { messageOf } from '../core/base/guards';
import { clearSensorReportCache } from './sensorReportTarget';
import type { Outcome } from '../core/base/result';

export const DEFAULT_HEARTBEAT_SECS = 60;
export const MIN_HEARTBEAT_SECS = 15;
export const defaultHubName = 'Hub — this computer';

const ENROLL_MS = 15_000;

// ---- Credentials ----------------------------------------------------------------------------

/** A fresh cloud credential for a device of the active vessel (a hub or a router agent). */
export async function mintDeviceToken(deviceId: string, ctx: HubContext = {}): Promise<Outcome<{ token: string }>> {
  // A router that is being (re-)enrolled may come back on another port.
  forgetHubLitePort();
  try {
    const vid = vidOf(ctx);
    if (!vid) return { ok: false, error: NO_ACTIVE_VESSEL };
    const idToken = await idTokenOf(ctx);
    if (!idToken) return { ok: false, error: 'Sign in to connect this router to the cloud.' };
    const answer = await cloudRequest('/api/hub-lite/enroll', idToken, { method: 'POST', body: { vid, deviceId }, timeoutMs: ENROLL_MS }, ctx);
    const body = isRecord(answer.json) ? answer.json : {};
    if (!answer.ok) return { ok: false, error: nonEmptyString(body.error) ? body.error : `HTTP ${answer.status}` };
    if (!nonEmptyString(body.token)) return { ok: false, error: 'The server did not return a token.' };
    return { ok: true, token: body.token };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

export async function revokeDeviceToken(deviceId: string, ctx: HubContext = {}): Promise<Outcome> {
  try {
    const vid = vidOf(ctx);
    if (!vid) return { ok: false, error: NO_ACTIVE_VESSEL };
    const idToken = await idTokenOf(ctx);
    if (!idToken) return { ok: false, error: 'Sign in to manage this router.' };
    const answer = await cloudRequest(
      withQuery('/api/hub-lite/enroll', { vid, device: deviceId }),
      idToken,
      { method: 'DELETE', timeoutMs: ENROLL_MS },
      ctx,
    );
    if (!answer.ok) {
      const body = isRecord(answer.json) ? answer.json : {};
      return { ok: false, error: nonEmptyString(body.error) ? body.error : `HTTP ${answer.status}` };
    }
    return { ok: true };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

// ---- The router agent's configuration text --------------------------------------------------

/** The end marker of the here-document the router installer carries this text in. */
export const HUB_LITE_HEREDOC_MARKER = 'MGTL_EOF_7f3a';

export interface HubLiteConfigInput {
  vid: string;
  deviceId: string;
  token: string;
  workerBase?: string;
  gpsIntervalSec?: number | string | null;
  modemIntervalSec?: number | string | null;
  atPort?: string | null;
  /** The agent also acts as a hub-lite (every caller asks for it). */
  relay?: boolean;
}

/** A value the router's configuration cannot carry; the message is the enrolment screen's sentence. */
export class HubLiteConfigError extends Error {
  override readonly name = 'HubLiteConfigError';
}

// The router's shell reads the file, each quoted value inside double quotes: these
// characters mean something there (or end the line), so a value holding one is refused.
const UNSAFE_IN_QUOTES = /["\\$`\r\n]/;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
const DEVICE_PATH = /^[A-Za-z0-9/._-]+$/;
const WHOLE_SECONDS = /^[1-9][0-9]{0,6}$/;

function quoted(label: string, value: string): string {
  if (UNSAFE_IN_QUOTES.test(value) || CONTROL.test(value)) {
    throw new HubLiteConfigError(
      `The ${label} holds a character the router’s configuration cannot carry (a double quote, backslash, dollar sign, back-quote or line break).`,
    );
  }
  if (value.includes(HUB_LITE_HEREDOC_MARKER)) {
    throw new HubLiteConfigError(`The ${label} holds the text ${HUB_LITE_HEREDOC_MARKER}, which the router’s installer reserves.`);
  }
  return `"${value}"`;
}

function seconds(label: string, value: number | string | null | undefined, fallback: number): string {
  if (value === undefined || value === null || value === '') return String(fallback);
  const text = typeof value === 'number' ? String(value) : String(value).trim();
  if (!WHOLE_SECONDS.test(text)) throw new HubLiteConfigError(`The ${label} must be a whole number of seconds.`);
  return text;
}

function devicePath(value: string | null | undefined): string {
  const text = value === undefined || value === null || value.trim() === '' ? '/dev/ttyUSB2' : value.trim();
  if (!DEVICE_PATH.test(text) || text.includes(HUB_LITE_HEREDOC_MARKER)) {
    throw new HubLiteConfigError('The modem’s AT port must be a device path such as /dev/ttyUSB2.');
  }
  return text;
}

/** The agent's configuration text (`/etc/mgtl-hub-lite.conf`); throws `HubLiteConfigError`. */
export function buildHubLiteConfig(input: HubLiteConfigInput): string {
  const lines = [
    '# MGTL hub-lite — generated by the app. chmod 600 this file.',
    `VID=${quoted('vessel id', input.vid)}`,
    `DEVICE_ID=${quoted('device id', input.deviceId)}`,
    `DEVICE_TOKEN=${quoted('device token', input.token)}`,
    `WORKER_URL=${quoted('cloud address', resolveWorkerBase(input.workerBase))}`,
    `GPS_INTERVAL=${seconds('GPS poll interval', input.gpsIntervalSec, 120)}`,
    `MODEM_INTERVAL=${seconds('modem poll interval', input.modemIntervalSec, 600)}`,
    'GPS_SOURCE=auto',
    `AT_PORT=${devicePath(input.atPort)}`,
  ];
  if (input.relay === true) lines.push('HUB_LITE_ENABLED=1', 'RECEIVER_PORT=8722', 'KEYFRAME_EVERY=6');
  return lines.map((l) => l + '\n').join('');
}

/** The two lines shown beside the text: where to paste it and how to restart the agent. */
export function hubLiteInstallHint(address?: string | null): string {
  const host = address && address.trim() ? address.trim() : '192.168.8.1';
  return (
    '# paste the configuration above into /etc/mgtl-hub-lite.conf, then:\n' +
    `ssh root@${host} 'chmod 600 /etc/mgtl-hub-lite.conf; /etc/init.d/mgtl-hub-lite restart'`
  );
}

// ---- The hub's device record ----------------------------------------------------------------

const HUB_FIELDS = { enabled: true, hubRole: true, netAgentEnrolled: true } as const;

export function ensureHubDeviceRecord(name: string, id: string): void {
  if (getDevices().some((d) => d.id === id)) {
    updateDevice(id, { name, ...HUB_FIELDS });
  } else {
    addDevice({ id, type: 'network_device', role: 'Hub', name, ...HUB_FIELDS });
  }
}

/** Ids of the records besides `hubId` that claim to be the hub. */
export function ghostHubIds(devices: readonly DeviceRecord[], hubId: string): string[] {
  return devices.filter((d) => d.hubRole === true && d.id !== hubId).map((d) => d.id);
}

/** Makes the device list agree with a hub that answered with its id: one hub record, that one. */
export function reconcileHubDeviceRecord(hubId: string, name?: string | null): void {
  const devices = getDevices();
  const given = typeof name === 'string' ? name.trim() : '';
  const ghosts = new Set(ghostHubIds(devices, hubId));
  const kept = devices.filter((d) => !ghosts.has(d.id));
  const index = kept.findIndex((d) => d.id === hubId);
  let changed = ghosts.size > 0;
  if (index >= 0) {
    if (given && kept[index].name !== given) {
      kept[index] = { ...kept[index], name: given };
      changed = true;
    }
  } else {
    kept.push({ id: hubId, type: 'network_device', role: 'Hub', name: given || 'Hub', ...HUB_FIELDS });
    changed = true;
  }
  if (changed) saveDevices(kept);
}

// ---- Enrolling and retiring a hub -----------------------------------------------------------

/** The name a hub gets when none is given: this computer's, else one naming its address. */
function unnamedHubName(host: string | undefined): string {
  const h = (host ?? '').trim();
  return h === '' || h === '127.0.0.1' || h === 'localhost' ? defaultHubName : `Hub — ${h}`;
}

/** Signs the unclaimed hub at `host` (this computer when none) to the active vessel. */
export async function bootstrapHub(name: string, ctx: HubContext = {}, host?: string): Promise<Outcome<{ hubId: string }>> {
  const hubName = String(name ?? '').trim() || unnamedHubName(host);
  try {
    const vid = vidOf(ctx);
    if (!vid) return { ok: false, error: NO_ACTIVE_VESSEL };
    const hubId = await hubIdentity(host);
    const minted = await mintDeviceToken(hubId, { ...ctx, vid });
    if (!minted.ok) return { ok: false, error: minted.error || 'Registration failed.' };
    await hubBootstrap({ vid, name: hubName, token: minted.token, heartbeatSecs: DEFAULT_HEARTBEAT_SECS }, host);
    if (vid === getActiveVehicleId()) ensureHubDeviceRecord(hubName, hubId);
    clearSensorReportCache();
    resetHubLocate();
    return { ok: true, hubId };
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

/** Issues the hub a new cloud credential and hands it over. */
export async function rotateHubToken(hubId: string, ctx: HubContext = {}): Promise<Outcome> {
  const minted = await mintDeviceToken(hubId, ctx);
  if (!minted.ok) return { ok: false, error: minted.error || 'Could not mint a new credential.' };
  try {
    await hubSetToken(minted.token, ctx);
    return { ok: true };
  } catch (e) {
    return { ok: false, error: `A new credential was issued but the hub did not accept it: ${messageOf(e)}` };
  }
}

/** Revokes the hub's cloud access, asks it to forget the vessel, and removes its record. */
export async function teardownHub(hubId: string, ctx: HubContext = {}): Promise<Outcome> {
  const revoked = await revokeDeviceToken(hubId, ctx);
  if (!revoked.ok) return { ok: false, error: revoked.error || 'Could not revoke the hub’s cloud access.' };
  try {
    await hubClear(ctx);
  } catch {
    // The credential is gone already; a hub that did not hear us stops reporting anyway.
  }
  removeDevice(hubId);
  clearSensorReportCache();
  resetHubLocate();
  return { ok: true };
}

// ---- The hub service screen's steps ---------------------------------------------------------

export type SetupStepState = 'done' | 'todo' | 'locked' | 'unsupported';

export interface HubServiceStatusLike {
  supported?: boolean;
  installed?: boolean;
  running?: boolean;
}

export function hubSetupSteps(
  serviceStatus: HubServiceStatusLike | null | undefined,
  signed: boolean,
  hubAnswering: boolean,
): { install: SetupStepState; runService: SetupStepState; register: SetupStepState } {
  const register: SetupStepState = signed ? 'done' : hubAnswering ? 'todo' : 'locked';
  if (!serviceStatus?.supported) return { install: 'unsupported', runService: 'unsupported', register };
  const installed = serviceStatus.installed === true;
  return {
    install: installed ? 'done' : 'todo',
    runService: !installed ? 'locked' : serviceStatus.running === true ? 'done' : 'todo',
    register,
  };
}

export function hubSignedState(
  signedHere: boolean,
  ping: { registered?: boolean } | null | undefined,
): { signed: boolean; detail: 'available' | 'unavailable' } {
  return { signed: signedHere || ping?.registered === true, detail: ping ? 'available' : 'unavailable' };
}

export function lockedStepText(step: 'install' | 'runService' | 'register' | string): string {
  if (step === 'runService') return 'Install the background service first.';
  if (step === 'register') return 'Start the hub first — a hub is signed to its vessel from the machine it runs on, through the hub itself.';
  return '';
}

// ---- A device link opened at start-up -------------------------------------------------------

/** A link to Settings → Devices → "+ Add a device", with one kind's set-up opened. */
export interface AddDeviceLink {
  add: 'chooser' | 'gps' | 'router';
}

let pendingDeviceLink: unknown = null;

export function setPendingDeviceLink(link: unknown): void {
  pendingDeviceLink = link;
}

/** The link set at start-up, once; afterwards nothing. */
export function takePendingDeviceLink(): unknown {
  const link = pendingDeviceLink;
  pendingDeviceLink = null;
  return link;
}
