// The watch over one LinkTap valve, run for every valve of the active vessel by the root
// frame's background work whatever view is open: the valve's command engine, poller,
// held-command tracker, history and the alarm engine's valve watcher. It follows the page's
// flood watch: each flood episode of the vessel closes the valve once, with no valve card
// drawn, and nothing opens it until the flood is acknowledged; what the stop achieved is
// published for the frame's flood layer (FloodAlarmLayer), where the crew acknowledges it.
// The valve card (ValveCard) shows what the watch holds and commands through it.

import { createElement, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';

import { followVesselFlood, useAlarm, useValveWatch } from '../../core/alarm/index';
import { hasCapability, getMyRole } from '../../core/store/vehicleCapabilities';
import { getDevices, updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent, pageWindow } from '../../core/base/windowEvents';
import { getWebStorage, readKey } from '../../core/base/webStorage';
import { DEMO_GATEWAY_ID, DEMO_QUIET_READINGS, isDemoDeviceId } from '../../core/store/demoDevices';
import { migrateNormalRunKeys, normalRunCommand, readAutoRestart, readNormalRun } from './normalRun';
import { valvePushPrefs } from './pushPrefs';
import { useValveCloudState } from './useValveCloudState';
import { useValveHistory } from './useValveHistory';
import {
  CLOUD_POLLING_KEY,
  GATEWAY_ID_KEY,
  GATEWAY_IP_KEY,
  LOCAL_POLLING_KEY,
  readUnitSystem,
  valveKeyOf,
} from './valveConstants';
import {
  VALVE_REFRESH_SECS,
  floodOverlayText,
  pollIntervalMs,
  pollingChoice,
  readCardInputs,
  writeCardInput,
  type CardInputs,
  type FloodStopState,
} from './valveCardModel';
import { STOP_LOG_LINES, useValveCommands, type StopOutcome, type StopReason } from './valveCommands';
import { setDemoOverride } from '../shared/demoOverrides';
import { useDemoReading } from '../shared/useDemoReading';
import { shownWatering, useValvePolling } from './valvePolling';
import { clearValveLiveState, publishValveLiveState } from './valveLiveState';
import { publishValveFloodAlarm } from './floodAlarms';
import { demoValveDoc } from './valveReadings';
import { devicesEnvironment } from '../devicesEnvironment';

export const CONNECTION_STATE_EVENT = 'connection_state_change';

export interface InstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<{ outcome: string }>;
}

function floodStopOf(out: StopOutcome): FloodStopState {
  switch (out.kind) {
    case 'stopped':
      return { kind: 'stopped' };
    case 'held':
      return { kind: 'held' };
    default:
      return { kind: 'failed', error: out.error };
  }
}

/** The watch over one valve, run by its ValveStation; a hook, so the watch's parts stay React hooks. */
function useValveStationState(device: DeviceRecord) {
  const valveKey = valveKeyOf(device);
  const storage = getWebStorage();
  // A demo valve exists nowhere: it reads the demo gateway's reading (the event simulator's
  // stand-in for a while) and dials nothing; its vessel's floods come from the simulator.
  const demo = isDemoDeviceId(device.id);
  const demoValve = useDemoReading(demo ? DEMO_GATEWAY_ID : null);

  // ---- Settings, re-read whenever they change -------------------------------------------------
  const [, setSettingsTick] = useState(0);
  const [polling, setPolling] = useState(() =>
    pollingChoice({
      canDialLan: devicesEnvironment().valves.canDialLan(),
      atMount: true,
      localFlag: readKey(LOCAL_POLLING_KEY),
      cloudFlag: readKey(CLOUD_POLLING_KEY),
      gatewayId: readKey(GATEWAY_ID_KEY) ?? '',
      recordHasLinktapId: typeof device.linktapDeviceId === 'string' && device.linktapDeviceId.trim() !== '',
    }),
  );
  const [inputs, setInputs] = useState<CardInputs>(() => readCardInputs(valveKey, storage));
  useEffect(() => {
    const reread = () => {
      setSettingsTick((t) => t + 1);
      setInputs(readCardInputs(valveKey, getWebStorage()));
      setPolling(
        pollingChoice({
          canDialLan: devicesEnvironment().valves.canDialLan(),
          atMount: false,
          localFlag: readKey(LOCAL_POLLING_KEY),
          cloudFlag: readKey(CLOUD_POLLING_KEY),
          gatewayId: readKey(GATEWAY_ID_KEY) ?? '',
          recordHasLinktapId: false,
        }),
      );
    };
    const a = onWindowEvent(WINDOW_EVENTS.settingsUpdated, reread);
    const b = onWindowEvent(WINDOW_EVENTS.roleUpdated, () => setSettingsTick((t) => t + 1));
    return () => {
      a();
      b();
    };
  }, [valveKey]);

  const gatewayIp = readKey(GATEWAY_IP_KEY) ?? '';
  const gatewayId = readKey(GATEWAY_ID_KEY) ?? '';
  const unit = readUnitSystem();
  const canControl = hasCapability(getMyRole(), 'control_devices');
  const profile = readNormalRun(device, unit, storage);
  const autoRestart = readAutoRestart(device, storage);
  const runCommand = normalRunCommand(profile, unit);
  const interval = pollIntervalMs(polling.local, gatewayIp);

  // A record that still lacks part of its profile takes the values older data kept in storage.
  useEffect(() => {
    const patch = migrateNormalRunKeys(device, unit, getWebStorage());
    if (patch) updateDevice(device.id, patch as Partial<DeviceRecord>);
  }, [device, unit]);

  const [signedIn, setSignedIn] = useState(false);
  useEffect(() => {
    let live = true;
    void devicesEnvironment().valves
      .isSignedIn()
      .then((v) => live && setSignedIn(v));
    return () => {
      live = false;
    };
  }, []);

  // ---- The valve logic ------------------------------------------------------------------------
  const history = useValveHistory(valveKey, device.id);
  const addLog = history.addLog;
  const [error, setError] = useState<string | null>(null);
  const targetsRef = useRef({ durationSecs: inputs.targetDurationSecs, volumeL: inputs.targetVolumeL });
  const setTargets = useCallback(
    (durationSecs: number, volumeL: number) => {
      targetsRef.current = { durationSecs, volumeL };
      const s = getWebStorage();
      writeCardInput(valveKey, 'targetDurationSecs', durationSecs, s);
      writeCardInput(valveKey, 'targetVolumeL', volumeL, s);
      setInputs((prev) => ({ ...prev, targetDurationSecs: durationSecs, targetVolumeL: volumeL }));
    },
    [valveKey],
  );
  const floodedRef = useRef(false);
  const pollerRef = useRef<{ refresh(): void; resetRunCounters(): void } | null>(null);

  const commands = useValveCommands({
    gatewayIp,
    gatewayId,
    valveKey,
    pollIntervalMs: interval,
    canControl,
    log: addLog,
    setError,
    setTargets,
    resetRunCounters: () => pollerRef.current?.resetRunCounters(),
    requestRefresh: () => pollerRef.current?.refresh(),
    isFlooded: () => floodedRef.current,
  });
  const engine = commands.engine;
  const cloudDoc = useValveCloudState(valveKey);
  const demoDoc = useMemo(() => (demo ? demoValveDoc(demoValve.doc, demoValve.at, DEMO_QUIET_READINGS[DEMO_GATEWAY_ID]) : null), [demo, demoValve]);
  const liveDoc = demo ? demoDoc : cloudDoc;

  const reading = useValvePolling({
    valveKey,
    enabled: device.enabled !== false && !demo,
    localPolling: polling.local && !demo,
    cloudPolling: polling.cloud && !demo,
    pollIntervalMs: interval,
    cardIntervalMs: VALVE_REFRESH_SECS * 1000,
    liveDoc,
    commands: engine,
    targets: targetsRef.current,
    setTargets,
    normalRun: { ...runCommand, volumeText: `${profile.volume} ${unit === 'imperial' ? 'gal' : 'L'}`, autoRestart },
    addUsage: history.addUsage,
    log: addLog,
    setError,
    isFlooded: () => floodedRef.current,
  });
  pollerRef.current = reading.poller;

  // ---- The flood watcher and its stop ---------------------------------------------------------
  const [alarmDeps] = useState(() => devicesEnvironment().valves.alarmDeps());
  const alarm = useAlarm((level, text) => addLog(level, text), 'water', alarmDeps);
  const [floodStop, setFloodStop] = useState<FloodStopState | null>(null);
  const floodHeldId = useRef<string | null>(null);
  useEffect(
    () =>
      engine.onHeldOutcome((o) => {
        if (o.id !== floodHeldId.current) return;
        floodHeldId.current = null;
        setFloodStop(o.ok ? { kind: 'stopped' } : { kind: 'failed', error: 'The stop waiting for the hub was not delivered.' });
      }),
    [engine],
  );
  const floodStopCommand = useCallback(
    (reason: StopReason) => {
      // The watcher calls this only for a genuine flood: nothing may open the valve from now
      // until the alarm is acknowledged, and the outcome of this stop is what the overlay says.
      floodedRef.current = true;
      engine.onFlood();
      if (demo) {
        // The demo valve closes at once: its reading stops watering, and nothing is sent.
        addLog('warning', STOP_LOG_LINES[reason]);
        if (demoValve.doc?.watering === '1') setDemoOverride(DEMO_GATEWAY_ID, { watering: '0', flow: '0', event: 'wateringOff', kind: 'watering' });
        setFloodStop({ kind: 'stopped' });
        return Promise.resolve<StopOutcome>({ kind: 'stopped', via: 'gateway' });
      }
      setFloodStop({ kind: 'sending' });
      return engine.executeStopCommand(reason).then((out) => {
        if (out.kind === 'held') floodHeldId.current = out.id;
        setFloodStop(floodStopOf(out));
        return out;
      });
    },
    [engine, demo, demoValve, addLog],
  );
  const pushPrefs = valvePushPrefs();
  useValveWatch({
    valveKey,
    isWatering: reading.isWatering,
    lastUpdated: reading.lastUpdated,
    battery: reading.battery,
    isRfLinked: reading.isRfLinked,
    rfDownSince: reading.rfDownSince,
    notify: pushPrefs,
    triggerAlert: alarm.triggerAlert,
    playSynthesizedAlarm: alarm.playSynthesizedAlarm,
  });

  // The vessel's flood episodes: each one closes the valve once (a report that joins an
  // active flood sends nothing more); its end (acknowledged) lets the valve open again.
  const [isFlooded, setIsFlooded] = useState(false);
  const floodStopRef = useRef(floodStopCommand);
  floodStopRef.current = floodStopCommand;
  useEffect(
    () =>
      followVesselFlood({
        opened() {
          floodedRef.current = true;
          setIsFlooded(true);
          try {
            floodStopRef.current('flood').catch((failure: unknown) => console.error('Flood stop failed:', failure));
          } catch (failure) {
            console.error('Flood stop failed:', failure);
          }
        },
        ended() {
          floodedRef.current = false;
          floodHeldId.current = null;
          setFloodStop(null);
          setIsFlooded(false);
        },
      }),
    [],
  );

  // ---- Announce the connection state ------------------------------------------------------------
  useEffect(() => {
    pageWindow().dispatchEvent(new CustomEvent(CONNECTION_STATE_EVENT, { detail: { status: reading.connectionStatus, error } }));
  }, [reading.connectionStatus, error]);

  // ---- The installable-app banner ---------------------------------------------------------------
  const [installPrompt, setInstallPrompt] = useState<InstallPromptEvent | null>(null);
  useEffect(() => {
    if (typeof window === 'undefined') return;
    const onPrompt = (e: Event) => {
      e.preventDefault();
      setInstallPrompt(e as InstallPromptEvent);
    };
    window.addEventListener('beforeinstallprompt', onPrompt);
    return () => window.removeEventListener('beforeinstallprompt', onPrompt);
  }, []);

  // ---- What the valve shows, for the dashboard's tile and the frame's flood layer ---------------
  const watering = shownWatering(commands.flags, reading) === true;
  // What the watch read, for the dashboard's tile (which does not poll the gateway itself).
  const shownState = reading.isWatering === null ? null : watering;
  useEffect(
    () =>
      publishValveLiveState(device.id, {
        isWatering: shownState,
        speed: reading.speed,
        faults: reading.faults,
        battery: reading.battery,
        signal: reading.signal,
        lastUpdated: reading.lastUpdated,
      }),
    [device.id, shownState, reading.speed, reading.faults, reading.battery, reading.signal, reading.lastUpdated],
  );
  useEffect(() => () => clearValveLiveState(device.id), [device.id]);

  const setInput = <K extends keyof CardInputs>(field: K, value: CardInputs[K]) => {
    writeCardInput(valveKey, field, value, getWebStorage());
    setInputs((prev) => ({ ...prev, [field]: value }));
  };

  // The overlay is drawn over whatever view is open, with what the watch publishes here about
  // its stop: no valve card need be drawn.
  const valveName = String(device.name || 'LinkTap Valve');
  const stopText = floodOverlayText(floodStop ?? { kind: 'sending' });
  useEffect(() => {
    publishValveFloodAlarm(device.id, isFlooded ? { deviceId: device.id, valveName, flooded: true, stopText } : null);
  }, [device.id, valveName, isFlooded, stopText]);
  useEffect(() => () => publishValveFloodAlarm(device.id, null), [device.id]);

  return {
    device,
    valveKey,
    polling,
    inputs,
    setInput,
    gatewayIp,
    unit,
    canControl,
    profile,
    runCommand,
    signedIn,
    history,
    addLog,
    error,
    setError,
    commands,
    engine,
    liveDoc,
    reading,
    /** The flood state is set, or a flood stop is under way: nothing may open the valve. */
    isFlooded: () => floodedRef.current,
    installPrompt,
    setInstallPrompt,
  };
}

/** What a valve's watch holds, for its card: readings, history, the commands and the inputs. */
export type ValveStationState = ReturnType<typeof useValveStationState>;

// ---- The running watches, by device id ---------------------------------------------------------

const stations = new Map<string, ValveStationState>();
const listeners = new Set<() => void>();

function publishStation(deviceId: string, state: ValveStationState | null, previous?: ValveStationState): void {
  if (state) stations.set(deviceId, state);
  // A watch taken back removes only its own entry (its successor may already have published).
  else if (stations.get(deviceId) === previous) stations.delete(deviceId);
  else return;
  listeners.forEach((l) => l());
}

function subscribeStations(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The watch of one valve while it runs, else null. */
export function useValveStationOf(deviceId: string): ValveStationState | null {
  return useSyncExternalStore(
    subscribeStations,
    () => stations.get(deviceId) ?? null,
    () => null,
  );
}

/** The watch over one valve; draws nothing. */
export function ValveStation({ device }: { device: DeviceRecord }): null {
  const state = useValveStationState(device);
  const last = useRef<ValveStationState | null>(null);
  useEffect(() => {
    last.current = state;
    publishStation(device.id, state);
  });
  useEffect(() => {
    const id = device.id;
    return () => {
      if (last.current) publishStation(id, null, last.current);
    };
  }, [device.id]);
  return null;
}

const valvesOf = (devices: readonly DeviceRecord[]) => devices.filter((d) => d.type === 'linktap_valve');

/** One watch per LinkTap valve of the active vessel, following the device list. */
export function ValveWatches(): ReactNode {
  const [valves, setValves] = useState(() => valvesOf(getDevices()));
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setValves(valvesOf(getDevices()))), []);
  return valves.map((d) => createElement(ValveStation, { key: `${d.id}:${valveKeyOf(d)}`, device: d }));
}

/**
 * The valve watches as the root frame's background work: while a member is signed in, one
 * watch per valve runs whatever view is open. Answers what the frame draws for them (nothing
 * visible).
 */
export function useValveFloodWatch({ signedIn }: { signedIn: boolean }): ReactNode {
  return signedIn ? createElement(ValveWatches) : null;
}
