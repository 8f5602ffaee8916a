// Helpers for the valve tests: a fresh page per test (memory storage, a manual clock, page
// visibility the test controls, the vessel's device list), a hub whose calls answer from a
// script and record what they were asked, and a gateway that records every POST.

import { createManualClock, type ManualClock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { HubHttpError, type HeldAck, type HeldCancel, type HeldPoll, type HeldView, type HubProbe, type HubStatus, type ValveCommand } from '../../hub/index';
import type { BasicResponse } from '../../shell/index';
import { forgetPollMemory } from '../valves/valvePolling';
import { type ValveEnvironment, type ValveHubCalls } from '../valves/valveEnvironment';
import { setDevicesEnvironment } from '../devicesEnvironment';

export const VID = 'v_boat00001';
export const VALVE = 'LT-VALVE-01';
export const GATEWAY_IP = '192.168.8.50';
export const GATEWAY_ID = 'GW-0001';

export const HUB_RECORD: DeviceRecord = { id: 'hub_abc123', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true };
export const VALVE_RECORD: DeviceRecord = { id: 'mgt_lt_abc', name: 'Fresh water', type: 'linktap_valve', role: 'Valve', linktapDeviceId: VALVE };

export const LINKTAP_STATUS: HubStatus = { hubId: 'hub_abc123', capabilities: ['linktap', 'sensors'] };

/** The relay's answer while no hub is connected. */
export const relayOffline = () => new HubHttpError(503, 'No hub is connected for this vehicle right now.', 'relay');

export interface HubCall {
  name: keyof ValveHubCalls;
  args: unknown[];
}

export interface ScriptedHub extends ValveHubCalls {
  calls: HubCall[];
  /** The valve commands sent, with whether a hold was asked and whether they went by the relay. */
  commands: { command: ValveCommand; hold: boolean; viaRelay: boolean }[];
  probeAnswer: () => HubProbe;
  commandAnswer: (command: ValveCommand, viaRelay: boolean, hold: boolean) => HeldAck | null | Promise<HeldAck | null>;
  stateAnswer: (since: unknown) => unknown | Promise<unknown>;
  heldPolls: (id: string, wait: number) => HeldPoll | Promise<HeldPoll>;
  heldList: () => HeldView[] | null;
  cancelAnswer: () => HeldCancel;
  callsOf(name: keyof ValveHubCalls): HubCall[];
}

export function scriptedHub(): ScriptedHub {
  const hub: ScriptedHub = {
    calls: [],
    commands: [],
    probeAnswer: () => ({ reachable: true, status: LINKTAP_STATUS }),
    commandAnswer: () => null,
    stateAnswer: () => ({ rev: '1', valves: [] }),
    heldPolls: () => ({ kind: 'error' }),
    heldList: () => [],
    cancelAnswer: () => ({ kind: 'error' }),
    callsOf: (name) => hub.calls.filter((c) => c.name === name),
    probeHub: async (...args) => {
      hub.calls.push({ name: 'probeHub', args });
      return hub.probeAnswer();
    },
    hubValveCommand: async (command, ctx = {}, opts = {}) => {
      hub.calls.push({ name: 'hubValveCommand', args: [command, ctx, opts] });
      const viaRelay = ctx.viaRelay === true;
      const hold = opts.hold === true;
      hub.commands.push({ command, hold, viaRelay });
      return hub.commandAnswer(command, viaRelay, hold);
    },
    hubValveState: async (...args) => {
      hub.calls.push({ name: 'hubValveState', args });
      return hub.stateAnswer(args[0]?.since);
    },
    pollHeldCommand: async (...args) => {
      hub.calls.push({ name: 'pollHeldCommand', args });
      return hub.heldPolls(args[1], args[2] ?? 0);
    },
    listHeldCommands: async (...args) => {
      hub.calls.push({ name: 'listHeldCommands', args });
      return hub.heldList();
    },
    cancelHeldCommand: async (...args) => {
      hub.calls.push({ name: 'cancelHeldCommand', args });
      return hub.cancelAnswer();
    },
  };
  return hub;
}

/** A gateway answer as `unifiedFetch` hands it back. */
export function gatewayAnswer(status: number, text: string): BasicResponse {
  return { ok: status >= 200 && status <= 299, status, text: async () => text, json: async <T>() => JSON.parse(text) as T };
}

export interface GatewayPost {
  url: string;
  body: unknown;
}

export interface RecordingGateway {
  posts: GatewayPost[];
  answer: () => BasicResponse | Promise<BasicResponse>;
  post(url: string, body: string): Promise<BasicResponse>;
}

export function recordingGateway(answerText = '{"cmd":7,"ret":0}'): RecordingGateway {
  const gw: RecordingGateway = {
    posts: [],
    answer: () => gatewayAnswer(200, answerText),
    post: async (url, body) => {
      gw.posts.push({ url, body: JSON.parse(body) });
      return gw.answer();
    },
  };
  return gw;
}

export interface ValveTestPage {
  storage: MemoryStorage;
  clock: ManualClock;
  hub: ScriptedHub;
  gateway: RecordingGateway;
  devices: DeviceRecord[];
  setVisible(visible: boolean): void;
  /** Connects or drops the cloud's live feed (connected at the start). */
  setCloudUp(up: boolean): void;
  env(replacement: Partial<ValveEnvironment>): void;
  /** Lets pending promise callbacks run, firing timers due by now on the way. */
  settle(): Promise<void>;
  /** Moves the clock on by `ms` in small steps, letting promises settle between them. */
  advance(ms: number, stepMs?: number): Promise<void>;
  done(): void;
}

export function valveTestPage(opts: { devices?: DeviceRecord[]; signedIn?: boolean; canDialLan?: boolean } = {}): ValveTestPage {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', VID);
  forgetPollMemory();
  const clock = createManualClock();
  const hub = scriptedHub();
  const gateway = recordingGateway();
  const devices = opts.devices ?? [HUB_RECORD, VALVE_RECORD];
  let visible = true;
  const visibilityListeners = new Set<() => void>();
  let cloudUp = true;
  const cloudListeners = new Set<() => void>();
  const restores: (() => void)[] = [
    setDevicesEnvironment({
      valves: {
        clock,
        canDialLan: () => opts.canDialLan ?? true,
        inDesktopShell: () => true,
        gatewayPost: (url, body) => gateway.post(url, body),
        hub,
        hubContext: () => ({ vid: VID }),
        isSignedIn: async () => opts.signedIn ?? true,
        cloudLinkUp: () => cloudUp,
        onCloudLinkChange: (fn) => {
          cloudListeners.add(fn);
          return () => cloudListeners.delete(fn);
        },
        activeVid: () => VID,
        isDemoVessel: () => false,
        devices: () => devices,
        isVisible: () => visible,
        onVisibilityChange: (fn) => {
          visibilityListeners.add(fn);
          return () => visibilityListeners.delete(fn);
        },
        sessionStorage: () => storage,
      },
    }),
  ];
  const flush = async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  };
  return {
    storage,
    clock,
    hub,
    gateway,
    devices,
    setVisible(v) {
      visible = v;
      for (const fn of [...visibilityListeners]) fn();
    },
    setCloudUp(up) {
      cloudUp = up;
      for (const fn of [...cloudListeners]) fn();
    },
    env: (replacement) => restores.push(setDevicesEnvironment({ valves: replacement })),
    settle: async () => {
      await flush();
      clock.advance(0);
      await flush();
    },
    advance: async (ms, stepMs = 100) => {
      let left = ms;
      while (left > 0) {
        const step = Math.min(stepMs, left);
        clock.advance(step);
        left -= step;
        await flush();
      }
    },
    done: () => {
      while (restores.length) restores.pop()!();
      setWebStorage(null);
    },
  };
}

/** A log that records its lines, for the engines' `log` input. */
export function recordingLog() {
  const lines: [string, string][] = [];
  return {
    lines,
    log: (type: string, message: string) => void lines.push([type, message]),
    messages: () => lines.map((l) => l[1]),
  };
}
