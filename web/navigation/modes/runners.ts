// The two watches' background runners: each evaluates the stored position against its
// ring when the position (or the watch) changes, sounds and logs what changed, and checks
// once a minute that the position feed is still alive. The React hooks around them only
// mount them with the page's alarm service; everything here runs on the page's clock.

import {
  isWatchAlarmSnoozed,
  setWatchAlarm,
  type AlarmSound,
  type WatchAlarmKind,
} from '../../core/alarm';
import type { Clock, TimerHandle } from '../../core/base/clock';
import { currentGpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { appendEventLog, type EventLogEntry } from '../../devices';
import { removePhoneGpsHolder } from '../position/sources';
import { INITIAL_CIRCLE, stepSecurityZone, type AnchorStates, type CircleState, type WatchFix } from './circle';
import { initialDragJudge, judgeAnchorFix, type DragJudgeState, type FixVerdict } from './dragJudge';
import { ANCHOR_FEED_STALE_MS, gpsFeedHealth, watchSig, zoneFeedLimitMin, zoneFeedLost } from './feedHealth';
import { appendAnchorTrack, readAnchorWatch, readSecurityZone, type AnchorWatchConfig } from './watchSettings';

/** What a runner needs of the alarm engine (`useAlarm`'s answer). */
export interface WatchAlarmPort {
  triggerAlert(title: string, message: string): void;
  playSynthesizedAlarm(sound: AlarmSound): void;
  setActiveAlarmSound(next?: AlarmSound | null): void;
}

export const watchLogId = (vid: string): string => `watch-${vid}`;

export const FEED_CHECK_MS = 60_000;
export const ANCHOR_FEED_LOST_TITLE = 'Anchor watch: GPS feed lost';
export const ANCHOR_FEED_LOST_BODY =
  'No position fix in over 10 minutes — the anchor alarm cannot see the vessel move. Check the GPS source.';
export const ZONE_FEED_LOST_TITLE = 'Away Mode: GPS feed lost';
export const zoneFeedLostBody = (minutes: number): string =>
  `No position fix in over ${minutes} minutes — Away Mode cannot see the vessel move. Check the GPS source.`;

export const dragText = (d: number, r: number): string =>
  `Vessel is ${d} m from the anchor point — outside the ${r} m swing radius.`;
export const warnText = (w: number, ring: number, r: number): string =>
  `Vessel is ${w} m out — past the ${ring} m warning ring (alarm at ${r} m).`;

/** What the phone apps' background watch says about who sounds (nothing elsewhere). */
export interface AnchorNativeSide {
  /** The armed state changed (arming starts the background watch, disarming stops it). */
  armedChanged(config: AnchorWatchConfig | null): void;
  /** Recomputes what the native side is told (cloud report, native alarm). */
  update(): void;
  /** The native side owns the alarm for this watch: the page plays no warning beep. */
  nativeOwns(armedTs: number): Promise<boolean>;
  /** The native side raised (or owns) the drag alarm for this watch. */
  nativeRaisedDrag(armedTs: number): Promise<{ raised: boolean; nativeOwns: boolean }>;
  /** Whether to alert a lost feed here, and what to log instead when not. */
  feedLost(armedTs: number): Promise<'alert' | 'clear' | 'native'>;
  feedLostAlerted(): void;
  stop(): void;
}

export interface RunnerDeps {
  clock: Clock;
  vid(): string;
  alarm(): WatchAlarmPort;
  /** The phone apps' background watch; absent (desktop) it does nothing. */
  native?: AnchorNativeSide;
}

abstract class RunnerBase {
  protected readonly deps: RunnerDeps;
  protected stopped = false;
  private timer: TimerHandle | null = null;

  constructor(deps: RunnerDeps) {
    this.deps = deps;
  }

  protected now(): number {
    return this.deps.clock.now();
  }

  protected log(type: EventLogEntry['type'], message: string): void {
    const vid = this.deps.vid();
    if (vid) appendEventLog(watchLogId(vid), { ts: this.now(), type, message });
  }

  protected muted(kind: WatchAlarmKind): boolean {
    return isWatchAlarmSnoozed(kind, this.now());
  }

  start(): void {
    this.evaluate();
    const tick = () => {
      this.timer = null;
      if (this.stopped) return;
      this.checkFeed();
      this.timer = this.deps.clock.setTimeout(tick, FEED_CHECK_MS);
    };
    this.timer = this.deps.clock.setTimeout(tick, FEED_CHECK_MS);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.deps.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  abstract evaluate(): void;
  abstract checkFeed(): void;
  abstract watchAlarmChanged(): void;
}

/** Fixes ignored as outliers are logged at most once in this long, with a count of the rest. */
export const OUTLIER_LOG_EVERY_MS = 10 * 60_000;

export const outlierText = (jumpM: number, afterMs: number): string =>
  `GPS fix ignored: ${jumpM} m from the last one after ${Math.max(0, Math.round(afterMs / 1000))} s, farther than the vessel can move.`;

export class AnchorWatchRunner extends RunnerBase {
  private judgeState: DragJudgeState = initialDragJudge();
  private armedTs: number | null = null;
  private wasArmed = false;
  private feedWarned = false;
  /** The verdict on the newest live fix: the stored copy of it is not judged again. */
  private liveVerdict: { ts: number; verdict: FixVerdict } | null = null;
  private trackTs = 0;
  private outlierLog = { at: 0, unlogged: 0 };

  override stop(): void {
    super.stop();
    this.deps.native?.stop();
  }

  private nonInitial(): boolean {
    return this.judgeState.lastTs !== 0;
  }

  evaluate(): void {
    if (this.stopped) return;
    const w = readAnchorWatch();
    const alarm = this.deps.alarm();
    if (this.wasArmed !== !!w) {
      if (!w) removePhoneGpsHolder('anchor');
      this.deps.native?.armedChanged(w);
    }
    this.wasArmed = !!w;
    if (!w || w.armedTs !== this.armedTs) {
      if (this.nonInitial() && this.judgeState.alarm.status === 'dragging') {
        this.log('info', w ? 'Anchor re-dropped — the drag alarm is cleared.' : 'Anchor watch disarmed — the drag alarm is cleared.');
      }
      this.judgeState = initialDragJudge();
      this.liveVerdict = null;
      this.trackTs = 0;
      this.feedWarned = false;
      setWatchAlarm('anchor', null, this.now());
      setWatchAlarm('anchor-warn', null, this.now());
      alarm.setActiveAlarmSound(null);
      this.armedTs = w ? w.armedTs : null;
    }
    if (!w) {
      this.deps.native?.update();
      return;
    }
    const position = readVehicleLocation();
    if (!position) {
      this.deps.native?.update();
      return;
    }
    let verdict = this.judge(w, { lat: position.lat, lon: position.lon, acc: position.acc, ts: position.ts });
    if (verdict === 'old' && this.liveVerdict?.ts === position.ts) verdict = this.liveVerdict.verdict;
    if (verdict !== 'stale' && this.judgeState.freshTs) this.feedWarned = false;
    // The track follows the stored positions (not every live fix), leaving out outliers.
    if (verdict === 'judged' && position.ts !== this.trackTs) {
      this.trackTs = position.ts;
      appendAnchorTrack(w, { lat: position.lat, lon: position.lon, ts: position.ts });
    }
    this.deps.native?.update();
  }

  /** Every fix of this device's live feeds while armed, whether or not the gate stores it. */
  liveFix(fix: WatchFix): void {
    if (this.stopped || this.armedTs === null) return;
    const w = readAnchorWatch();
    if (!w || w.armedTs !== this.armedTs) return;
    const verdict = this.judge(w, fix);
    if (verdict !== 'old') this.liveVerdict = { ts: fix.ts, verdict };
    if (verdict === 'judged') this.feedWarned = false;
  }

  /** One fix through the drag judgement, and what it sounds and logs. */
  private judge(w: AnchorWatchConfig, fix: WatchFix): FixVerdict {
    const alarm = this.deps.alarm();
    const step = judgeAnchorFix(this.judgeState, w, fix);
    this.judgeState = step.state;
    if (step.verdict === 'outlier' && step.outlier) this.logOutlier(step.outlier.jumpM, step.outlier.afterMs);
    if (step.verdict !== 'judged') return step.verdict;
    const { alarm: ring, warn } = step.state;
    if (step.recovered) {
      this.log('success', `ANCHOR HOLDING: back inside the ${w.radiusM} m swing radius (${ring.distanceM} m from the anchor point).`);
    }

    if (step.warnEvaluated) {
      if (step.warn) {
        const text = warnText(warn.distanceM, w.warnRadiusM!, w.radiusM);
        setWatchAlarm('anchor-warn', text, this.now());
        if (!this.muted('anchor-warn')) {
          this.log('warning', `ANCHOR WARNING: ${text}`);
          const native = this.deps.native;
          if (!native) alarm.playSynthesizedAlarm('beep');
          else void native.nativeOwns(w.armedTs).then((owns) => !owns && !this.stopped && this.deps.alarm().playSynthesizedAlarm('beep'));
        }
      } else if (warn.status === 'holding') {
        setWatchAlarm('anchor-warn', null, this.now());
      }
    } else {
      setWatchAlarm('anchor-warn', null, this.now());
    }

    if (step.alarm) {
      const text = dragText(ring.distanceM, w.radiusM);
      setWatchAlarm('anchor', text, this.now());
      if (this.muted('anchor')) this.log('danger', `ANCHOR DRAGGING (silenced): ${text}`);
      else if (this.deps.native) void this.soundDrag(w, text);
      else this.sirenAndAlert(text);
    } else if (ring.status === 'holding') {
      setWatchAlarm('anchor', null, this.now());
      alarm.setActiveAlarmSound(null);
    }
    return 'judged';
  }

  /** An outlier is logged, not acted on; a burst of them gives one line in ten minutes. */
  private logOutlier(jumpM: number, afterMs: number): void {
    const now = this.now();
    const o = this.outlierLog;
    if (o.at !== 0 && now - o.at < OUTLIER_LOG_EVERY_MS) {
      o.unlogged++;
      return;
    }
    const more = o.unlogged > 0 ? ` ${o.unlogged} more ignored since the last line.` : '';
    this.log('info', outlierText(jumpM, afterMs) + more);
    this.outlierLog = { at: now, unlogged: 0 };
  }

  private sirenAndAlert(text: string): void {
    const alarm = this.deps.alarm();
    alarm.playSynthesizedAlarm('siren');
    alarm.setActiveAlarmSound('siren');
    alarm.triggerAlert('ANCHOR DRAGGING', text);
  }

  /** On the phone apps, the native side may already have raised the alarm on the locked phone. */
  private async soundDrag(w: AnchorWatchConfig, text: string): Promise<void> {
    const status = await this.deps.native!.nativeRaisedDrag(w.armedTs);
    if (this.stopped) return;
    if (status.raised || status.nativeOwns) {
      this.log('danger', `ANCHOR DRAGGING: ${text} (alarm raised on the locked phone)`);
      const still = readAnchorWatch();
      if (!status.nativeOwns && still?.armedTs === w.armedTs && this.judgeState.alarm.status === 'dragging') {
        this.deps.alarm().setActiveAlarmSound('siren');
      }
      return;
    }
    this.sirenAndAlert(text);
  }

  /** The native side hands the alarm back (the phone was unlocked): the siren resumes. */
  handover(armedTs: number): void {
    if (this.stopped) return;
    if (armedTs === this.armedTs && this.judgeState.alarm.status === 'dragging' && !this.muted('anchor')) {
      this.deps.alarm().setActiveAlarmSound('siren');
    }
  }

  watchAlarmChanged(): void {
    if (this.stopped) return;
    if (this.muted('anchor')) this.deps.alarm().setActiveAlarmSound(null);
    this.deps.native?.update();
  }

  checkFeed(): void {
    if (this.stopped) return;
    this.deps.native?.update();
    const w = readAnchorWatch();
    if (!w || this.feedWarned) return;
    const zone = readSecurityZone();
    const health = gpsFeedHealth({
      hb: currentGpsHeartbeat(),
      sig: watchSig(w.armedTs, zone?.armedTs),
      now: this.now(),
      // Measured from the newest fix that changed: a cached fix repeated is no fix.
      fixAt: this.judgeState.freshTs || null,
      armedTs: w.armedTs,
      staleMs: ANCHOR_FEED_STALE_MS,
    });
    if (health.state !== 'lost') return;
    this.feedWarned = true;
    const native = this.deps.native;
    if (!native) {
      this.deps.alarm().triggerAlert(ANCHOR_FEED_LOST_TITLE, ANCHOR_FEED_LOST_BODY);
      return;
    }
    void native.feedLost(w.armedTs).then((verdict) => {
      if (this.stopped) return;
      if (verdict === 'clear') this.feedWarned = false;
      else if (verdict === 'native') this.log('danger', `${ANCHOR_FEED_LOST_TITLE}: ${ANCHOR_FEED_LOST_BODY} (warned on the locked phone)`);
      else {
        this.deps.alarm().triggerAlert(ANCHOR_FEED_LOST_TITLE, ANCHOR_FEED_LOST_BODY);
        native.feedLostAlerted();
      }
    });
  }

  /** The states (tests, the screens' status line). */
  states(): AnchorStates {
    return { alarm: { ...this.judgeState.alarm }, warn: { ...this.judgeState.warn } };
  }
}

export class AwayZoneRunner extends RunnerBase {
  private state: CircleState = { ...INITIAL_CIRCLE };
  private wasArmed = false;
  private armedTs: number | null = null;
  private alarmed = false;
  private feedWarned = false;

  evaluate(): void {
    if (this.stopped) return;
    const zone = readSecurityZone();
    const alarm = this.deps.alarm();
    if (this.wasArmed && !zone) removePhoneGpsHolder('zone');
    this.wasArmed = !!zone;
    if (!zone) {
      if (this.alarmed) this.log('info', 'Away Mode off — the vessel moved alarm is cleared.');
      this.state = { ...INITIAL_CIRCLE };
      this.alarmed = false;
      this.feedWarned = false;
      this.armedTs = null;
      setWatchAlarm('zone', null, this.now());
      alarm.setActiveAlarmSound(null);
      return;
    }
    if (zone.armedTs !== this.armedTs) {
      // A zone armed anew (or moved) starts from the initial state.
      this.state = { ...INITIAL_CIRCLE };
      this.armedTs = zone.armedTs;
    }
    const position = readVehicleLocation();
    if (!position) return;
    const step = stepSecurityZone(this.state, zone, { lat: position.lat, lon: position.lon, acc: position.acc, ts: position.ts });
    this.state = step.state;
    if (step.state.lastFixTs) this.feedWarned = false;
    if (step.alarm) {
      const text = `Vessel is ${step.state.distanceM} m from where it was left — outside its ${zone.radiusM} m area.`;
      setWatchAlarm('zone', text, this.now());
      this.alarmed = true;
      if (this.muted('zone')) this.log('danger', `VESSEL MOVED (silenced): ${text}`);
      else {
        alarm.playSynthesizedAlarm('siren');
        alarm.setActiveAlarmSound('siren');
        alarm.triggerAlert('VESSEL MOVED', text);
      }
    } else if (step.status === 'inside') {
      if (this.alarmed) {
        this.alarmed = false;
        this.log('success', `VESSEL MOVED: back inside its ${zone.radiusM} m area (${step.state.distanceM} m from where it was left).`);
      }
      setWatchAlarm('zone', null, this.now());
      alarm.setActiveAlarmSound(null);
    }
  }

  watchAlarmChanged(): void {
    if (this.stopped) return;
    if (this.muted('zone')) this.deps.alarm().setActiveAlarmSound(null);
  }

  checkFeed(): void {
    if (this.stopped) return;
    const zone = readSecurityZone();
    if (!zone || this.feedWarned) return;
    const src = readVehicleLocation()?.src;
    if (!zoneFeedLost(this.state.lastFixTs || null, zone.armedTs, this.now(), src)) return;
    this.feedWarned = true;
    this.deps.alarm().triggerAlert(ZONE_FEED_LOST_TITLE, zoneFeedLostBody(zoneFeedLimitMin(src)));
  }
}
