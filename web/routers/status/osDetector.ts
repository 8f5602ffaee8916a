// The router OS detector: notices when a GL.iNet router with an enrolled agent has been
// turned into a Quaybright OS router (or back) and corrects its record. Each router is
// asked once per page for each id, vendor and host it has; a record the detector corrected
// counts as already asked, so the correction itself does not set off another probe.

import type { Clock, TimerHandle } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { enrolledAgentRouters, routerVendorPatch, type RouterOsVerdict } from '../osDetect';

export const OS_DETECT_DELAY_MS = 8000;

export interface OsDetectorDeps {
  clock: Clock;
  devices(): DeviceRecord[];
  probe(record: DeviceRecord): Promise<RouterOsVerdict>;
  /** Writes the correction to the record and announces the change. */
  patch(id: string, fields: Partial<DeviceRecord>): void;
}

const keyOf = (r: { id?: unknown; netVendor?: unknown; netHost?: unknown }) =>
  `${String(r.id)}\n${String(r.netVendor)}\n${String(r.netHost ?? '').trim()}`;

export class RouterOsDetector {
  private readonly asked = new Set<string>();
  private timer: TimerHandle | null = null;
  private stopped = false;

  constructor(private readonly deps: OsDetectorDeps) {}

  /** Runs a look `OS_DETECT_DELAY_MS` from now (at start-up and after each settings change). */
  schedule(): void {
    if (this.stopped) return;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = this.deps.clock.setTimeout(() => {
      this.timer = null;
      void this.run();
    }, OS_DETECT_DELAY_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  async run(): Promise<void> {
    const routers = enrolledAgentRouters(this.deps.devices()).filter((r) => !this.asked.has(keyOf(r)));
    for (const r of routers) this.asked.add(keyOf(r));
    await Promise.all(
      routers.map(async (r) => {
        let verdict: RouterOsVerdict;
        try {
          verdict = await this.deps.probe(r);
        } catch {
          return;
        }
        if (this.stopped) return;
        const patch = routerVendorPatch(r, verdict);
        if (!patch) return;
        this.asked.add(keyOf({ ...r, ...patch }));
        this.deps.patch(r.id, patch);
      }),
    );
  }
}
