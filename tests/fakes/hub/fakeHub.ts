// A small working stand-in for the vessel hub (or, with `lite`, for a router's hub-lite
// agent), for tests and development runs. It listens on its own port (0: any free one) of a
// loopback address, answers the hub API under /api/hub/ as the page relies on it (the
// unkeyed ping, identity and set-up calls; every other route only with a member key as
// `x-mgtl-key` or as a bearer token), and, as an agent, the management door under
// /cgi-bin/. It records what it received, can be told to fail, can be taken off the LAN
// (`stop`) and back (`start`), and offers the cloud relay a link over which calls arrive
// without a member key, as they do over the hub's own cloud connection.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';

import { readBody } from '../readBody';

export type HubRequestDoor = 'lan' | 'relay';

export interface RecordedHubRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  door: HubRequestDoor;
  /** The key the caller presented (x-mgtl-key or bearer), or null. */
  key: string | null;
  /** Parsed JSON, or the raw text for a text body, or undefined. */
  body: unknown;
  status: number;
}

/** A fault answers matching requests instead of the handler. */
export interface HubFault {
  path?: string;
  method?: string;
  door?: HubRequestDoor;
  /** How many requests it answers; default 1, Infinity for all. */
  times?: number;
  status?: number;
  json?: unknown;
  text?: string;
  delayMs?: number;
  /** Never answer. */
  hang?: boolean;
  /** Close the connection without an answer. */
  drop?: boolean;
}

export interface HubReply {
  status?: number;
  json?: unknown;
  text?: string;
}

export interface HubRequestContext {
  method: string;
  path: string;
  query: URLSearchParams;
  body: unknown;
  rawBody: string;
  door: HubRequestDoor;
  key: string | null;
}

export type HubHandler = (ctx: HubRequestContext) => HubReply | Promise<HubReply>;

export interface FakeHubOptions {
  host?: string;
  port?: number;
  /** A router's hub-lite agent instead of a full hub. */
  lite?: boolean;
  version?: string;
  hubId?: string;
  platform?: string;
  capabilities?: string[];
  /** Signed to this vessel already. */
  vid?: string;
  name?: string;
  /** Unclaimed and within its set-up window (default: true unless signed). */
  adoptable?: boolean;
  configDamaged?: boolean;
  /** Member keys the hub holds. */
  memberKeys?: string[];
  /** Management keys an agent accepts on /cgi-bin/mgmt. */
  mgmtKeys?: string[];
  /** The hub can update itself (false: POST /api/hub/update answers 404). */
  selfUpdate?: boolean;
  /** Clock in ms, for the live GPS and valve-state documents. */
  now?: () => number;
  /** How the hub's wiring of a handed-over sensor goes (default: wired after 2 looks). */
  sensorWiring?: SensorWiringScript;
  /**
   * An agent on Quaybright OS (its OS record), or on the vendor firmware (null: the OS and
   * network routes answer 501). Default: Quaybright OS 1.4.2.
   */
  os?: AgentOs | null;
  /** The routers on the vessel network the hub can sign in to, by address. */
  lanRouters?: Record<string, LanRouterStandIn>;
}

/** A router the hub reaches on the vessel network: its sign-in, its probe and what a read gives. */
export interface LanRouterStandIn {
  vendor: string;
  /** None: the router takes no sign-in (a dish). */
  password?: string;
  probe: Record<string, unknown>;
  gpsSupported?: 'yes' | 'no' | 'unknown';
  /** The state a refresh reads: {wan, modem} or {wan, dish} (`okAtMs` is added), or {error}. */
  state: Record<string, unknown>;
}

/** A router handed to the hub, as its router list shows it. */
export interface HubManagedRouter {
  id: string;
  vendor: string;
  name: string;
  host: string;
  port?: number;
  username?: string;
  hasPassword: boolean;
  agentToken?: string;
  gpsEnabled: boolean;
  gpsDevId?: string;
  gpsSupported?: 'yes' | 'no' | 'unknown';
  pollSecs?: number;
  apn?: { mode: string; apn?: string };
  /** Null until the hub has read it. */
  state: Record<string, unknown> | null;
}

export interface AgentOs {
  version: string;
  profile?: string;
  upstream?: string;
}

/** What a Quaybright OS agent reports of its network (`/api/hub/net/*`). */
export interface AgentNet {
  wan: Record<string, unknown>;
  lan: Record<string, unknown>;
  wifi: { radios: Record<string, unknown>[] };
  mode: string;
  reservations: Record<string, unknown>[];
  clients: Record<string, unknown>[];
}

/** The hub looks for a handed-over sensor `looks` times (once per sensor-list read), then ends as told. */
export interface SensorWiringScript {
  looks?: number;
  outcome?: 'wired' | 'failed';
  lastError?: string;
  /** Where it reached the sensor (default: the first host of the request). */
  host?: string;
}

/** A sensor the hub was asked to wire, as its sensor list shows it. */
export interface WiringSensor {
  id: string;
  state: string;
  host: string;
  attempts: number;
  lastError?: string;
  bleDisabled?: boolean;
  /** The request as received. */
  request: Record<string, unknown>;
}

export interface LinktapValve {
  devId: string;
  watering: string;
  [field: string]: unknown;
}

export interface FakeHubState {
  lite: boolean;
  hubId: string;
  version: string;
  platform: string;
  capabilities: string[];
  registered: boolean;
  adoptable: boolean;
  configDamaged: boolean;
  vid: string;
  name: string;
  /** The cloud credential handed over at set-up (or later by /api/hub/token). */
  token: string;
  heartbeatSecs: number;
  enabled: boolean;
  webUiEnabled: boolean;
  httpPort: number;
  updateAvailable: string | null;
  selfUpdate: boolean;
  shellySecret: string;
  shellyIngestArmed: boolean;
  memberKeys: Set<string>;
  mgmtKeys: Set<string>;
  /** The agent has collected its management key (false: the management door answers 503). */
  mgmtReady: boolean;
  sensors: WiringSensor[];
  routers: HubManagedRouter[];
  /** Router actions in the order received (passwords left out). */
  routerActions: Record<string, unknown>[];
  gps: Record<string, unknown> | null;
  /** The newest live GPS answer ({fix, hb}) with its time; null when there is none. */
  gpsLive: { at: number; body: Record<string, unknown> } | null;
  /** Long polls of the live GPS are held for their `wait` until a newer fix (off: 204 at once). */
  gpsLiveHolds: boolean;
  valves: Map<string, LinktapValve>;
  valveRev: number;
  /** Valve commands in the order received, with the door they came through. */
  valveCommands: { door: HubRequestDoor; body: Record<string, unknown> }[];
  routerCommands: string[];
  /** The agent's operating system; null: vendor firmware. */
  os: AgentOs | null;
  net: AgentNet;
  osUpgrades: number;
  reboots: number;
  lockdownRaw: string;
  refreshes: number;
  updates: number;
}

/** What the cloud relay uses to reach the hub over its own connection. */
export interface FakeHubLink {
  readonly hubId: string;
  deliver(req: { method: string; path: string; body?: unknown }): Promise<{ status: number; text: string }>;
  setMemberKeys(keys: readonly string[]): void;
}

export interface FakeHub {
  readonly host: string;
  readonly port: number;
  /** "http://host:port" */
  readonly url: string;
  readonly state: FakeHubState;
  readonly requests: RecordedHubRequest[];
  route(method: string, path: string, handler: HubHandler): void;
  fail(fault: HubFault): void;
  /** Requests received on `path` (without query), optionally only through one door. */
  requestsTo(path: string, door?: HubRequestDoor): RecordedHubRequest[];
  link(): FakeHubLink;
  /** Sets the live GPS answer served from now on. */
  setGpsLive(body: Record<string, unknown>, at?: number): void;
  /** Takes the LAN door down: connections are refused until `start`. */
  stop(): Promise<void>;
  start(): Promise<void>;
  close(): Promise<void>;
}

const MAX_BODY_BYTES = 256 * 1024;
/** Marks a call a fake cloud relays to this hub over its LAN socket. */
export const RELAYED_HEADER = 'x-fake-relayed';
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function presentedKey(headers: IncomingMessage['headers']): string | null {
  const header = headers['x-mgtl-key'];
  if (typeof header === 'string' && header !== '') return header;
  const m = /^Bearer (\S+)$/.exec(headers.authorization ?? '');
  return m ? m[1] : null;
}

const json = (status: number, body: unknown): HubReply => ({ status, json: body });
const refused = (status: number, error: string): HubReply => ({ status, json: { error } });

/** Paths that answer without a key: a hub that is not enrolled yet has none to check. */
const UNKEYED = new Set(['/api/hub/ping', '/api/hub/identity', '/api/hub/bootstrap']);

export async function startFakeHub(opts: FakeHubOptions = {}): Promise<FakeHub> {
  const host = opts.host ?? '127.0.0.1';
  const now = opts.now ?? Date.now;
  const registered = typeof opts.vid === 'string' && opts.vid !== '';
  const state: FakeHubState = {
    lite: opts.lite === true,
    hubId: opts.hubId ?? (opts.lite ? 'mgt_net_fake000001' : 'hub_fake000001'),
    version: opts.version ?? (opts.lite ? '0.15.2' : '2.4.0'),
    platform: opts.platform ?? (opts.lite ? 'openwrt' : 'linux'),
    capabilities: opts.capabilities ?? (opts.lite ? [] : ['linktap', 'sensors', 'routers', 'gps_discover', 'web_ui_toggle']),
    registered,
    adoptable: opts.adoptable ?? !registered,
    configDamaged: opts.configDamaged === true,
    vid: opts.vid ?? '',
    name: opts.name ?? '',
    token: '',
    heartbeatSecs: 60,
    enabled: true,
    webUiEnabled: true,
    httpPort: 0,
    updateAvailable: null,
    selfUpdate: opts.selfUpdate ?? true,
    shellySecret: '',
    shellyIngestArmed: false,
    memberKeys: new Set(opts.memberKeys ?? []),
    mgmtKeys: new Set(opts.mgmtKeys ?? []),
    mgmtReady: true,
    sensors: [],
    routers: [],
    routerActions: [],
    gps: null,
    gpsLive: null,
    gpsLiveHolds: false,
    valves: new Map(),
    valveRev: 1,
    valveCommands: [],
    routerCommands: [],
    os: opts.os === undefined ? { version: '1.4.2', profile: 'marine' } : opts.os,
    net: {
      wan: { wan: 'lte', up: true, ip: '10.64.9.9' },
      lan: { ip: '192.168.8.1', netmask: '255.255.255.0', dhcpStart: '192.168.8.100', dhcpEnd: '192.168.8.249' },
      wifi: { radios: [{ device: 'radio0', band: '2g', channel: 6, networks: [{ iface: 'wlan0', ssid: 'BoatNet', enabled: true }] }] },
      mode: 'router',
      reservations: [],
      clients: [{ mac: 'AA:BB:CC:00:11:22', ip: '192.168.8.50', online: true, link: '5g' }],
    },
    osUpgrades: 0,
    reboots: 0,
    lockdownRaw: '',
    refreshes: 0,
    updates: 0,
  };
  const requests: RecordedHubRequest[] = [];
  const faults: (HubFault & { left: number })[] = [];
  const extra = new Map<string, HubHandler>();
  const valveWaiters = new Set<() => void>();

  const valveDoc = () => ({ rev: String(state.valveRev), valves: [...state.valves.values()] });
  const bumpValves = () => {
    state.valveRev++;
    for (const w of [...valveWaiters]) w();
  };

  async function waitForValveChange(since: string, waitSecs: number): Promise<void> {
    if (since !== String(state.valveRev) || waitSecs <= 0) return;
    await new Promise<void>((resolve) => {
      const done = () => {
        valveWaiters.delete(done);
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(done, Math.min(waitSecs, 60) * 1000);
      valveWaiters.add(done);
    });
  }

  const statusBody = () => ({
    hubId: state.hubId,
    name: state.name,
    vid: state.vid,
    enabled: state.enabled,
    version: state.version,
    platform: state.platform,
    heartbeatSecs: state.heartbeatSecs,
    keysSynced: state.memberKeys.size,
    capabilities: state.capabilities,
    lite: state.lite,
    shellyIngestArmed: state.shellyIngestArmed,
    ...(state.updateAvailable ? { updateAvailable: state.updateAvailable } : {}),
    webUiEnabled: state.webUiEnabled,
    httpPort: state.httpPort,
  });

  // Long polls of the live GPS waiting for a newer fix (`wait` seconds, at most 25).
  const gpsWaiters = new Set<() => void>();

  async function gpsLiveReply(query: URLSearchParams): Promise<HubReply> {
    const since = Number(query.get('since') ?? 0);
    const newer = () => state.gpsLive !== null && state.gpsLive.at > since;
    const waitMs = state.gpsLiveHolds ? Math.min(25, Math.max(0, Number(query.get('wait') ?? 0) || 0)) * 1000 : 0;
    if (!newer() && waitMs > 0) {
      await new Promise<void>((resolve) => {
        const done = () => {
          clearTimeout(timer);
          gpsWaiters.delete(done);
          resolve();
        };
        const timer = setTimeout(done, waitMs);
        gpsWaiters.add(done);
      });
    }
    if (!newer()) return { status: 204 };
    return json(200, state.gpsLive!.body);
  }

  async function hubRoute(ctx: HubRequestContext): Promise<HubReply> {
    const { method, path, body } = ctx;
    const b = isRecord(body) ? body : {};
    const key = `${method} ${path}`;
    const added = extra.get(key);
    if (added) return added(ctx);

    if (state.lite) {
      const os = agentOsRoute(ctx, b);
      if (os) return os;
    }

    switch (key) {
      case 'GET /api/hub/ping':
        return json(200, {
          ok: true,
          lite: state.lite,
          version: state.version,
          registered: state.registered,
          adoptable: state.adoptable,
          configDamaged: state.configDamaged,
        });
      case 'GET /api/hub/identity':
        return json(200, { hubId: state.hubId });
      case 'POST /api/hub/bootstrap': {
        if (state.configDamaged) return refused(409, 'The hub’s configuration file is damaged.');
        if (state.registered) return refused(409, 'This hub is already signed to a vessel.');
        if (!state.adoptable) return refused(403, 'The set-up window has closed.');
        for (const f of ['vid', 'name', 'token'] as const) {
          if (typeof b[f] !== 'string' || (b[f] as string).trim() === '') return refused(400, `The field ${f} is missing.`);
        }
        state.registered = true;
        state.adoptable = false;
        state.vid = b.vid as string;
        state.name = b.name as string;
        state.token = b.token as string;
        if (typeof b.heartbeatSecs === 'number') state.heartbeatSecs = b.heartbeatSecs;
        return json(200, { ok: true, hubId: state.hubId });
      }
      case 'GET /api/hub/status':
        return json(200, statusBody());
      case 'GET /api/hub/logs':
        return json(200, { path: '/var/log/qb-hub.log', lines: ['started', `version ${state.version}`] });
      case 'POST /api/hub/config': {
        if (typeof b.name === 'string') state.name = b.name;
        if (typeof b.heartbeatSecs === 'number') state.heartbeatSecs = b.heartbeatSecs;
        if (typeof b.webUiEnabled === 'boolean') state.webUiEnabled = b.webUiEnabled;
        if (typeof b.shellySecret === 'string') {
          state.shellySecret = b.shellySecret;
          state.shellyIngestArmed = b.shellySecret !== '';
        }
        return json(200, { ok: true, shellyIngestArmed: state.shellyIngestArmed });
      }
      case 'POST /api/hub/token':
        if (typeof b.token !== 'string' || b.token === '') return refused(400, 'The field token is missing.');
        state.token = b.token;
        return json(200, { ok: true });
      case 'POST /api/hub/clear':
        state.registered = false;
        state.vid = '';
        state.token = '';
        state.memberKeys.clear();
        return { status: 204 };
      case 'POST /api/hub/update':
        if (!state.selfUpdate) return refused(404, 'Not found');
        state.updates++;
        return json(200, { ok: true });
      case 'POST /api/hub/refresh':
        state.refreshes++;
        return json(200, { ok: true });
      case 'GET /api/hub/sensors': {
        // Each read is one more look for the sensors still being wired.
        const script = opts.sensorWiring ?? {};
        for (const sensor of state.sensors) {
          if (sensor.state !== 'looking') continue;
          sensor.attempts++;
          if (sensor.attempts < (script.looks ?? 2)) continue;
          if ((script.outcome ?? 'wired') === 'wired') {
            sensor.state = 'wired';
            sensor.bleDisabled = sensor.request.bleOff === true;
            if (script.host) sensor.host = script.host;
          } else {
            sensor.state = 'failed';
            if (script.lastError) sensor.lastError = script.lastError;
          }
        }
        return json(200, { sensors: state.sensors.map(({ request: _request, ...shown }) => shown) });
      }
      case 'POST /api/hub/sensors': {
        const id = typeof b.id === 'string' ? b.id.toLowerCase() : '';
        if (b.action === 'wire') {
          if (!id || !Array.isArray(b.hooks)) return refused(400, 'A sensor id and its hooks are required.');
          const hosts = Array.isArray(b.hosts) ? b.hosts.filter((h): h is string => typeof h === 'string') : [];
          state.sensors = state.sensors.filter((x) => x.id !== id);
          state.sensors.push({ id, state: 'looking', host: hosts[0] ?? '', attempts: 0, request: structuredClone(b) });
          return json(200, { ok: true, id });
        }
        if (b.action === 'cancel') {
          const sensor = state.sensors.find((x) => x.id === id);
          if (sensor && sensor.state === 'looking') sensor.state = 'cancelled';
          return json(200, { ok: true });
        }
        return refused(400, 'Unknown action.');
      }
      case 'GET /api/hub/routers':
        return json(200, { routers: state.routers.map(listEntry) });
      case 'POST /api/hub/routers':
        return routerAction(b);
      case 'POST /api/hub/gps':
        state.gps = { ...b };
        return json(200, {
          ok: true,
          gps: { host: b.host ?? null, port: b.port ?? null, username: b.username ?? null, hasPassword: typeof b.password === 'string' && b.password !== '' },
        });
      case 'POST /api/hub/gps/discover':
        return json(200, { sources: [] });
      case 'GET /api/hub/gps/live':
        return gpsLiveReply(ctx.query);
      case 'GET /api/hub/linktap/state': {
        await waitForValveChange(ctx.query.get('since') ?? '', Number(ctx.query.get('wait') ?? 0));
        return json(200, valveDoc());
      }
      case 'POST /api/hub/linktap/valve': {
        if (typeof b.devId !== 'string' || (b.action !== 'open' && b.action !== 'close')) {
          return refused(400, 'A valve command needs devId and action.');
        }
        state.valveCommands.push({ door: ctx.door, body: { ...b } });
        const valve = state.valves.get(b.devId) ?? { devId: b.devId, watering: '0', rf: '1' };
        valve.watering = b.action === 'open' ? '1' : '0';
        state.valves.set(b.devId, valve);
        bumpValves();
        return json(200, { ok: true, devId: b.devId, action: b.action });
      }
      default:
        return refused(404, `No such hub route: ${path}`);
    }
  }

  const passwords = new Map<string, string>();

  /** A router as the hub's list shows it: whether it holds a cloud key, never the key. */
  const listEntry = ({ agentToken, ...shown }: HubManagedRouter) => ({ ...shown, agentEnrolled: agentToken !== undefined });

  /** What a sign-in to the router at `host` gives: its stand-in, or the refusal. */
  function signIn(host: string, password: unknown): { router: LanRouterStandIn } | { refusal: HubReply } {
    const router = opts.lanRouters?.[host];
    if (!router) return { refusal: refused(502, `The router at ${host} did not answer.`) };
    // Not 401: on the hub's API that is its refusal of the member's own key.
    if (router.password !== undefined && router.password !== password) return { refusal: refused(422, 'Router sign-in failed — check the admin password.') };
    return { router };
  }

  const readState = (router: LanRouterStandIn): Record<string, unknown> =>
    router.state.error ? { ...router.state } : { ...router.state, okAtMs: now() };

  function changeRouter(known: HubManagedRouter, b: Record<string, unknown>): HubReply {
    if (typeof b.agentToken === 'string' && b.agentToken !== '') known.agentToken = b.agentToken;
    if (b.host !== undefined || b.port !== undefined) {
      if (typeof b.host !== 'string' || b.host.trim() === '') return refused(400, 'A router needs a host.');
      const got = signIn(b.host, passwords.get(known.id));
      if ('refusal' in got) return got.refusal;
      known.host = b.host;
      known.port = typeof b.port === 'number' ? b.port : undefined;
      known.state = readState(got.router);
    }
    return json(200, { ok: true, id: known.id });
  }

  function routerAction(b: Record<string, unknown>): HubReply {
    const { password: _password, agentToken: _token, ...logged } = b;
    state.routerActions.push(logged);
    const id = typeof b.id === 'string' ? b.id : '';
    const known = state.routers.find((r) => r.id === id);
    switch (b.action) {
      case 'probe': {
        const got = signIn(String(b.host ?? ''), b.password);
        if ('refusal' in got) return got.refusal;
        const read = readState(got.router);
        return json(200, { ok: true, probe: got.router.probe, gpsSupported: got.router.gpsSupported ?? 'unknown', ...(read.modem ? { modem: read.modem } : {}) });
      }
      case 'add': {
        // A router the hub already has: `add` changes what is given — its address ({host,
        // port}: the hub signs in there with the password it keeps before taking it) or its
        // cloud key ({agentToken}).
        if (known && typeof b.vendor !== 'string') return changeRouter(known, b);
        if (!id || typeof b.vendor !== 'string' || typeof b.host !== 'string') return refused(400, 'A router needs an id, a vendor and a host.');
        const got = signIn(b.host, b.password);
        if (typeof b.password === 'string') passwords.set(id, b.password);
        const router: HubManagedRouter = {
          id,
          vendor: b.vendor,
          name: typeof b.name === 'string' ? b.name : '',
          host: b.host,
          port: typeof b.port === 'number' ? b.port : undefined,
          username: typeof b.username === 'string' ? b.username : undefined,
          hasPassword: typeof b.password === 'string' && b.password !== '',
          agentToken: typeof b.agentToken === 'string' ? b.agentToken : undefined,
          gpsEnabled: b.gpsEnabled === true,
          gpsDevId: typeof b.gpsDevId === 'string' ? b.gpsDevId : undefined,
          gpsSupported: 'router' in got ? got.router.gpsSupported : undefined,
          pollSecs: typeof b.pollSecs === 'number' ? b.pollSecs : undefined,
          state: 'router' in got ? readState(got.router) : { error: 'unreachable' },
        };
        state.routers = [...state.routers.filter((r) => r.id !== id), router];
        return json(200, { ok: true, id });
      }
      case 'remove':
        state.routers = state.routers.filter((r) => r.id !== id);
        return json(200, { ok: true });
      default:
        break;
    }
    if (!known) return refused(404, 'No such router.');
    switch (b.action) {
      case 'refresh': {
        const got = signIn(known.host, passwords.get(id));
        known.state = 'router' in got ? readState(got.router) : { error: String((got.refusal.json as { error?: unknown }).error) };
        // The new list entry, as the panel reads it.
        return json(200, { ok: true, ...listEntry(known) });
      }
      case 'password': {
        if (typeof b.password !== 'string' || b.password === '') return refused(400, 'A password is required.');
        // The hub proves a new sign-in against the router before keeping it.
        const got = signIn(known.host, b.password);
        if ('refusal' in got) return got.refusal;
        passwords.set(id, b.password);
        known.hasPassword = true;
        if (typeof b.username === 'string' && b.username !== '') known.username = b.username;
        known.state = readState(got.router);
        return json(200, { ok: true });
      }
      case 'gps':
        if (typeof b.gpsEnabled !== 'boolean') return refused(400, 'gpsEnabled must be true or false.');
        known.gpsEnabled = b.gpsEnabled;
        known.gpsDevId = b.gpsEnabled && typeof b.gpsDevId === 'string' ? b.gpsDevId : undefined;
        return json(200, { ok: true });
      case 'apn': {
        // {} reads the APN the router holds; {mode, apn} sets it and answers what it holds then.
        if (b.mode !== undefined) {
          if (b.mode !== 'auto' && b.mode !== 'manual') return refused(400, 'The APN mode is auto or manual.');
          if (b.mode === 'manual' && (typeof b.apn !== 'string' || b.apn === '')) return refused(400, 'A manual APN needs a name.');
          known.apn = b.mode === 'manual' ? { mode: 'manual', apn: String(b.apn) } : { mode: 'auto' };
        }
        const apn = known.apn ?? { mode: 'auto' };
        return json(200, { ok: true, mode: apn.mode, apn: apn.apn ?? '' });
      }
      case 'reboot':
        return json(200, { ok: true });
      default:
        return refused(400, 'Unknown action.');
    }
  }

  /** A Quaybright OS agent's own routes; null for the routes every agent shares. */
  function agentOsRoute(ctx: HubRequestContext, b: Record<string, unknown>): HubReply | null {
    const { method, path } = ctx;
    const osRoute = path === '/api/hub/os' || path.startsWith('/api/hub/os/') || path.startsWith('/api/hub/net/') || path === '/api/hub/reboot';
    if (!osRoute) return null;
    const os = state.os;
    if (!os) return refused(501, 'Not offered on this firmware.');
    const net = state.net;
    switch (`${method} ${path}`) {
      case 'GET /api/hub/os':
        return json(200, os);
      case 'GET /api/hub/os/check':
        return json(200, { current: os.version, available: '1.5.0', upgrade: true });
      case 'POST /api/hub/os/upgrade':
        state.osUpgrades++;
        return json(200, { ok: true });
      case 'POST /api/hub/reboot':
        state.reboots++;
        return json(200, { ok: true });
      case 'GET /api/hub/net/wan':
        return json(200, net.wan);
      case 'GET /api/hub/net/lan':
        return json(200, net.lan);
      case 'POST /api/hub/net/lan':
        net.lan = { ...net.lan, ...b };
        return json(200, { ok: true });
      case 'GET /api/hub/net/wifi':
        return json(200, net.wifi);
      case 'POST /api/hub/net/wifi': {
        for (const radio of net.wifi.radios) {
          for (const n of (radio.networks as Record<string, unknown>[]) ?? []) {
            if (n.iface === b.iface) Object.assign(n, b);
          }
        }
        return json(200, { ok: true });
      }
      case 'GET /api/hub/net/mode':
        return json(200, { mode: net.mode });
      case 'GET /api/hub/net/reservations':
        return json(200, { reservations: net.reservations });
      case 'POST /api/hub/net/reservations':
        net.reservations = [...net.reservations.filter((r) => r.mac !== b.mac), { ...b }];
        return json(200, { ok: true });
      case 'DELETE /api/hub/net/reservations':
        net.reservations = net.reservations.filter((r) => r.mac !== b.mac);
        return json(200, { ok: true });
      case 'GET /api/hub/net/clients':
        return json(200, { clients: net.clients });
      default:
        return refused(501, 'Not offered by this version.');
    }
  }

  async function mgmtRoute(ctx: HubRequestContext): Promise<HubReply> {
    if (!state.mgmtReady) return { status: 503, text: '' };
    if (ctx.key === null || !state.mgmtKeys.has(ctx.key)) return refused(401, 'unknown management key');
    const action = ctx.query.get('action');
    if (action === 'status') {
      return json(200, { ok: true, agentVersion: state.version, hubId: state.hubId, vid: state.vid, uptime: 3600 });
    }
    if (action === 'command' && ctx.method === 'POST') {
      const cmd = ctx.query.get('cmd') ?? '';
      if (!/^[a-z_]{1,40}$/.test(cmd)) return refused(400, 'Unknown command.');
      state.routerCommands.push(cmd);
      return json(200, { ok: true, cmd });
    }
    if (action === 'lockdown') {
      if (ctx.method === 'POST') {
        // Answered as the router lists its firewall (`uci show firewall`, filtered).
        const macs = ctx.rawBody.split('\n').filter((l) => l !== '');
        const lines: string[] = [];
        if (ctx.query.get('catch') === '1') {
          macs.forEach((m, i) => lines.push(`firewall.@rule[${i}].name='mgtl_lk_allow_${i}'`, `firewall.@rule[${i}].src_mac='${m.toLowerCase().replace(/-/g, ':')}'`));
          lines.push(`firewall.@rule[${macs.length}].name='mgtl_lk_deny'`);
        }
        state.lockdownRaw = lines.length > 0 ? lines.join('\n') : 'MGTL_LK_NONE';
      }
      return json(200, { ok: true, raw: state.lockdownRaw });
    }
    return refused(400, 'Unknown action.');
  }

  async function dispatch(ctx: HubRequestContext): Promise<HubReply> {
    if (ctx.path === '/cgi-bin/mgmt') {
      if (!state.lite || ctx.door !== 'lan') return refused(404, 'No such route.');
      return mgmtRoute(ctx);
    }
    if (ctx.path === '/cgi-bin/gps') {
      if (!state.lite) return refused(404, 'No such route.');
      if (ctx.door === 'lan' && !keyAccepted(ctx.key, true)) return refused(401, 'unknown key');
      return gpsLiveReply(ctx.query);
    }
    if (!ctx.path.startsWith('/api/hub/')) return refused(404, 'No such route.');
    if (ctx.door === 'lan' && !UNKEYED.has(ctx.path) && !keyAccepted(ctx.key, state.lite)) {
      return refused(401, 'unknown key');
    }
    return hubRoute(ctx);
  }

  /** Member keys open the hub API; an agent also takes its management key there. */
  function keyAccepted(key: string | null, orMgmt: boolean): boolean {
    if (key === null) return false;
    return state.memberKeys.has(key) || (orMgmt && state.mgmtKeys.has(key));
  }

  function takeFault(method: string, path: string, door: HubRequestDoor): HubFault | null {
    const i = faults.findIndex(
      (f) =>
        f.left > 0 &&
        (f.path === undefined || f.path === path) &&
        (f.method === undefined || f.method === method) &&
        (f.door === undefined || f.door === door),
    );
    if (i < 0) return null;
    const f = faults[i];
    f.left--;
    if (f.left <= 0) faults.splice(i, 1);
    return f;
  }

  function parseBody(raw: string): unknown {
    if (raw === '') return undefined;
    try {
      return JSON.parse(raw) as unknown;
    } catch {
      return raw;
    }
  }

  /** Runs one request through faults and routes; null means "no answer" (hang or drop). */
  async function answer(ctx: HubRequestContext, onDrop: () => void): Promise<HubReply | null> {
    const record: RecordedHubRequest = {
      method: ctx.method,
      path: ctx.path,
      query: Object.fromEntries(ctx.query),
      door: ctx.door,
      key: ctx.key,
      body: ctx.body,
      status: 0,
    };
    requests.push(record);
    const fault = takeFault(ctx.method, ctx.path, ctx.door);
    if (fault?.delayMs) await sleep(fault.delayMs);
    if (fault?.hang) return null;
    if (fault?.drop) {
      onDrop();
      return null;
    }
    let reply: HubReply;
    if (fault && (fault.status !== undefined || fault.json !== undefined || fault.text !== undefined)) {
      reply = { status: fault.status ?? 500, json: fault.json, text: fault.text };
    } else {
      try {
        reply = await dispatch(ctx);
      } catch (e) {
        reply = refused(500, 'The fake hub failed: ' + String(e));
      }
    }
    record.status = reply.status ?? 200;
    return reply;
  }

  const replyText = (reply: HubReply): string => (reply.json !== undefined ? JSON.stringify(reply.json) : (reply.text ?? ''));

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://fake-hub.invalid');
    let raw = '';
    try {
      raw = await readBody(req, MAX_BODY_BYTES, () => new Error('too large'));
    } catch {
      return;
    }
    const key = presentedKey(req.headers);
    const ctx: HubRequestContext = {
      method: (req.method ?? 'GET').toUpperCase(),
      path: url.pathname,
      query: url.searchParams,
      body: parseBody(raw),
      rawBody: raw,
      // A fake cloud in another process relays over this socket (with a member's key) and
      // says so, so that what the hub records and prints names the door the page used.
      door: req.headers[RELAYED_HEADER] === '1' && keyAccepted(key, false) ? 'relay' : 'lan',
      key,
    };
    const reply = await answer(ctx, () => req.socket.destroy());
    if (reply === null) return;
    const status = reply.status ?? 200;
    const type = reply.json !== undefined ? 'application/json; charset=utf-8' : 'text/plain; charset=utf-8';
    // No keep-alive: a test that stops and restarts the hub on the same address must not
    // meet a pooled connection to the hub it replaced.
    res.writeHead(status, { 'Content-Type': type, Connection: 'close' });
    res.end(status === 204 ? undefined : replyText(reply));
  }

  let server: Server | null = null;
  const sockets = new Set<Socket>();
  let boundPort = opts.port ?? 0;

  async function listen(): Promise<void> {
    const s = createServer((req, res) => void handle(req, res));
    s.on('connection', (sock: Socket) => {
      sockets.add(sock);
      sock.on('close', () => sockets.delete(sock));
    });
    await new Promise<void>((resolve, reject) => {
      s.once('error', reject);
      s.listen(boundPort, host, () => resolve());
    });
    const address = s.address();
    if (address === null || typeof address === 'string') throw new Error('the fake hub did not get a port');
    boundPort = address.port;
    state.httpPort = address.port;
    server = s;
  }

  async function unlisten(): Promise<void> {
    for (const wake of [...gpsWaiters]) wake();
    const s = server;
    server = null;
    if (!s) return;
    for (const sock of sockets) sock.destroy();
    await new Promise<void>((resolve) => s.close(() => resolve()));
  }

  await listen();

  return {
    host,
    get port() {
      return boundPort;
    },
    get url() {
      return `http://${host}:${boundPort}`;
    },
    state,
    requests,
    route: (method, path, handler) => extra.set(`${method.toUpperCase()} ${path}`, handler),
    fail: (fault) => faults.push({ ...fault, left: fault.times ?? 1 }),
    requestsTo: (path, door) => requests.filter((r) => r.path === path && (door === undefined || r.door === door)),
    link: () => ({
      hubId: state.hubId,
      async deliver({ method, path, body }) {
        const url = new URL(path, 'http://fake-hub.invalid');
        const ctx: HubRequestContext = {
          method: method.toUpperCase(),
          path: url.pathname,
          query: url.searchParams,
          body,
          rawBody: body === undefined ? '' : JSON.stringify(body),
          door: 'relay',
          key: null,
        };
        const reply = await answer(ctx, () => {});
        if (reply === null) throw new Error('the hub dropped the call');
        return { status: reply.status ?? 200, text: (reply.status ?? 200) === 204 ? '' : replyText(reply) };
      },
      setMemberKeys(keys) {
        state.memberKeys = new Set(keys);
      },
    }),
    setGpsLive(body, at = now()) {
      state.gpsLive = { at, body };
      for (const wake of [...gpsWaiters]) wake();
    },
    stop: unlisten,
    start: listen,
    close: unlisten,
  };
}
