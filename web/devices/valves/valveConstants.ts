// The fixed facts of LinkTap valves as the page drives them: units and limits, the storage
// keys each valve keeps, and the sentences the valve logic logs and shows. Pure.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { readKey } from '../../core/base/webStorage';

/** Litres in one US gallon (display volumes are entered in gallons on imperial vessels). */
export const LITRES_PER_GALLON = 3.78541;
/** Gallons in one litre (litres are shown in gallons by multiplying by this). */
export const GALLONS_PER_LITRE = 0.264172;
/** The gateway runs a valve for at most this many minutes. */
export const VALVE_MAX_MINUTES = 1439;
/** A run volume at or above this means no volume cap (a wash-down run). */
export const UNLIMITED_LITRES = 9999;

export type UnitSystem = 'imperial' | 'metric';

/** `lt_unit`: "imperial" unless another value is stored. */
export function readUnitSystem(): UnitSystem {
  const raw = readKey('lt_unit');
  return raw === null || raw === '' || raw === 'imperial' ? 'imperial' : 'metric';
}

export const litresToDisplay = (litres: number, unit: UnitSystem): number =>
  unit === 'imperial' ? litres * GALLONS_PER_LITRE : litres;

export const displayToLitres = (volume: number, unit: UnitSystem): number =>
  unit === 'imperial' ? volume / GALLONS_PER_LITRE : volume;

export const volumeUnitLabel = (unit: UnitSystem): string => (unit === 'imperial' ? 'Gallons' : 'Liters');
export const speedUnitLabel = (unit: UnitSystem): string => (unit === 'imperial' ? 'Gal/min' : 'L/min');

/** The key the gateway knows the valve by: its LinkTap id, else the record's id. */
export function valveKeyOf(record: Pick<DeviceRecord, 'id'> & { linktapDeviceId?: unknown }): string {
  const lt = typeof record.linktapDeviceId === 'string' ? record.linktapDeviceId.trim() : '';
  return lt !== '' ? lt : record.id;
}

export const GATEWAY_IP_KEY = 'lt_gateway_ip';
export const GATEWAY_ID_KEY = 'lt_gateway_id';
export const LOCAL_POLLING_KEY = 'lt_is_local_polling';
export const CLOUD_POLLING_KEY = 'lt_is_cloud_polling';

/** Per-valve keys, each followed by the valve key. */
export const VALVE_KEYS = Object.freeze({
  normDaily: 'lt_norm_daily_',
  normHours: 'lt_norm_hrs_',
  normMinutes: 'lt_norm_mins_',
  normVolume: 'lt_norm_vol_',
  autoRestart: 'lt_auto_restart_',
  cycle: 'lt_cycle_',
  usageHistory: 'lt_usage_history_',
  usageLitresFlag: 'lt_usage_scale_l_',
  eventLog: 'lt_event_log_',
  inputDuration: 'lt_input_dur_',
  inputVolume: 'lt_input_vol_',
  delayMinutes: 'lt_del_mins_',
  delaySeconds: 'lt_del_secs_',
  washDuration: 'lt_wash_dur_',
  washResume: 'lt_wd_resume_',
  targetDuration: 'lt_target_dur_',
  targetVolume: 'lt_target_vol_',
});

export const EVENT_LOG_LIMIT = 50;
export const FLOW_HISTORY_LIMIT = 20;

export type LogType = 'info' | 'success' | 'warning' | 'danger';
export type ValveLog = (type: LogType, message: string) => void;

export const VALVE_TEXT = Object.freeze({
  logInitialized: 'Quaybright dashboard initialized.',
  noHub: 'No hub on this vessel — sending the command directly.',
  hubNotAnswering: 'The hub did not answer — sending the command directly this time.',
  hubNoValveControl: 'This hub does not run valve control yet — sending the command directly.',
  viaHub: 'Sending through the hub, which owns this valve.',
  monitorOnlyLog: '🔒 Monitor-only access — controls are disabled for your account.',
  monitorOnlyNote: '🔒 Monitor-only access — you can view status but not operate this device.',
  openNotTaken:
    'No hub took that command, and the app no longer opens the valve directly. Check the hub is powered and on this network.',
  browserUndelivered:
    "The cloud couldn't deliver that command, and a browser can't reach the gateway on your local network to send it directly. Try again in a moment, or use the desktop or mobile app.",
  noRoute:
    'No route to the valve: no hub is answering and no gateway address is set. Set the gateway address, or install a hub on the vessel.',
  gatewayReceived: 'Local API Stop command received by Gateway.',
  stopLimit: '⚠️ Valve turned off due to limit reached.',
  stopFlood: '🌊 Valve turned off because the flood sensor detected water.',
  stopManual: '⚠️ Manual valve turn off initiated.',
  heldWaiting: 'Waiting for the hub to reconnect…',
  // A stop no road delivered: held on this device and tried again on every road.
  stopHeldWaiting: 'Waiting for the hub, the cloud or the gateway to answer…',
  stopAfterLateStart: 'The start was answered after the stop — sending the stop again so the valve stays closed.',
  heldExpired: 'Not sent — the hub didn’t reconnect in time',
  heldFailed: 'Not sent — the connection to the hub dropped',
  heldCancelled: 'Cancelled — not sent',
  heldSuperseded: 'Replaced by a newer command',
  limitReached: 'Target volume limit reached. Sending software-enforced stop command.',
  noMetering:
    '⚠️ This valve is not reporting water volume, so the volume limit cannot be enforced. Only the run’s time limit is holding this cycle. (LinkTap meters flow on the G2 and G2S models only.)',
  washdownDone: 'Washdown complete! Resuming Normal Run profile without shutting off valve...',
  autoRestartTimer: 'Timer expired. Auto-restart is ON. Restarting Normal Run profile in 5 seconds...',
  autoRestartManual: 'Valve closed manually before timer expired. Auto-restart skipped.',
  // The app's own stops and floods never restart a run by themselves.
  autoRestartAppStop: 'Valve closed by a stop from this app. Auto-restart skipped.',
  autoRestartFlood: 'Flood alarm active. Auto-restart skipped.',
  floodOpenRefused: '🌊 Flood alarm active — the valve stays closed until the alarm is acknowledged.',
  delayedStartCancelled: 'Delayed start cancelled — the valve was told to stop.',
  delayedStartFlood: 'Delayed start cancelled — a flood was detected.',
  pollFailed:
    'Polling failed: Ensure Local IP or Cloud Credentials are configured correctly and network is reachable.',
  hubMissingValve: 'this hub does not watch that valve',
  hubReadFailed: 'Hub read failed, falling back to the worker cache',
  cloudUnreachable: 'the cloud cannot be reached right now',
  hubSilent: 'the hub has stopped answering',
});

export const hubSuccessLine = (action: 'open' | 'close'): string =>
  `${action === 'open' ? 'Open' : 'Close'} command sent through the hub, which owns this valve.`;

export const hubCouldNotRun = (message: string): string =>
  `The hub could not run that command (${message}) — sending it directly instead.`;

export const startFailedLine = (message: string): string => `API Start command failed: ${message}`;
export const stopFailedLine = (message: string): string => `API Stop command failed: ${message}`;

/** The gateway answered the stop with a non-zero `ret`: it refused the command. */
export const gatewayRefusedText = (ret: unknown): string =>
  `The gateway refused the stop command (ret ${String(ret)}). Check that the gateway ID and the valve’s device ID in its settings match this gateway.`;

/** The LinkTap app's store pages, build settings. */
export const LINKTAP_STORE_LINKS = Object.freeze({
  ios:
    (typeof import.meta.env?.VITE_QB_LINKTAP_IOS_URL === 'string' && import.meta.env.VITE_QB_LINKTAP_IOS_URL.trim()) ||
    'https://apps.apple.com/us/search?term=LinkTap',
  android:
    (typeof import.meta.env?.VITE_QB_LINKTAP_ANDROID_URL === 'string' && import.meta.env.VITE_QB_LINKTAP_ANDROID_URL.trim()) ||
    'https://play.google.com/store/search?q=LinkTap&c=apps',
});
