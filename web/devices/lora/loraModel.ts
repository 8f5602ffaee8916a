// What the LoRaWAN screens read from the cloud's answers: the sensor list, the relay state of
// a shore-power outlet with its queued command, the catalogue of models, the live reading
// document, and who may do what. Pure: time comes in as a parameter.

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { isPlainObject as isRecord } from '../../core/base/guards';
import { hasCapability } from '../../core/store/vehicleCapabilities';
import { switchStateOf } from '../shelly/shellySetup';
import { LORA_TEXTS as T } from './loraTexts';

// ---- relay --------------------------------------------------------------------------------

export type RelayCommandState = 'pending' | 'sent' | 'confirmed' | 'failed' | 'expired';
const COMMAND_STATES: readonly string[] = ['pending', 'sent', 'confirmed', 'failed', 'expired'];

export interface RelayCommand {
  id: string;
  want: 'on' | 'off';
  state: RelayCommandState;
  requestedAt: number;
  expiresAt: number;
  sends: number;
  sentAt: number | null;
  doneAt: number | null;
}

export interface RelayState {
  on: boolean | null;
  reportedAt: number | null;
  command: RelayCommand | null;
}

export type EffectiveRelayState = 'idle' | RelayCommandState;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A command the outlet can act on; one missing its id, state, wanted side or times is dropped. */
export function parseRelayCommand(raw: unknown): RelayCommand | null {
  if (!isRecord(raw)) return null;
  const id = text(raw.id);
  if (id === '' || !COMMAND_STATES.includes(text(raw.state))) return null;
  if (raw.want !== 'on' && raw.want !== 'off') return null;
  if (!finite(raw.requestedAt) || !finite(raw.expiresAt)) return null;
  return {
    id,
    want: raw.want,
    state: raw.state as RelayCommandState,
    requestedAt: raw.requestedAt,
    expiresAt: raw.expiresAt,
    sends: finite(raw.sends) ? raw.sends : 0,
    sentAt: finite(raw.sentAt) ? raw.sentAt : null,
    doneAt: finite(raw.doneAt) ? raw.doneAt : null,
  };
}

export function parseRelayState(raw: unknown): RelayState | null {
  if (!isRecord(raw)) return null;
  return {
    on: typeof raw.on === 'boolean' ? raw.on : null,
    reportedAt: finite(raw.reportedAt) ? raw.reportedAt : null,
    command: parseRelayCommand(raw.command),
  };
}

/** "idle" without a command; a waiting command at or past its expiry is "expired". */
export function effectiveRelayState(relay: RelayState | null, now: number): EffectiveRelayState {
  const command = relay?.command;
  if (!command) return 'idle';
  if ((command.state === 'pending' || command.state === 'sent') && now >= command.expiresAt) return 'expired';
  return command.state;
}

/** Whether a command is still on its way to the outlet. */
export function relayCommandWaiting(relay: RelayState | null, now: number): boolean {
  const state = effectiveRelayState(relay, now);
  return state === 'pending' || state === 'sent';
}

/**
 * The action the user most likely wants next: the opposite of a command on its way, else
 * the opposite of what the outlet shows; null when nothing is known (both are offered).
 */
export function nextRelayAction(relay: RelayState | null, shownOn: boolean | null, now: number): 'on' | 'off' | null {
  if (relay?.command && relayCommandWaiting(relay, now)) return relay.command.want === 'on' ? 'off' : 'on';
  if (shownOn === null) return null;
  return shownOn ? 'off' : 'on';
}

export function relayButtons(next: 'on' | 'off' | null): { turnOn: boolean; turnOff: boolean } {
  return { turnOn: next !== 'off', turnOff: next !== 'on' };
}

/** The status line for the relay's command, or "" when there is none. */
export function relayStatusLine(relay: RelayState | null, now: number): string {
  const command = relay?.command;
  const state = effectiveRelayState(relay, now);
  if (!command || state === 'idle') return '';
  const on = command.want === 'on';
  switch (state) {
    case 'pending':
      return on ? T.pendingOn : T.pendingOff;
    case 'sent':
      return on ? T.sentOn : T.sentOff;
    case 'confirmed':
      return on ? T.confirmedOn : T.confirmedOff;
    case 'failed':
      return on ? T.failedOn : T.failedOff;
    case 'expired':
      return T.expired;
  }
}

// ---- sensors ------------------------------------------------------------------------------

export interface LoraSensor {
  devEui: string;
  name: string;
  catalogId: string;
  role: string;
  joined: boolean;
  /** ms since the epoch; 0 when never heard. */
  lastSeenAt: number;
  battery: number | null;
  rssi: number | null;
  snr: number | null;
  signalWeak: boolean;
  relay: RelayState | null;
}

export function parseLoraSensor(raw: unknown): LoraSensor | null {
  if (!isRecord(raw)) return null;
  const devEui = text(raw.devEui).toUpperCase();
  if (!/^[0-9A-F]{16}$/.test(devEui)) return null;
  return {
    devEui,
    name: text(raw.name).trim(),
    catalogId: text(raw.catalogId),
    role: text(raw.role),
    joined: raw.joined === true,
    lastSeenAt: finite(raw.lastSeenAt) && raw.lastSeenAt > 0 ? raw.lastSeenAt : 0,
    battery: finite(raw.battery) ? raw.battery : null,
    rssi: finite(raw.rssi) ? raw.rssi : null,
    snr: finite(raw.snr) ? raw.snr : null,
    signalWeak: raw.signalWeak === true,
    relay: parseRelayState(raw.relay),
  };
}

export const sensorLabel = (s: Pick<LoraSensor, 'name' | 'devEui'>) => s.name || s.devEui;

/** The list answer's sensors, by name (else DevEUI) regardless of case. */
export function parseLoraSensorList(answer: unknown): LoraSensor[] {
  const devices = isRecord(answer) && Array.isArray(answer.devices) ? answer.devices : [];
  const sensors = devices.map(parseLoraSensor).filter((s): s is LoraSensor => s !== null);
  const key = (s: LoraSensor) => sensorLabel(s).toLowerCase();
  return sensors.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

// ---- catalogue ----------------------------------------------------------------------------

export interface LoraModel {
  catalogId: string;
  vendor: string;
  model: string;
  role: string;
  label: string;
  lorawan: string;
  roles: string[];
  switchable: boolean;
}

/** The models that may be added to a vessel: trackers are left out. */
export function parseLoraCatalog(answer: unknown): LoraModel[] {
  const devices = isRecord(answer) && Array.isArray(answer.devices) ? answer.devices : [];
  const models: LoraModel[] = [];
  for (const raw of devices) {
    if (!isRecord(raw) || text(raw.catalogId) === '') continue;
    const model: LoraModel = {
      catalogId: text(raw.catalogId),
      vendor: text(raw.vendor),
      model: text(raw.model),
      role: text(raw.role),
      label: text(raw.label),
      lorawan: text(raw.lorawan),
      roles: Array.isArray(raw.roles) ? raw.roles.filter((r): r is string => typeof r === 'string') : [],
      switchable: raw.switchable === true,
    };
    if (model.role === 'tracker' || model.roles.includes('tracker')) continue;
    models.push(model);
  }
  return models;
}

const vendorAndModel = (m: LoraModel) => [m.vendor, m.model].filter((p) => p !== '').join(' ');

/** "Vendor Model — Label" (the catalogue id without a label). */
export function modelDisplayName(m: LoraModel): string {
  const head = vendorAndModel(m);
  const tail = m.label || m.catalogId;
  return head ? `${head} — ${tail}` : tail;
}

/** "Vendor Model", else the label, else the id. */
export function modelShortName(m: LoraModel): string {
  return vendorAndModel(m) || m.label || m.catalogId;
}

/** The notes a sensor's model calls for, in a fixed order. */
export function modelNotes(model: LoraModel | null, sensorRole: string): string[] {
  const notes: string[] = [];
  if (model?.lorawan === '1.0.4') notes.push(T.noteLorawan104);
  if (model?.vendor.toLowerCase() === 'dragino') notes.push(T.noteDragino);
  if ((model?.role || sensorRole) === 'flood') notes.push(T.noteFlood);
  return notes;
}

// ---- live reading -------------------------------------------------------------------------

export interface LoraLiveReading {
  /** Current per channel: channel n is `a<n>`, only numeric values. */
  channels: { n: number; amps: number }[];
  /** The outlet's switch output, null when the reading has none. */
  switchOn: boolean | null;
  shorePowerLost: boolean;
}

export const NO_LIVE_READING: LoraLiveReading = Object.freeze({ channels: [], switchOn: null, shorePowerLost: false });

/** The cloud's live document path of a sensor on a vessel. */
export const loraLiveDocPath = (vid: string, devEui: string) => `vehicles/${vid}/sensorState/lora-${devEui.toLowerCase()}`;

export function parseLoraLive(doc: unknown): LoraLiveReading {
  if (!isRecord(doc)) return NO_LIVE_READING;
  const channels: { n: number; amps: number }[] = [];
  for (let n = 1; n <= 4; n++) {
    const v = doc[`a${n}`];
    if (finite(v)) channels.push({ n, amps: v });
  }
  return { channels, switchOn: switchStateOf(doc, 0).on, shorePowerLost: doc.event === 'shore_power.lost' };
}

// ---- permissions --------------------------------------------------------------------------

export interface LoraPermissions {
  add: boolean;
  rename: boolean;
  remove: boolean;
  relay: boolean;
}

export const NO_LORA_PERMISSIONS: LoraPermissions = Object.freeze({ add: false, rename: false, remove: false, relay: false });

/**
 * What the member may do with the vessel's sensors (`standing` is a role, or the role with
 * whether they own the vessel); nothing on the demo vessel.
 */
export function loraPermissions(role: string | null | { role?: unknown; isOwner?: boolean }, vid: string): LoraPermissions {
  if (vid === DEMO_VEHICLE_ID || vid === '') return NO_LORA_PERMISSIONS;
  const standing = typeof role === 'object' && role !== null ? role : { role };
  return {
    add: hasCapability(standing, 'add_device'),
    rename: hasCapability(standing, 'change_settings'),
    remove: hasCapability(standing, 'remove_device'),
    relay: hasCapability(standing, 'control_devices'),
  };
}
