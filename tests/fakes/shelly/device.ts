// The working part of a fake Shelly Gen2 device, without sockets: the JSON-RPC methods the
// page calls, answered from a small state (status, web hooks with a slot limit, switches,
// set-up flags, the authentication hash), every call recorded, and faults that the test
// arms to answer a method the way a real device fails. The HTTP server in server.ts puts
// digest authentication in front of it; unit tests may call `call` directly as the page's
// `rpc` seam.

export interface ShellyHook {
  id: number;
  cid: number;
  enable: boolean;
  event: string;
  name: string;
  urls: string[];
}

export interface RpcError {
  code: number;
  message: string;
}

/** What one RPC call answered: a result, or a device error. */
export type RpcOutcome = { result: unknown } | { error: RpcError };

export interface RecordedRpcCall {
  method: string;
  params: Record<string, unknown>;
  /** Whether the call passed authentication (always true when the device has no password). */
  authenticated: boolean;
  outcome: RpcOutcome | null;
}

/** A fault answers calls of `method` (any method when absent) with an error instead. */
export interface RpcFault {
  method?: string;
  /** How many calls it answers; default 1, Infinity for all. */
  times?: number;
  error: RpcError;
}

export interface FakeShellyDeviceOptions {
  /** The device's own id, as it reports in `src` and the page writes into hook URLs. */
  id?: string;
  model?: string;
  app?: string;
  ver?: string;
  /** `Shelly.CheckForUpdate` offers this stable version (null: none). */
  stableUpdate?: string | null;
  /** Components by key ("flood:0", "wifi", …), as `Shelly.GetStatus` answers them. */
  status?: Record<string, unknown>;
  /** Event names `Webhook.ListSupported` lists, in order. */
  supportedEvents?: string[];
  /** Older firmware answers ListSupported with a `types` object instead of `hook_types`. */
  listSupportedAsTypes?: boolean;
  /** How many hooks the device can hold (real devices: 20). */
  hookSlots?: number;
  hooks?: Omit<ShellyHook, 'id'>[];
  /** Sensor add-on peripherals, as `SensorAddon.GetPeripherals` answers them. */
  peripherals?: Record<string, Record<string, unknown>>;
  /** Whether the device has a sensor add-on at all (SensorAddon.* fail without one). */
  sensorAddon?: boolean;
  /** `BLE.SetConfig` says a restart is required. */
  bleRestartRequired?: boolean;
  /** Networks `Wifi.Scan` reports; `pass` is the one that joins it ("" for an open network). */
  wifiNetworks?: FakeWifiNetwork[];
  /** `Wifi.GetStatus` polls after `Wifi.SetConfig` until the device has joined (default 2). */
  joinAfterPolls?: number;
  /** The address the device gets once joined. */
  joinedIp?: string;
  /** Firmware that keeps only the first URL of each hook it is given. */
  oneUrlPerHook?: boolean;
}

export interface FakeWifiNetwork {
  ssid: string;
  rssi: number;
  pass?: string;
}

export const MAX_URLS_PER_HOOK = 5;

const NOT_FOUND = (method: string): RpcError => ({ code: 404, message: `No handler for ${method}` });
const INVALID = (message: string): RpcError => ({ code: -103, message });

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export class FakeShellyDevice {
  readonly id: string;
  readonly model: string;
  readonly app: string;
  ver: string;
  stableUpdate: string | null;
  status: Record<string, unknown>;
  supportedEvents: string[];
  listSupportedAsTypes: boolean;
  hookSlots: number;
  hooks: ShellyHook[] = [];
  peripherals: Record<string, Record<string, unknown>>;
  sensorAddon: boolean;
  bleRestartRequired: boolean;
  wifiNetworks: FakeWifiNetwork[];
  joinAfterPolls: number;
  joinedIp: string;
  oneUrlPerHook: boolean;
  /** The station settings `Wifi.SetConfig` stored, and the polls of `Wifi.GetStatus` since. */
  sta: { ssid: string; pass: string; is_open: boolean; enable: boolean } | null = null;
  wifiPolls = 0;
  /** Set-up calls seen, in order (reboots, updates, BLE and UI settings, auth changes). */
  readonly setupLog: { method: string; params: Record<string, unknown> }[] = [];
  readonly calls: RecordedRpcCall[] = [];
  /** The SHA-256 ha1 the device checks; null when no password is set. */
  ha1: string | null = null;
  realm: string;

  private nextHookId = 1;
  private faults: RpcFault[] = [];

  constructor(opts: FakeShellyDeviceOptions = {}) {
    this.id = opts.id ?? 'shellyplusht-a0b1c2d3e4f5';
    this.model = opts.model ?? 'SNSN-0013A';
    this.app = opts.app ?? 'PlusHT';
    this.ver = opts.ver ?? '1.4.4';
    this.stableUpdate = opts.stableUpdate ?? null;
    this.realm = this.id;
    this.status = structuredClone(
      opts.status ?? {
        sys: { mac: 'A0B1C2D3E4F5', uptime: 1200 },
        wifi: { sta_ip: '127.0.0.1', status: 'got ip', ssid: 'boat', rssi: -58 },
        'temperature:0': { id: 0, tC: 21.5, tF: 70.7 },
        'humidity:0': { id: 0, rh: 48.2 },
        'devicepower:0': { id: 0, battery: { V: 5.9, percent: 86 } },
      },
    );
    this.supportedEvents = [...(opts.supportedEvents ?? ['temperature.change', 'humidity.change', 'devicepower.change'])];
    this.listSupportedAsTypes = opts.listSupportedAsTypes ?? false;
    this.hookSlots = opts.hookSlots ?? 20;
    for (const h of opts.hooks ?? []) this.hooks.push({ ...h, urls: [...h.urls], id: this.nextHookId++ });
    this.peripherals = structuredClone(opts.peripherals ?? {});
    this.sensorAddon = opts.sensorAddon ?? false;
    this.bleRestartRequired = opts.bleRestartRequired ?? true;
    this.wifiNetworks = structuredClone(opts.wifiNetworks ?? []);
    this.joinAfterPolls = opts.joinAfterPolls ?? 2;
    this.joinedIp = opts.joinedIp ?? '192.168.8.77';
    this.oneUrlPerHook = opts.oneUrlPerHook ?? false;
  }

  /** Arms a fault; it answers the next matching calls (once unless `times` says otherwise). */
  fail(fault: RpcFault): void {
    this.faults.push({ times: 1, ...fault });
  }

  clearFaults(): void {
    this.faults = [];
  }

  /** Recorded calls of one method. */
  callsOf(method: string): RecordedRpcCall[] {
    return this.calls.filter((c) => c.method === method);
  }

  hooksFor(event: string): ShellyHook[] {
    return this.hooks.filter((h) => h.event === event);
  }

  /**
   * Answers one call. `authenticated` false means the caller did not pass the digest check;
   * such a call is only recorded here (the server answers it with a challenge).
   */
  call(method: string, params: unknown = {}, authenticated = true): RpcOutcome {
    const p = isRecord(params) ? params : {};
    const record: RecordedRpcCall = { method, params: structuredClone(p), authenticated, outcome: null };
    this.calls.push(record);
    if (!authenticated) return { error: { code: 401, message: 'Unauthorized' } };
    const outcome = this.faultFor(method) ?? this.dispatch(method, p);
    record.outcome = outcome;
    return outcome;
  }

  /** Methods a real device answers without authentication. */
  static isOpenMethod(method: string): boolean {
    return method === 'Shelly.GetDeviceInfo';
  }

  private faultFor(method: string): RpcOutcome | null {
    const i = this.faults.findIndex((f) => f.method === undefined || f.method === method);
    if (i < 0) return null;
    const fault = this.faults[i];
    fault.times = (fault.times ?? 1) - 1;
    if (fault.times <= 0) this.faults.splice(i, 1);
    return { error: { ...fault.error } };
  }

  private componentKeys(): string[] {
    return Object.keys(this.status).filter((k) => /^[a-z0-9_]+:\d+$/i.test(k));
  }

  private dispatch(method: string, p: Record<string, unknown>): RpcOutcome {
    const ok = (result: unknown): RpcOutcome => ({ result });
    const err = (error: RpcError): RpcOutcome => ({ error });
    switch (method) {
      case 'Shelly.GetDeviceInfo':
        return ok({
          name: null,
          id: this.id,
          mac: String((this.status.sys as Record<string, unknown> | undefined)?.mac ?? ''),
          model: this.model,
          gen: 2,
          fw_id: `20240101-000000/${this.ver}`,
          ver: this.ver,
          app: this.app,
          auth_en: this.ha1 !== null,
          auth_domain: this.ha1 !== null ? this.realm : null,
        });
      case 'Shelly.GetStatus':
        return ok(structuredClone(this.status));
      case 'Shelly.CheckForUpdate':
        return ok(this.stableUpdate ? { stable: { build_id: 'x', version: this.stableUpdate } } : {});
      case 'Wifi.Scan':
        return ok({ results: this.wifiNetworks.map((n) => ({ ssid: n.ssid, rssi: n.rssi, auth: n.pass ? 3 : 0, channel: 6 })) });
      case 'Wifi.SetConfig':
        return this.setWifi(p);
      case 'Wifi.GetStatus':
        return ok(this.wifiStatus());
      case 'Voltmeter.SetConfig':
        this.setupLog.push({ method, params: structuredClone(p) });
        return ok({ restart_required: false });
      case 'Shelly.Update':
      case 'Shelly.Reboot':
      case 'HT_UI.SetConfig':
      case 'BLE.SetConfig':
        this.setupLog.push({ method, params: structuredClone(p) });
        if (method === 'BLE.SetConfig') return ok({ restart_required: this.bleRestartRequired });
        if (method === 'HT_UI.SetConfig') return ok({ restart_required: false });
        return ok(null);
      case 'Shelly.SetAuth':
        return this.setAuth(p);
      case 'Shelly.FactoryReset':
        // Recorded; the test reads it from the set-up log. The device forgets its password
        // and hooks, as a real one does before it reboots into its set-up hotspot.
        this.setupLog.push({ method, params: structuredClone(p) });
        this.ha1 = null;
        this.hooks = [];
        return ok(null);
      case 'Switch.Set':
        return this.setSwitch(p);
      case 'SensorAddon.GetPeripherals':
        if (!this.sensorAddon) return err(NOT_FOUND(method));
        return ok(structuredClone(this.peripherals));
      case 'SensorAddon.AddPeripheral':
        return this.addPeripheral(p);
      case 'Webhook.ListSupported':
        if (this.listSupportedAsTypes) {
          return ok({ types: Object.fromEntries(this.supportedEvents.map((e) => [e, { attrs: [] }])) });
        }
        return ok({ hook_types: [...this.supportedEvents] });
      case 'Webhook.List':
        return ok({ hooks: structuredClone(this.hooks), rev: this.hooks.length });
      case 'Webhook.Create':
        return this.createHook(p);
      case 'Webhook.Update':
        return this.updateHook(p);
      case 'Webhook.Delete': {
        const i = this.hooks.findIndex((h) => h.id === p.id);
        if (i < 0) return err({ code: -105, message: `Argument 'id', value ${String(p.id)} not found!` });
        this.hooks.splice(i, 1);
        return ok({ rev: this.hooks.length });
      }
      default:
        return err(NOT_FOUND(method));
    }
  }

  private checkUrls(urls: unknown): string[] | RpcError {
    if (!Array.isArray(urls) || !urls.every((u) => typeof u === 'string')) return INVALID('urls must be a list of text');
    if (urls.length > MAX_URLS_PER_HOOK) return INVALID(`Too many urls: at most ${MAX_URLS_PER_HOOK}`);
    // Some firmware accepts a list but keeps its first URL only, without saying so.
    return this.oneUrlPerHook ? urls.slice(0, 1) : [...urls];
  }

  private setWifi(p: Record<string, unknown>): RpcOutcome {
    const sta = isRecord(p.config) && isRecord(p.config.sta) ? p.config.sta : null;
    if (!sta || typeof sta.ssid !== 'string' || sta.ssid === '') return { error: INVALID('config.sta.ssid is required') };
    this.sta = {
      ssid: sta.ssid,
      pass: typeof sta.pass === 'string' ? sta.pass : '',
      is_open: sta.is_open === true,
      enable: sta.enable !== false,
    };
    this.wifiPolls = 0;
    this.setupLog.push({ method: 'Wifi.SetConfig', params: structuredClone(p) });
    return { result: { restart_required: false } };
  }

  /** Joined after `joinAfterPolls` polls with the network's password; "connecting" for ever with a wrong one. */
  private wifiStatus(): Record<string, unknown> {
    if (!this.sta) return { sta_ip: null, status: 'disconnected', ssid: null, rssi: 0 };
    this.wifiPolls++;
    const net = this.wifiNetworks.find((n) => n.ssid === this.sta!.ssid);
    const passOk = net !== undefined && (net.pass ?? '') === (this.sta.is_open ? '' : this.sta.pass);
    if (!net || !passOk || this.wifiPolls < this.joinAfterPolls) return { sta_ip: null, status: 'connecting', ssid: null, rssi: 0 };
    return { sta_ip: this.joinedIp, status: 'got ip', ssid: net.ssid, rssi: net.rssi };
  }

  private createHook(p: Record<string, unknown>): RpcOutcome {
    if (typeof p.event !== 'string' || !this.supportedEvents.includes(p.event)) {
      return { error: INVALID(`Unsupported event ${String(p.event)}`) };
    }
    const urls = this.checkUrls(p.urls);
    if (!Array.isArray(urls)) return { error: urls };
    if (this.hooks.length >= this.hookSlots) return { error: { code: -108, message: 'Resource exhausted: no free hook slots' } };
    const hook: ShellyHook = {
      id: this.nextHookId++,
      cid: typeof p.cid === 'number' ? p.cid : 0,
      enable: p.enable !== false,
      event: p.event,
      name: typeof p.name === 'string' ? p.name : '',
      urls,
    };
    this.hooks.push(hook);
    return { result: { id: hook.id, rev: this.hooks.length } };
  }

  private updateHook(p: Record<string, unknown>): RpcOutcome {
    const hook = this.hooks.find((h) => h.id === p.id);
    if (!hook) return { error: { code: -105, message: `Argument 'id', value ${String(p.id)} not found!` } };
    if (p.urls !== undefined) {
      const urls = this.checkUrls(p.urls);
      if (!Array.isArray(urls)) return { error: urls };
      hook.urls = urls;
    }
    if (typeof p.enable === 'boolean') hook.enable = p.enable;
    if (typeof p.name === 'string') hook.name = p.name;
    if (typeof p.event === 'string') hook.event = p.event;
    return { result: { rev: this.hooks.length } };
  }

  private setSwitch(p: Record<string, unknown>): RpcOutcome {
    const key = `switch:${String(p.id)}`;
    const sw = this.status[key];
    if (!isRecord(sw)) return { error: INVALID(`No switch with id ${String(p.id)}`) };
    if (typeof p.on !== 'boolean') return { error: INVALID('on must be a boolean') };
    const wasOn = sw.output === true;
    sw.output = p.on;
    if (!p.on) sw.apower = 0;
    return { result: { was_on: wasOn } };
  }

  private addPeripheral(p: Record<string, unknown>): RpcOutcome {
    if (!this.sensorAddon) return { error: NOT_FOUND('SensorAddon.AddPeripheral') };
    const type = typeof p.type === 'string' ? p.type : '';
    if (!type) return { error: INVALID('type is required') };
    const group = (this.peripherals[type] ??= {});
    const taken = new Set(Object.keys(group).map((k) => Number(k.split(':')[1])));
    let n = 100;
    while (taken.has(n)) n++;
    const key = `${type}:${n}`;
    group[key] = {};
    this.setupLog.push({ method: 'SensorAddon.AddPeripheral', params: structuredClone(p) });
    return { result: { [key]: {} } };
  }

  private setAuth(p: Record<string, unknown>): RpcOutcome {
    if (p.user !== 'admin') return { error: INVALID('user must be admin') };
    if (p.realm !== this.realm) return { error: INVALID('realm does not match the device') };
    if (p.ha1 === null) this.ha1 = null;
    else if (typeof p.ha1 === 'string' && /^[0-9a-f]{64}$/.test(p.ha1)) this.ha1 = p.ha1;
    else return { error: INVALID('ha1 must be a lower-case SHA-256 hex digest') };
    this.setupLog.push({ method: 'Shelly.SetAuth', params: structuredClone(p) });
    return { result: null };
  }

  /** Component ids by name, as the status lists them (for tests that check `cid`). */
  componentIds(): Record<string, number[]> {
    const out: Record<string, number[]> = {};
    for (const k of this.componentKeys()) {
      const [name, n] = k.split(':');
      (out[name] ??= []).push(Number(n));
    }
    return out;
  }
}
