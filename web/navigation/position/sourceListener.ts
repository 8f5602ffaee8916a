// The GPS-source listener: the sources this device reads itself, run while the page is open.
// Live feeds (this device's location, NMEA) go through the save and report gate; any other
// source is polled. It rebuilds only when the list's signature changes, and every change of
// a source's state (good or bad, and why) goes to that source's event log.

import type { TimerHandle } from '../../core/base/clock';
import { smartGpsGate } from '../../core/store/gpsSmart';
import { publishFeedFix } from '../../core/store/position';
import { updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { writeVehicleLocation, type Fix, type PositionSourceKind, isPositionSourceKind } from '../../core/store/vehicleLocation';
import { appendEventLog } from '../../devices';
import { listenNmea, readGpsSourceFix, watchPhonePosition } from './readers';
import { reportGpsFix } from './reports';
import { canReadGpsKindHere, getInstallId, gpsSourceIntervalSec, listGpsSources, phoneGpsSource, type GpsSourceRecord } from './sources';
import { navigationEnvironment } from '../navigationEnvironment';

export interface SourceListenerDeps {
  devices(): DeviceRecord[];
  /** True while the phone's own background reporter reports this source. */
  reportedInBackground?(sourceId: string): boolean;
}

/** Whether this device reads the source itself. */
export function readsHere(s: GpsSourceRecord, installId: string): boolean {
  if (s.gpsViaHub === true) return false;
  const env = navigationEnvironment().position;
  if (s.gpsSource === 'phone') return s.gpsInstallId === installId;
  if (s.gpsSource === 'nmea') return env.inDesktopShell();
  return env.canDialLan();
}

/** The sources this device runs: its share of the vessel's list, and this phone when on. */
export function sourcesRunHere(devices: readonly DeviceRecord[]): GpsSourceRecord[] {
  const installId = getInstallId();
  const list = listGpsSources(devices).filter((s) => readsHere(s, installId));
  const phone = phoneGpsSource();
  if (phone) list.push(phone);
  return list;
}

export function sourcesSignature(list: readonly GpsSourceRecord[]): string {
  return JSON.stringify(list.map((s) => [s.id, s.gpsSource, s.gpsHost, s.gpsPort, s.gpsProtocol, s.gpsPollSec, s.gpsMode]));
}

const FIRST_POLL_MS = 3_000;

type SourceState = { good: boolean; text: string };

/** Why this device's own location gives no fix, by source, while it is failing. */
const deviceLocationFailures = new Map<string, string>();

/** The sentence saying why this device's location gives no fix, or null while it works or is not on. */
export function deviceLocationFailure(): string | null {
  for (const text of deviceLocationFailures.values()) return text;
  return null;
}

const kindOf = (s: GpsSourceRecord): PositionSourceKind => (isPositionSourceKind(s.gpsSource) ? s.gpsSource : 'device');

export class GpsSourceListener {
  private readonly deps: SourceListenerDeps;
  private signature: string | null = null;
  private generation = 0;
  private stops: Array<() => void> = [];
  private readonly states = new Map<string, SourceState>();

  constructor(deps: SourceListenerDeps) {
    this.deps = deps;
  }

  /** At mount and on every `settings_updated`: rebuilds only when the list changed. */
  refresh(): void {
    const list = sourcesRunHere(this.deps.devices());
    const signature = sourcesSignature(list);
    if (signature === this.signature) return;
    this.signature = signature;
    this.teardown();
    const generation = ++this.generation;
    for (const source of list) this.start(source, generation);
  }

  stop(): void {
    this.generation++;
    this.signature = null;
    this.teardown();
  }

  private teardown(): void {
    deviceLocationFailures.clear();
    const stops = this.stops;
    this.stops = [];
    for (const stop of stops) {
      try {
        stop();
      } catch {
        // A feed that fails to stop is gone either way.
      }
    }
  }

  private current(generation: number): boolean {
    return generation === this.generation;
  }

  private setState(source: GpsSourceRecord, good: boolean, text: string): void {
    const before = this.states.get(source.id);
    this.states.set(source.id, { good, text });
    if (source.gpsSource === 'phone') {
      if (good) deviceLocationFailures.delete(source.id);
      else deviceLocationFailures.set(source.id, text);
    }
    if (before && before.good === good && before.text === text) return;
    if (!before && good) return;
    const { clock } = navigationEnvironment().position;
    appendEventLog(source.id, {
      ts: clock.now(),
      type: good ? 'info' : 'warning',
      message: `${source.name || 'GPS source'}: ${text}`,
    });
  }

  private store(source: GpsSourceRecord, fix: Fix, now = navigationEnvironment().position.clock.now()): void {
    writeVehicleLocation({ lat: fix.lat, lon: fix.lon, ...(fix.acc !== undefined ? { acc: fix.acc } : {}), ts: now, src: kindOf(source) });
  }

  private start(source: GpsSourceRecord, generation: number): void {
    const env = navigationEnvironment().position;
    const intervalMs = gpsSourceIntervalSec(source) * 1000;
    const live = source.gpsMode === 'listen' && canReadGpsKindHere(source.gpsSource, env.inDesktopShell());
    if (live) {
      const gate = smartGpsGate(intervalMs);
      const onFix = (fix: Fix) => {
        if (!this.current(generation)) return;
        const now = navigationEnvironment().position.clock.now();
        // The watches judge every fix, whatever the gate stores; a stored fix keeps the
        // same time, so it is not judged twice.
        publishFeedFix({ lat: fix.lat, lon: fix.lon, ...(fix.acc !== undefined ? { acc: fix.acc } : {}), ts: now });
        const decision = gate.decide(fix, now);
        if (decision.save) this.store(source, fix, now);
        if (decision.report && !this.deps.reportedInBackground?.(source.id)) void reportGpsFix(source.id, fix);
        this.setState(source, true, 'live feed active');
      };
      const failed = (e: unknown) => {
        if (!this.current(generation)) return;
        const m = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
        this.setState(source, false, m || 'live feed failed to start');
      };
      if (source.gpsSource === 'phone') {
        try {
          const stop = watchPhonePosition(onFix, (message) => {
            if (this.current(generation)) this.setState(source, false, message);
          });
          this.stops.push(stop);
        } catch (e) {
          failed(e);
        }
      } else {
        // A UDP source with no sender named keeps the first one heard: from then on the
        // listener is started for that sender alone, until the user names another.
        const unnamedUdp = source.gpsProtocol === 'udp' && !(source.gpsHost ?? '').trim();
        const onSender = (address: string) => {
          if (!this.current(generation) || !unnamedUdp) return;
          appendEventLog(source.id, {
            ts: navigationEnvironment().position.clock.now(),
            type: 'info',
            message: `${source.name || 'GPS source'}: taking positions only from ${address}`,
          });
          updateDevice(source.id, { gpsHost: address });
        };
        listenNmea(source.id, source, onFix, onSender).then(
          (stop) => {
            // A feed that starts after a rebuild or an unmount is stopped at once.
            if (this.current(generation)) this.stops.push(stop);
            else stop();
          },
          failed,
        );
      }
      return;
    }

    let timer: TimerHandle | null = null;
    let inFlight = false;
    const poll = async () => {
      if (!this.current(generation)) return;
      timer = env.clock.setTimeout(() => void poll(), intervalMs);
      // A poll still running when the next is due is skipped.
      if (inFlight) return;
      inFlight = true;
      try {
        const fix = await readGpsSourceFix(source);
        if (!this.current(generation)) return;
        this.store(source, fix);
        void reportGpsFix(source.id, fix);
        this.setState(source, true, 'fix restored');
      } catch (e) {
        if (!this.current(generation)) return;
        const m = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
        this.setState(source, false, m || 'poll failed');
      } finally {
        inFlight = false;
      }
    };
    timer = env.clock.setTimeout(() => void poll(), FIRST_POLL_MS);
    this.stops.push(() => {
      if (timer !== null) env.clock.clearTimeout(timer);
    });
  }
}
