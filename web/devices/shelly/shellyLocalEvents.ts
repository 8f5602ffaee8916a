// What the page does with a "shelly-local-event" from this computer's web-hook receiver.
// The receiver answers anyone on the vessel network, so an event is acted on only when it
// carries the vessel's web-hook secret (the alarm engine's check: a non-empty `k` equal to
// the non-empty secret cached for the vessel) and names an enabled Shelly sensor of the
// vessel. Then the sensor's status is read over the LAN at the caller's address, stored
// and announced; the record follows the device's address; and the device's local hooks
// are rewritten to this computer's current address, so a new DHCP lease on either side
// does not silence the sensor. Every failure is silent: the next event tries again.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { localReceiverBase, setShellyHooksLocal } from './shellyHooks';
import type { ShellyRpcFn } from './shellyRpc';
import { storeShellyStatus, usableShellyStatus } from './shellyStatusStore';

export const SHELLY_LOCAL_EVENT = 'shelly-local-event';

/** The receiver's payload: texts, empty when the caller sent none. */
export interface ShellyLocalEventPayload {
  device?: unknown;
  event?: unknown;
  ip?: unknown;
  k?: unknown;
  vid?: unknown;
}

export interface ShellyLocalEventDeps {
  /** The k test of local events (the alarm engine's `isGenuineLocalEvent`). */
  isGenuine(payload: unknown): boolean;
  devices(): DeviceRecord[];
  updateDevice(id: string, fields: Partial<DeviceRecord>): void;
  /** The vessel's device password (`sh_local_password`). */
  localPassword(): string;
  rpcAt(host: string, password: string): ShellyRpcFn;
  /** The vessel's cached web-hook secret, "" when none. */
  secretFor(vid: string): string;
  activeVid(): string;
  /** This computer's LAN address (the native `get_local_ip`); null when there is none. */
  localIp(): Promise<string | null>;
  now(): number;
  writeLocalHooks?: typeof setShellyHooksLocal;
}

export type LocalEventOutcome = 'ignored' | 'handled';

const DOTTED_QUAD = /^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The enabled Shelly sensor record with this Shelly id. */
export function shellySensorFor(devices: readonly DeviceRecord[], shellyId: string): DeviceRecord | null {
  return (
    devices.find((d) => d.type === 'shelly_sensor' && d.enabled !== false && d.shellyDeviceId === shellyId) ?? null
  );
}

/**
 * A handler for the receiver's events. Answers when the event's own work is done (the
 * status stored); the hook rewrite that follows may still be running.
 */
export function createShellyLocalEventHandler(deps: ShellyLocalEventDeps) {
  // One hook rewrite per device at a time: a burst of events from one sensor must not
  // turn into interleaved writes of the same hooks.
  const rewriting = new Set<string>();
  const pending = new Set<Promise<void>>();

  async function rewriteHooks(record: DeviceRecord, ip: string, vid: string, shellyId: string): Promise<void> {
    if (rewriting.has(shellyId)) return;
    rewriting.add(shellyId);
    try {
      const address = await deps.localIp();
      if (!address) return;
      const prior = text(record.webhookAppIp);
      const write = deps.writeLocalHooks ?? setShellyHooksLocal;
      const covered = await write(
        deps.rpcAt(ip, deps.localPassword()),
        localReceiverBase(address),
        vid,
        shellyId,
        prior ? localReceiverBase(prior) : null,
        deps.secretFor(vid),
      );
      // Until a hook holds the new address the device still calls the old one, which must
      // stay recognisable as ours for the next rewrite to drop it.
      if (covered.length > 0 && address !== prior) deps.updateDevice(record.id, { webhookAppIp: address });
    } catch {
      // Silent: the next event from this device tries again.
    } finally {
      rewriting.delete(shellyId);
    }
  }

  async function run(payload: unknown): Promise<LocalEventOutcome> {
    const p = (typeof payload === 'object' && payload !== null ? payload : {}) as ShellyLocalEventPayload;
    const ip = text(p.ip);
    const shellyId = text(p.device);
    if (!ip || !shellyId || !DOTTED_QUAD.test(ip)) return 'ignored';
    if (!deps.isGenuine(payload)) return 'ignored';
    const record = shellySensorFor(deps.devices(), shellyId);
    if (!record) return 'ignored';

    try {
      const status = usableShellyStatus(await deps.rpcAt(ip, deps.localPassword())('Shelly.GetStatus', {}));
      if (status) storeShellyStatus(shellyId, status, deps.now());
    } catch {
      // Silent: the card keeps its last reading.
    }

    if (ip !== text(record.localIp)) deps.updateDevice(record.id, { localIp: ip });

    const vid = text(p.vid) || deps.activeVid();
    track(rewriteHooks(record, ip, vid, shellyId));
    return 'handled';
  }

  function track<T>(job: Promise<T>): Promise<T> {
    const settledJob = job.then(
      () => undefined,
      () => undefined,
    );
    pending.add(settledJob);
    void settledJob.then(() => pending.delete(settledJob));
    return job;
  }

  /** Handles one payload; answers once the status is stored (the hook rewrite may still run). */
  function handle(payload: unknown): Promise<LocalEventOutcome> {
    return track(run(payload));
  }

  /** Waits until every event taken so far is fully handled, hook rewrites included. */
  async function settled(): Promise<void> {
    while (pending.size > 0) await Promise.all([...pending]);
  }

  return { handle, settled };
}

export type ShellyLocalEventHandler = ReturnType<typeof createShellyLocalEventHandler>;
