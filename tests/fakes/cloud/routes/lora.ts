// The cloud's LoRaWAN sensors (/api/docks/lora/…) and the station catalogue
// (/api/station/v1/catalog). The fake keeps a registry per vessel and one claim per DevEUI
// across all vessels, knows which DevEUIs are the maker's own products (added by scanning
// their QR code; anything else needs its AppKey), lets a sensor join after a set number of
// list reads, and moves relay commands pending → sent → confirmed or failed as the relay
// state is read (or leaves them "sent" past their expiry).
//
// Its error answers are the service's: {code, error} where `error` is the service's word
// (`already_added`, `no_such_device`, "forbidden: …", "devEui …"). `notYet` makes every
// LoRa path answer as a server from before LoRa did ("unknown route", or the marina
// handler's "missing or invalid vid").

import { vesselAccess } from '../access';
import { CloudError, requireObject, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';

export interface FakeLoraModel {
  catalogId: string;
  vendor?: string;
  model?: string;
  role?: string;
  label?: string;
  lorawan?: string;
  roles?: string[];
  switchable?: boolean;
}

/** A catalogue with each kind the page treats differently: a tracker, a switchable outlet. */
export const FAKE_LORA_CATALOG: readonly FakeLoraModel[] = Object.freeze([
  { catalogId: 'qb-flood-1', vendor: 'Quaybright', model: 'FL1', role: 'flood', label: 'Flood sensor', lorawan: '1.0.3' },
  { catalogId: 'dragino-lht65n', vendor: 'Dragino', model: 'LHT65N', role: 'climate', label: 'Temperature and humidity', lorawan: '1.0.3' },
  { catalogId: 'qb-current-4', vendor: 'Quaybright', model: 'CT4', role: 'current', label: 'Four-channel current monitor', lorawan: '1.0.4' },
  { catalogId: 'qb-outlet-1', vendor: 'Quaybright', model: 'SP1', role: 'shore_power', label: 'Shore-power outlet', lorawan: '1.0.4', switchable: true },
  { catalogId: 'trk-gps-1', vendor: 'Trackwell', model: 'G1', role: 'tracker', roles: ['tracker', 'gps'], label: 'GPS tracker', lorawan: '1.0.3' },
]);

export type FakeRelayCommandState = 'pending' | 'sent' | 'confirmed' | 'failed' | 'expired';

export interface FakeRelayCommand {
  id: string;
  want: 'on' | 'off';
  state: FakeRelayCommandState;
  requestedAt: number;
  expiresAt: number;
  sends: number;
  sentAt?: number;
  doneAt?: number;
}

export interface FakeRelayState {
  on: boolean | null;
  reportedAt: number;
  command: FakeRelayCommand | null;
}

export interface FakeLoraSensor {
  devEui: string;
  name: string;
  catalogId: string;
  role: string;
  joined: boolean;
  lastSeenAt: number;
  battery?: number;
  rssi?: number;
  snr?: number;
  signalWeak?: boolean;
  relay: FakeRelayState | null;
  /** List reads seen since it was added (it joins after `joinAfterReads`). */
  listReads: number;
}

/** How a relay command ends once it was sent. */
export type RelayOutcome = 'confirm' | 'fail' | 'stay';

const HEX16 = /^[0-9A-F]{16}$/;
const HEX32 = /^[0-9A-F]{32}$/;
const MAX_NAME = 60;
const RATE_WINDOW_MS = 60_000;

const sayError = (status: number, word: string, details?: Record<string, unknown>) => new CloudError(status, word, word, details);
const badField = (text: string) => new CloudError(400, 'invalid_argument', text);
const forbidden = (why: string) => new CloudError(403, 'forbidden', `forbidden: ${why}`);

/** Factory defaults and keys anyone could guess: one repeated digit, counting, the sample key. */
function isWeakAppKey(key: string): boolean {
  if (/^(.)\1*$/.test(key)) return true;
  if (key === '0123456789ABCDEF0123456789ABCDEF' || key === 'FEDCBA9876543210FEDCBA9876543210') return true;
  return key === '2B7E151628AED2A6ABF7158809CF4F3C';
}

const isTracker = (m: FakeLoraModel) => m.role === 'tracker' || (m.roles ?? []).includes('tracker');

export class FakeCloudLora {
  /** Answer every LoRa path as a server without LoRa does. */
  notYet: 'unknown-route' | 'missing-vid' | null = null;
  /** Answer 503 to adds (the network server is down). */
  unavailable = false;
  /** List reads after which a new sensor reports as joined. */
  joinAfterReads = 2;
  /** Add attempts one user may make per minute before 429. */
  addsPerMinute = 10;
  /** How long a relay command may wait for the outlet (ms). */
  relayTtlMs = 10 * 60_000;
  relayOutcome: RelayOutcome = 'confirm';
  catalog: FakeLoraModel[] = FAKE_LORA_CATALOG.map((m) => ({ ...m }));
  /** The maker's own sensors: DevEUI → catalogue id. */
  readonly products = new Map<string, string>();
  /** DevEUI → the vessel that holds it. */
  readonly claims = new Map<string, string>();
  readonly vessels = new Map<string, Map<string, FakeLoraSensor>>();
  /** AppKeys received, by DevEUI (a real server keeps them; tests check they arrived). */
  readonly appKeys = new Map<string, string>();
  private readonly addTimes = new Map<string, number[]>();
  private nextCommand = 1;

  constructor(private readonly state: FakeCloudState) {}

  private now(): number {
    return this.state.now();
  }

  /** Forgets every sensor, product, claim and setting. */
  reset(): void {
    this.notYet = null;
    this.unavailable = false;
    this.joinAfterReads = 2;
    this.addsPerMinute = 10;
    this.relayTtlMs = 10 * 60_000;
    this.relayOutcome = 'confirm';
    this.catalog = FAKE_LORA_CATALOG.map((m) => ({ ...m }));
    this.products.clear();
    this.claims.clear();
    this.vessels.clear();
    this.appKeys.clear();
    this.addTimes.clear();
  }

  addProduct(devEui: string, catalogId: string): void {
    this.products.set(devEui.toUpperCase(), catalogId);
  }

  modelOf(catalogId: string): FakeLoraModel | undefined {
    return this.catalog.find((m) => m.catalogId === catalogId);
  }

  private registry(vid: string): Map<string, FakeLoraSensor> {
    let r = this.vessels.get(vid);
    if (!r) {
      r = new Map();
      this.vessels.set(vid, r);
    }
    return r;
  }

  /** Puts a sensor on a vessel as if it had been added (already joined unless said). */
  seed(vid: string, sensor: Partial<FakeLoraSensor> & { devEui: string; catalogId: string }): FakeLoraSensor {
    const model = this.modelOf(sensor.catalogId);
    const full: FakeLoraSensor = {
      name: '',
      role: model?.role ?? '',
      joined: true,
      lastSeenAt: this.now(),
      relay: model?.switchable ? { on: null, reportedAt: 0, command: null } : null,
      listReads: 0,
      ...sensor,
      devEui: sensor.devEui.toUpperCase(),
    };
    this.registry(vid).set(full.devEui, full);
    this.claims.set(full.devEui, vid);
    return full;
  }

  sensorsOf(vid: string): FakeLoraSensor[] {
    return [...(this.vessels.get(vid)?.values() ?? [])];
  }

  sensor(vid: string, devEui: string): FakeLoraSensor | undefined {
    return this.vessels.get(vid)?.get(devEui.toUpperCase());
  }

  // ---- the service's rules ---------------------------------------------------------------

  checkNotYet(): void {
    if (this.notYet === 'unknown-route') throw new CloudError(404, 'not_found', 'unknown route');
    if (this.notYet === 'missing-vid') throw new CloudError(400, 'invalid_argument', 'missing or invalid vid');
  }

  /** The caller's standing on `vid` for `capability`; the demo vessel is read by anyone, changed by no one. */
  requireAccess(vid: string, uid: string, capability: string): void {
    const demo = vid === 'demo-vehicle';
    if (demo && capability === 'view') return;
    if (demo) throw new CloudError(403, 'forbidden', 'the demo vessel is read-only');
    const access = vesselAccess(this.state.docs.get(`vehicles/${vid}`), uid);
    if (!access.member) throw forbidden('not a member of this vessel');
    if (!access.can(capability)) throw forbidden(`your role cannot ${capability.replace(/_/g, ' ')}`);
  }

  private countAdd(uid: string): void {
    const now = this.now();
    const recent = (this.addTimes.get(uid) ?? []).filter((t) => now - t < RATE_WINDOW_MS);
    if (recent.length >= this.addsPerMinute) {
      const retryAfterSec = Math.max(1, Math.ceil((recent[0] + RATE_WINDOW_MS - now) / 1000));
      this.addTimes.set(uid, recent);
      throw sayError(429, 'rate_limited', { retryAfterSec });
    }
    recent.push(now);
    this.addTimes.set(uid, recent);
  }

  add(uid: string, body: Record<string, unknown>): { devEui: string } {
    if (this.unavailable) throw sayError(503, 'lora_unavailable');
    const vid = vidOf(body.vid);
    this.requireAccess(vid, uid, 'add_device');
    this.countAdd(uid);
    const devEui = typeof body.devEui === 'string' ? body.devEui.toUpperCase() : '';
    if (!HEX16.test(devEui)) throw badField('devEui must be 16 hex digits');
    const name = body.name === undefined ? '' : typeof body.name === 'string' ? body.name.trim() : null;
    if (name === null || name.length > MAX_NAME) throw badField(`name must be at most ${MAX_NAME} characters`);
    if (body.appKey !== undefined && body.claimToken !== undefined) throw sayError(400, 'appKey_and_claimToken');

    const product = this.products.get(devEui);
    const byKeys = body.appKey !== undefined || body.catalogId !== undefined;
    let catalogId: string;
    if (byKeys) {
      catalogId = typeof body.catalogId === 'string' ? body.catalogId : '';
      if (!catalogId) throw badField('catalogId is required with an appKey');
      const appKey = typeof body.appKey === 'string' ? body.appKey.toUpperCase() : '';
      if (!HEX32.test(appKey)) throw badField('appKey must be 32 hex digits');
      const model = this.modelOf(catalogId);
      if (!model) throw sayError(400, 'unknown_catalog_id');
      if (isTracker(model)) throw sayError(400, 'tracker_not_for_boats');
      if (product !== undefined) throw product === catalogId ? sayError(409, 'scan_to_add') : sayError(400, 'catalog_mismatch');
      if (isWeakAppKey(appKey)) throw sayError(400, 'weak_app_key');
      if (this.claims.has(devEui)) throw sayError(409, 'eui_registered');
      this.appKeys.set(devEui, appKey);
    } else {
      if (this.claims.has(devEui)) throw sayError(409, 'already_added');
      if (product === undefined) throw sayError(404, 'not_ours');
      catalogId = product;
    }
    this.seed(vid, { devEui, catalogId, name, joined: false, lastSeenAt: 0 });
    return { devEui };
  }

  list(uid: string, vid: string): FakeLoraSensor[] {
    this.requireAccess(vid, uid, 'view');
    const sensors = this.sensorsOf(vid);
    for (const s of sensors) {
      s.listReads++;
      if (!s.joined && s.listReads >= this.joinAfterReads) {
        s.joined = true;
        s.lastSeenAt = this.now();
      }
    }
    return sensors;
  }

  private existing(vid: string, devEui: unknown): FakeLoraSensor {
    const found = typeof devEui === 'string' ? this.sensor(vid, devEui) : undefined;
    if (!found) throw sayError(404, 'no_such_device');
    return found;
  }

  rename(uid: string, body: Record<string, unknown>): void {
    const vid = vidOf(body.vid);
    this.requireAccess(vid, uid, 'change_settings');
    const name = typeof body.name === 'string' ? body.name.trim() : '';
    if (name === '' || name.length > MAX_NAME) throw badField(`name must be 1 to ${MAX_NAME} characters`);
    this.existing(vid, body.devEui).name = name;
  }

  remove(uid: string, body: Record<string, unknown>): void {
    const vid = vidOf(body.vid);
    this.requireAccess(vid, uid, 'remove_device');
    const sensor = this.existing(vid, body.devEui);
    this.vessels.get(vid)?.delete(sensor.devEui);
    this.claims.delete(sensor.devEui);
  }

  switchRelay(uid: string, body: Record<string, unknown>): FakeRelayState {
    const vid = vidOf(body.vid);
    this.requireAccess(vid, uid, 'control_devices');
    if (typeof body.on !== 'boolean') throw badField('on must be true or false');
    const sensor = this.existing(vid, body.devEui);
    if (!sensor.relay || this.modelOf(sensor.catalogId)?.switchable !== true) throw sayError(400, 'not_switchable');
    const now = this.now();
    sensor.relay.command = {
      id: `cmd_${this.nextCommand++}`,
      want: body.on ? 'on' : 'off',
      state: 'pending',
      requestedAt: now,
      expiresAt: now + this.relayTtlMs,
      sends: 0,
    };
    return sensor.relay;
  }

  /** The relay state as read; each read moves a waiting command one step. */
  readRelay(uid: string, vid: string, devEui: string): FakeRelayState | null {
    this.requireAccess(vid, uid, 'view');
    const sensor = this.existing(vid, devEui);
    const relay = sensor.relay;
    const command = relay?.command;
    if (relay && command) this.step(relay, command);
    return relay;
  }

  private step(relay: FakeRelayState, command: FakeRelayCommand): void {
    const now = this.now();
    if (command.state === 'pending') {
      command.state = 'sent';
      command.sends++;
      command.sentAt = now;
    } else if (command.state === 'sent' && now < command.expiresAt && this.relayOutcome !== 'stay') {
      command.state = this.relayOutcome === 'confirm' ? 'confirmed' : 'failed';
      command.doneAt = now;
      if (command.state === 'confirmed') {
        relay.on = command.want === 'on';
        relay.reportedAt = now;
      }
    }
  }
}

function vidOf(v: unknown): string {
  if (typeof v !== 'string' || v.trim() === '') throw badField('vid is required');
  return v;
}

/** The sensor as the list answers it. */
function listed(s: FakeLoraSensor): Record<string, unknown> {
  const { listReads: _reads, ...out } = s;
  return out;
}

export function addLoraRoutes(router: Router, state: FakeCloudState): FakeCloudLora {
  const lora = new FakeCloudLora(state);
  const uidOf = (ctx: RequestContext) => ctx.user!.uid;
  const guarded =
    (fn: (ctx: RequestContext) => unknown) =>
    (ctx: RequestContext) => {
      lora.checkNotYet();
      return { json: fn(ctx) };
    };

  router.add('POST', '/api/docks/lora/add', guarded((ctx) => lora.add(uidOf(ctx), requireObject(ctx.body))));
  router.add(
    'GET',
    '/api/docks/lora/list',
    guarded((ctx) => ({ devices: lora.list(uidOf(ctx), vidOf(ctx.query.get('vid'))).map(listed) })),
  );
  router.add(
    'POST',
    '/api/docks/lora/rename',
    guarded((ctx) => {
      lora.rename(uidOf(ctx), requireObject(ctx.body));
      return { ok: true };
    }),
  );
  router.add(
    'POST',
    '/api/docks/lora/remove',
    guarded((ctx) => {
      lora.remove(uidOf(ctx), requireObject(ctx.body));
      return { ok: true };
    }),
  );
  router.add('POST', '/api/docks/lora/relay', guarded((ctx) => ({ relay: lora.switchRelay(uidOf(ctx), requireObject(ctx.body)) })));
  router.add(
    'GET',
    '/api/docks/lora/relay',
    guarded((ctx) => ({
      relay: lora.readRelay(uidOf(ctx), vidOf(ctx.query.get('vid')), ctx.query.get('devEui') ?? ''),
    })),
  );
  router.add('GET', '/api/station/v1/catalog', () => ({ json: { devices: lora.catalog } }), { auth: false });
  return lora;
}
