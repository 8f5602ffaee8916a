// The route view's build and check runs, kept apart from the components: one build at a time
// (a request meanwhile runs once the build ends), a depth check 700 ms after the last edit of
// engine-added points, and an answer applied only while the placed waypoints, draft and keel
// clearance it started from are still the current ones — a late answer is dropped, so an
// edit made during a build is never overwritten by the build's result.

import type { RoutePlan, RouteWaypoint } from '../route/vocabulary';
import { planInputKey } from './routeView';
import { placedWaypoints, type TripRoute, type TripWaypoint } from '../route/tripRoute';
import { messageOf } from '../../core/base/guards';

export const CHECK_DELAY_MS = 700;

export interface RunnerInputs {
  route: TripRoute;
  draftM: number | null;
  keelClearanceM: number | null;
}

export interface RunnerState<C> {
  building: boolean;
  plan: RoutePlan | null;
  checking: boolean;
  check: C | null;
  checkError: string | null;
}

export interface RouteRunnerDeps<C> {
  current(): RunnerInputs;
  plan(waypoints: TripWaypoint[], inputs: RunnerInputs): Promise<RoutePlan | null>;
  check(inputs: RunnerInputs): Promise<C>;
  /** Stores the joined route (placed and routed points). */
  apply(route: TripRoute): void;
  onState(state: RunnerState<C>): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

function joined(route: TripRoute, waypoints: readonly RouteWaypoint[]): TripRoute {
  return {
    ...route,
    waypoints: waypoints.map((w) => ({
      id: String(w.id ?? ''),
      name: typeof w.name === 'string' ? w.name : '',
      lat: w.lat,
      lon: w.lon,
      via: w.via === 'routed' ? 'routed' : 'placed',
    })),
  };
}

export class RouteRunner<C> {
  private runnerState: RunnerState<C> = { building: false, plan: null, checking: false, check: null, checkError: null };
  private buildAgain = false;
  private checkTimer: unknown = null;
  private checkRun = 0;

  constructor(private readonly deps: RouteRunnerDeps<C>) {}

  get state(): RunnerState<C> {
    return this.runnerState;
  }

  private set(patch: Partial<RunnerState<C>>): void {
    this.runnerState = { ...this.runnerState, ...patch };
    this.deps.onState(this.runnerState);
  }

  /** Clears the plan and the check (the route or the boat changed). */
  reset(): void {
    this.checkRun++;
    this.set({ plan: null, check: null, checkError: null, checking: false });
  }

  async build(): Promise<void> {
    if (this.runnerState.building) {
      this.buildAgain = true;
      return;
    }
    const inputs = this.deps.current();
    const placed = placedWaypoints(inputs.route);
    if (placed.length < 2 || inputs.draftM === null) return;
    const started = planInputKey(inputs.route, inputs.draftM, inputs.keelClearanceM);
    this.set({ building: true });
    let plan: RoutePlan | null = null;
    try {
      plan = await this.deps.plan(placed, inputs);
    } catch {
      plan = null;
    }
    this.set({ building: false });
    const now = this.deps.current();
    if (planInputKey(now.route, now.draftM, now.keelClearanceM) !== started || this.buildAgain) {
      this.buildAgain = false;
      return this.build();
    }
    this.set({ plan });
    if (plan?.combined) {
      this.deps.apply(joined(now.route, plan.combined.waypoints));
      await this.runCheck();
    }
  }

  /**
   * The depth check of the route as stored; `placedOnly` checks the straight legs between
   * the placed waypoints alone, as the user may after a build was refused.
   */
  async runCheck(placedOnly = false): Promise<void> {
    const current = this.deps.current();
    const inputs = placedOnly ? { ...current, route: { ...current.route, waypoints: placedWaypoints(current.route) } } : current;
    if (inputs.route.waypoints.length < 2 || inputs.draftM === null) return;
    const run = ++this.checkRun;
    const started = planInputKey(inputs.route, inputs.draftM, inputs.keelClearanceM, !placedOnly);
    this.set({ checking: true, check: null, checkError: null });
    let check: C | null = null, error: string | null = null;
    try {
      check = await this.deps.check(inputs);
    } catch (e) {
      error = messageOf(e);
    }
    if (run !== this.checkRun) return;
    const now = this.deps.current();
    if (planInputKey(now.route, now.draftM, now.keelClearanceM, !placedOnly) !== started) {
      this.set({ checking: false });
      return this.runCheck(placedOnly);
    }
    this.set({ checking: false, check, checkError: error });
  }

  /** An edit of the route: engine-added points only → a check 700 ms after the last one; otherwise a new build. */
  edited(before: TripRoute, after: TripRoute): void {
    const placedBefore = planInputKey(before, null, null), placedAfter = planInputKey(after, null, null);
    if (placedBefore === placedAfter) {
      if (planInputKey(before, null, null, true) === planInputKey(after, null, null, true)) return;
      if (placedWaypoints(after).length < 2) return;
      if (this.checkTimer !== null) this.deps.clearTimer(this.checkTimer);
      this.checkTimer = this.deps.setTimer(() => {
        this.checkTimer = null;
        void this.runCheck();
      }, CHECK_DELAY_MS);
      return;
    }
    this.reset();
    void this.build();
  }

  /** The draft or the clearance changed. */
  boatChanged(): void {
    this.reset();
    if (placedWaypoints(this.deps.current().route).length >= 2) void this.build();
  }

  dispose(): void {
    if (this.checkTimer !== null) this.deps.clearTimer(this.checkTimer);
    this.checkRun++;
  }
}
