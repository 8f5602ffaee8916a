// The position from sources whose fixes reach the cloud without this device (the hub, a
// router's agent): one document per source, the freshest primary winning inside a window
// that narrows while a watch is armed, and never a move back in time.

import { isPlainObject } from '../../core/base/guards';
import type { DocSnapshot } from '../../core/cloud/cloudSnapshots';
import { subscribeDoc } from '../../core/feed/listeners';
import { validCoordinates } from '../../core/store/gpsLiveFeed';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import {
  isPositionSourceKind,
  notAfterNow,
  readVehicleLocation,
  writeVehicleLocation,
  type VesselPosition,
} from '../../core/store/vehicleLocation';
import { hubReadGpsSources, type HubReadSource } from './sources';
import { watchesArmed } from './watchState';
import { navigationEnvironment } from '../navigationEnvironment';

export interface SourceFix {
  id: string;
  src: string;
  primary: boolean;
  lat: number;
  lon: number;
  acc?: number;
  /** The fix's own time, ms. */
  at: number;
}

function timeOf(v: unknown): number | undefined {
  if (typeof v === 'number' && Number.isFinite(v) && v > 0) return v;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    if (Number.isFinite(n) && n > 0) return n;
    const parsed = Date.parse(v);
    if (Number.isFinite(parsed)) return parsed;
  }
  return undefined;
}

/** A source document's fix: `extra` (else the document) with valid coordinates, and a time. */
export function sensorStateFix(doc: unknown): Omit<SourceFix, 'id' | 'src' | 'primary'> | null {
  if (!isPlainObject(doc)) return null;
  const o = isPlainObject(doc.extra) ? doc.extra : doc;
  const c = validCoordinates(o.lat, o.lon);
  const at = timeOf(doc.at) ?? timeOf(doc.ts) ?? timeOf(doc.updatedAt);
  if (!c || at === undefined) return null;
  const acc = typeof o.acc === 'number' ? o.acc : typeof o.acc === 'string' && o.acc.trim() !== '' ? Number(o.acc) : NaN;
  return Number.isFinite(acc) && acc >= 0 ? { ...c, acc, at } : { ...c, at };
}

export const FRESH_ANCHOR_S = 1_500;
export const FRESH_ZONE_S = 4_500;
export const FRESH_DEFAULT_S = 11_700;

/**
 * The position to write from the sources' fixes, or null when nothing newer than the stored
 * position won. `fixes` are in list order.
 */
export function selectPosition(
  fixes: readonly SourceFix[],
  opts: { anchorArmed: boolean; zoneArmed: boolean; now: number; stored: VesselPosition | null },
): VesselPosition | null {
  if (fixes.length === 0) return null;
  const windowS = opts.anchorArmed ? FRESH_ANCHOR_S : opts.zoneArmed ? FRESH_ZONE_S : FRESH_DEFAULT_S;
  const primary = fixes.find((f) => f.primary && opts.now - f.at <= windowS * 1000);
  const winner = primary ?? fixes.reduce((best, f) => (f.at > best.at ? f : best));
  const ts = notAfterNow(winner.at, opts.now);
  if (opts.stored && ts <= opts.stored.ts) return null;
  const out: VesselPosition = { lat: winner.lat, lon: winner.lon, ts, src: isPositionSourceKind(winner.src) ? winner.src : 'device' };
  if (winner.acc !== undefined) out.acc = winner.acc;
  return out;
}

export type DocSubscriber = (path: string, onNext: (snap: DocSnapshot) => void) => () => void;

export interface LivePositionDeps {
  vid(): string;
  devices(): DeviceRecord[];
  subscribe?: DocSubscriber;
}

/** Subscribes to each source's document; rebuilt only when the vessel or the list changes. */
export class LivePositionSelector {
  private readonly deps: LivePositionDeps;
  private key: string | null = null;
  private unsubs: Array<() => void> = [];
  private fixes = new Map<string, SourceFix>();
  private sources: HubReadSource[] = [];

  constructor(deps: LivePositionDeps) {
    this.deps = deps;
  }

  refresh(): void {
    const vid = this.deps.vid();
    const sources = vid ? hubReadGpsSources(this.deps.devices()) : [];
    const key = JSON.stringify([vid, sources]);
    if (key === this.key) return;
    this.key = key;
    this.unsubscribe();
    this.sources = sources;
    this.fixes = new Map();
    const subscribe = this.deps.subscribe ?? ((path, onNext) => subscribeDoc(path, onNext));
    for (const s of sources) {
      this.unsubs.push(
        subscribe(`vehicles/${vid}/sensorState/${s.id}`, (snap) => {
          const fix = sensorStateFix(snap.exists() ? snap.data() : undefined);
          if (fix) this.fixes.set(s.id, { ...fix, id: s.id, src: s.src, primary: s.primary });
          else this.fixes.delete(s.id);
          this.select();
        }),
      );
    }
  }

  private select(): void {
    const fixes = this.sources.flatMap((s) => {
      const f = this.fixes.get(s.id);
      return f ? [f] : [];
    });
    const { anchorArmed, zoneArmed } = watchesArmed();
    const next = selectPosition(fixes, { anchorArmed, zoneArmed, now: navigationEnvironment().position.clock.now(), stored: readVehicleLocation() });
    if (next) writeVehicleLocation(next);
  }

  private unsubscribe(): void {
    for (const u of this.unsubs.splice(0)) u();
  }

  stop(): void {
    this.unsubscribe();
    this.key = null;
  }
}
