// The anchor runner's side of the phone apps' background watch (the `BackgroundLocation`
// plug-in, present only in the iOS and Android apps): it keeps the watch alive with the
// screen off, lets the phone report its fixes natively, tells the native side the watch so
// it can sound the alarm while the page sleeps, and asks it who sounds. Without the plug-in
// (the desktop) every call answers nothing: arming logs that this device cannot watch in
// the background, and there is no locked-phone notice.

import { alarmRepeatSecs, getAlarmRepeat, getQuietMode, quietModeSilences, watchMuteEnd } from '../../core/alarm';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { appendEventLog } from '../../devices';
import { getMobileShell, type BackgroundListenerHandle, type BackgroundLocationPlugin } from '../../shell';
import { setBackgroundReportingCheck } from '../position/hooks';
import { gpsReportUrl, lastReportedFix } from '../position/reports';
import { gpsSourceIntervalSec, listGpsSources, phoneGpsSource, removePhoneGpsHolder } from '../position/sources';
import { readVehicleLocation } from '../../core/store/vehicleLocation';
import { ANCHOR_FEED_LOST_BODY, ANCHOR_FEED_LOST_TITLE, watchLogId, type AnchorNativeSide } from './runners';
import { readAnchorWatch, type AnchorWatchConfig } from './watchSettings';
import { messageOf } from '../../core/base/guards';
import { navigationEnvironment } from '../navigationEnvironment';

export type BackgroundPlatform = 'ios' | 'android';

/** The plug-in with its platform, only in the phone apps. */
export function backgroundLocation(): { plugin: BackgroundLocationPlugin; platform: BackgroundPlatform } | null {
  try {
    const shell = getMobileShell();
    if (!shell?.isNativePlatform() || !shell.backgroundLocation) return null;
    const platform = shell.getPlatform();
    return platform === 'ios' || platform === 'android' ? { plugin: shell.backgroundLocation, platform } : null;
  } catch {
    return null;
  }
}

const SCREEN_OFF = 'Your anchor watch will stop when the screen turns off.';

export const BACKGROUND_WARNINGS: Readonly<Record<string, string>> = Object.freeze({
  unsupported: 'This device cannot watch in the background.',
  whenInUse: 'Location is set to "While Using the App". Set it to "Always" in Settings so the watch keeps running with the screen off.',
  denied: 'Location access is off for this app. Turn it on in Settings.',
  restricted: 'Location access is off for this app. Turn it on in Settings.',
  notDetermined: 'Location access has not been granted yet.',
});

export function backgroundWarningText(state: string): string {
  const head = BACKGROUND_WARNINGS[state];
  return head ? `${head} ${SCREEN_OFF}` : SCREEN_OFF;
}

/** The largest time value: a mute that never ends while quiet mode silences the anchor. */
export const FOREVER_MS = 8_640_000_000_000_000;
const BACKGROUND_LOG_EVERY_MS = 5 * 60_000;
const PERMISSION_EVERY_MS = 60_000;

// ---- The locked-phone notice ----------------------------------------------------------------

export interface LockedAlarmPermission {
  display: string;
  canWake: boolean;
  critical: boolean;
}

export interface LockedNotice {
  level: 'danger' | 'warning';
  text: string;
}

let heldPermission: LockedAlarmPermission | null = null;
let heldPlatform: BackgroundPlatform | null = null;

export function lockedAlarmNotice(permission = heldPermission, platform = heldPlatform): LockedNotice | null {
  if (!permission || !platform) return null;
  const place = platform === 'ios' ? 'Settings → Quaybright → Notifications' : 'Settings → Apps → Quaybright → Notifications';
  const lockedPhone = 'so a LOCKED phone will NOT sound the anchor alarm. It can only sound while the app is open on screen.';
  if (permission.display !== 'granted') {
    return { level: 'danger', text: `Notifications are off for Quaybright, ${lockedPhone} Turn notifications on in ${place}.` };
  }
  if (!permission.canWake) {
    return { level: 'danger', text: `Notification sounds are off for Quaybright, ${lockedPhone} Turn sounds on in ${place}.` };
  }
  if (platform === 'ios' && !permission.critical) {
    return {
      level: 'warning',
      text: 'With the phone on silent, or with a Focus or Do Not Disturb on, the locked-phone alarm will NOT make a sound (on silent it can only vibrate). Turn silent mode and Focus off before you sleep.',
    };
  }
  return null;
}

export const currentLockedAlarmNotice = (): LockedNotice | null => lockedAlarmNotice();

export const ARM_NOTIFICATIONS_NOTE =
  'When you arm, the app asks to send notifications. That is the alarm that wakes you if the phone is locked.';

// ---- The native side ------------------------------------------------------------------------

export interface AnchorAlarmStatus {
  armedTs: number;
  nativeOwns: boolean;
  dragging: boolean;
  raised: boolean;
  feedLost?: boolean;
  feedLostRaised?: boolean;
}

function parseStatus(v: unknown): AnchorAlarmStatus | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.armedTs !== 'number') return null;
  const out: AnchorAlarmStatus = { armedTs: o.armedTs, nativeOwns: o.nativeOwns === true, dragging: o.dragging === true, raised: o.raised === true };
  if (typeof o.feedLost === 'boolean') out.feedLost = o.feedLost;
  if (o.feedLostRaised === true) out.feedLostRaised = true;
  return out;
}

function parsePermission(v: unknown): LockedAlarmPermission | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  return { display: String(o.display ?? ''), canWake: o.canWake === true, critical: o.critical === true };
}

export interface NativeSideDeps {
  handover(armedTs: number): void;
  /** Replaces the plug-in lookup (tests). */
  plugin?: () => { plugin: BackgroundLocationPlugin; platform: BackgroundPlatform } | null;
}

/** Where a background warning or fix line goes: the source that gives the stored position. */
function sourceLogId(kind?: string): string {
  const list = listGpsSources(getDevices());
  const phone = phoneGpsSource();
  const all = phone ? [...list, phone] : list;
  const src = kind ?? readVehicleLocation()?.src;
  const match = all.find((s) => s.gpsSource === src) ?? all[0];
  return match ? match.id : watchLogId(getActiveVehicleId());
}

export function createAnchorNativeSide(deps: NativeSideDeps): AnchorNativeSide {
  const lookup = deps.plugin ?? backgroundLocation;
  let listeners: Promise<BackgroundListenerHandle>[] = [];
  let active = false;
  let lastWarning: string | null = null;
  let lastNotice: string | null = null;
  let fixCount = 0;
  let lastFixLine = 0;
  let firstFixLogged = false;
  let sentReport: string | null = null;
  let nativeReportId: string | null = null;
  let sentAlarm: string | null = null;
  let lastPermissionAsk = 0;
  let undoReportingCheck: (() => void) | null = null;
  const now = () => navigationEnvironment().position.clock.now();

  const log = (id: string, type: 'info' | 'warning', message: string) => appendEventLog(id, { ts: now(), type, message });

  const warn = (state: string) => {
    const text = backgroundWarningText(state);
    if (text === lastWarning) return;
    lastWarning = text;
    log(sourceLogId(), 'warning', text);
  };

  const clearWarning = () => {
    lastWarning = null;
  };

  const onFix = (f: { lat: number; lon: number; acc?: number; ts?: number }) => {
    if (typeof f?.lat !== 'number' || typeof f?.lon !== 'number') return;
    const t = now();
    writeVehicleLocation({ lat: f.lat, lon: f.lon, ...(typeof f.acc === 'number' ? { acc: f.acc } : {}), ts: typeof f.ts === 'number' && f.ts > 0 && f.ts <= t ? f.ts : t, src: 'phone' });
    fixCount++;
    if (firstFixLogged && t - lastFixLine < BACKGROUND_LOG_EVERY_MS) return;
    const accPart = typeof f.acc === 'number' && f.acc > 0 ? `, accuracy ${Math.round(f.acc)} m` : '';
    const text = firstFixLogged
      ? `Background watch: ${fixCount} position${fixCount === 1 ? '' : 's'} in the last 5 min${accPart}.`
      : `Background watch: first position received${accPart}. The screen can now be turned off.`;
    firstFixLogged = true;
    lastFixLine = t;
    fixCount = 0;
    log(sourceLogId('phone'), 'info', text);
  };

  const askPermission = async (prompt: boolean) => {
    const bg = lookup();
    if (!bg) return;
    lastPermissionAsk = now();
    let answer: LockedAlarmPermission | null = null;
    try {
      answer = parsePermission(await bg.plugin.anchorAlarmPermission({ prompt }));
    } catch {
      answer = null;
    }
    const before = JSON.stringify([heldPermission, heldPlatform]);
    heldPermission = answer;
    heldPlatform = bg.platform;
    if (JSON.stringify([heldPermission, heldPlatform]) !== before) raiseWindowEvent(WINDOW_EVENTS.lockedAlarmPermission);
    const notice = lockedAlarmNotice();
    const text = notice ? notice.text : null;
    if (text !== lastNotice) {
      lastNotice = text;
      if (notice) log(watchLogId(getActiveVehicleId()), notice.level === 'danger' ? 'warning' : 'info', notice.text);
    }
  };

  const status = async (): Promise<AnchorAlarmStatus | null> => {
    const bg = lookup();
    if (!bg) return null;
    try {
      return parseStatus(await bg.plugin.anchorAlarmStatus());
    } catch {
      return null;
    }
  };

  const side: AnchorNativeSide = {
    armedChanged(config: AnchorWatchConfig | null) {
      const bg = lookup();
      if (config) {
        if (!bg) {
          warn('unsupported');
          return;
        }
        if (listeners.length === 0) {
          listeners = [
            bg.plugin.addListener('location', onFix),
            bg.plugin.addListener('anchorAlarmHandover', (e) => deps.handover(Number(e?.armedTs))),
          ];
          for (const l of listeners) l.catch(() => {});
        }
        undoReportingCheck ??= setBackgroundReportingCheck((id) => active && nativeReportId === id);
        bg.plugin
          .start({ minDistanceM: 5, heartbeatMs: 60_000 })
          .then((answer) => {
            const auth = String(answer?.authorization ?? '');
            if (auth === 'always') {
              active = true;
              clearWarning();
            } else warn(auth);
          })
          .catch((e: unknown) => warn(/denied|not granted/i.test(messageOf(e)) ? 'denied' : ''));
        void askPermission(true);
        return;
      }
      if (bg) bg.plugin.stop().catch(() => {});
      for (const l of listeners) l.then((h) => h.remove()).catch(() => {});
      listeners = [];
      active = false;
      lastWarning = null;
      lastNotice = null;
      fixCount = 0;
      firstFixLogged = false;
      nativeReportId = null;
      undoReportingCheck?.();
      undoReportingCheck = null;
      removePhoneGpsHolder('anchor');
    },

    update() {
      const bg = lookup();
      if (!bg) return;
      const watch = readAnchorWatch();
      const vid = getActiveVehicleId();
      const phone = phoneGpsSource(vid);
      let report: Record<string, unknown> = { url: '' };
      if (watch && phone && vid) {
        const url = gpsReportUrl(phone.id, vid) ?? '';
        report = { url, deviceId: phone.id, moveM: 25, minMs: 30_000, heartbeatMs: gpsSourceIntervalSec(phone) * 1000 };
        const seed = lastReportedFix(phone.id);
        if (seed) Object.assign(report, { seedLat: seed.lat, seedLon: seed.lon, seedAt: seed.at });
      }
      const reportKey = JSON.stringify([report.url, report.deviceId, report.moveM, report.minMs, report.heartbeatMs]);
      if (reportKey !== sentReport) {
        sentReport = reportKey;
        bg.plugin
          .configureCloudReport(report)
          .then((answer) => {
            if (answer?.configured === true && typeof report.deviceId === 'string') nativeReportId = report.deviceId;
            if (!report.url) nativeReportId = null;
          })
          .catch(() => {
            sentReport = null;
          });
      }

      let alarm: Record<string, unknown> = { armedTs: 0 };
      if (watch) {
        const silenced = quietModeSilences('anchor', getQuietMode());
        alarm = {
          lat: watch.lat,
          lon: watch.lon,
          radiusM: watch.radiusM,
          warnRadiusM: watch.warnRadiusM ?? 0,
          armedTs: watch.armedTs,
          repeatSec: alarmRepeatSecs(getAlarmRepeat()),
          muteUntil: silenced ? FOREVER_MS : watchMuteEnd('anchor'),
          warnMuteUntil: silenced ? FOREVER_MS : watchMuteEnd('anchor-warn'),
          feedMuteUntil: silenced ? FOREVER_MS : 0,
          dragTitle: 'ANCHOR DRAGGING',
          dragBody: 'Vessel is {d} m from the anchor point — outside the {r} m swing radius.',
          warnTitle: 'ANCHOR WARNING',
          warnBody: 'Vessel is {d} m out — past the {w} m warning ring (alarm at {r} m).',
          feedStaleMs: 600_000,
          feedLostTitle: ANCHOR_FEED_LOST_TITLE,
          feedLostBody: ANCHOR_FEED_LOST_BODY,
        };
      }
      const alarmKey = JSON.stringify(alarm);
      if (alarmKey !== sentAlarm) {
        sentAlarm = alarmKey;
        bg.plugin.configureAnchorAlarm(alarm).catch(() => {
          sentAlarm = null;
        });
      }
      if (watch && now() - lastPermissionAsk >= PERMISSION_EVERY_MS) void askPermission(false);
    },

    async nativeOwns(armedTs) {
      const s = await status();
      return !!s && s.armedTs === armedTs && s.nativeOwns;
    },

    async nativeRaisedDrag(armedTs) {
      const s = await status();
      if (!s || s.armedTs !== armedTs) return { raised: false, nativeOwns: false };
      return { raised: s.nativeOwns || (s.dragging && s.raised), nativeOwns: s.nativeOwns };
    },

    async feedLost(armedTs) {
      const s = await status();
      if (!s || s.armedTs !== armedTs || typeof s.feedLost !== 'boolean') return 'alert';
      if (!s.feedLost) return 'clear';
      return s.feedLostRaised || s.nativeOwns ? 'native' : 'alert';
    },

    feedLostAlerted() {
      lookup()?.plugin.anchorFeedLostWarned().catch(() => {});
    },

    stop() {
      for (const l of listeners) l.then((h) => h.remove()).catch(() => {});
      listeners = [];
      undoReportingCheck?.();
      undoReportingCheck = null;
    },
  };
  return side;
}

/** Forgets the held notice (tests). */
export function resetLockedAlarmNotice(): void {
  heldPermission = null;
  heldPlatform = null;
}

