// The Anchor Watch and Away screens' ports over the real watch logic: the stored watches and
// their rings, the position record and its sources, the watch alarms and their mutes, the
// postures and the texts, and the components other parts of the page own. One object for
// the page's life, so the screens' subscriptions stay put between draws.

import { PRESENCE_MODE_LABELS, activeWatchAlarms, isWatchAlarmSnoozed, snoozeWatchAlarm } from '../../core/alarm';
import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { currentGpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import {
  POSITION_SOURCE_LABELS,
  isPositionSourceKind,
  readVehicleLocation,
  type PositionSourceKind,
} from '../../core/store/vehicleLocation';
import { formatTimeAgo } from '../../core/store/vesselTime';
import { haversineMetres } from '../../core/store/gpsSmart';
import { readModeAlarms } from '../../core/alarm';
import { GpsHealthCard } from '../gpsScreens/GpsHealthCard';
import { PhoneGpsOnNote, PhoneGpsPrompt } from '../gpsScreens/PhoneGps';
import { INITIAL_CIRCLE, stepWatchCircle } from '../modes/circle';
import { ANCHOR_FEED_STALE_MS, feedStatusText, gpsFeedHealth, watchSig, zoneFeedLost, type FeedHealth } from '../modes/feedHealth';
import { ArmNotificationsNote, LockedAlarmNotice } from '../modes/LockedAlarmNotice';
import { PRESENCE_MODE_ICONS, applyPosture, armedSummary, currentPosture, postureEffectText } from '../modes/postures';
import {
  armAnchorWatch,
  canArmZoneHere,
  disarmAnchorWatch,
  isLiveFix,
  lastZoneRadius,
  readAnchorTrack,
  readAnchorWatch,
  readSecurityZone,
} from '../modes/watchSettings';
import { boundsAround, formatArmedFor, formatDistance } from '../modes/watchTexts';
import { navigationEnvironment } from '../navigationEnvironment';
import { newestPosition } from '../position/newestFix';
import { ensurePhoneReporting } from '../position/reports';
import { deviceLocationFailure } from '../position/sourceListener';
import { getInstallId, isPhoneGpsHeldBy, removePhoneGpsHolder, vesselHasPositionSource } from '../position/sources';
import type { AnchorWatch, CircleReading, PostureInfo, WatchEvent, WatchPorts, WatchPosition } from './watchPorts';

const EVENT_NAMES = { settings_updated: WINDOW_EVENTS.settingsUpdated, watch_alarm_changed: WINDOW_EVENTS.watchAlarmChanged } as const;

const sourceKind = (src: string | undefined): PositionSourceKind | undefined => (isPositionSourceKind(src) ? src : undefined);

/** One reading of a ring: the circle step's whole-metre distance and the unrounded one. */
function circleReading(ring: { lat: number; lon: number; radiusM: number }, position: WatchPosition | null): CircleReading {
  if (!position) return { distanceM: null, rawDistanceM: null };
  const step = stepWatchCircle({ ...INITIAL_CIRCLE }, ring, { lat: position.lat, lon: position.lon, acc: position.acc, ts: Math.max(1, position.ts) });
  return { distanceM: step.state.distanceM, rawDistanceM: haversineMetres(ring, position) };
}

/** The anchor feed's health as the runner judges it: the enforcing hub's heartbeat, else the fix's age. */
function anchorFeedHealth(position: WatchPosition | null, now: number, staleMs: number): FeedHealth {
  const anchor = readAnchorWatch();
  return gpsFeedHealth({
    hb: currentGpsHeartbeat(),
    sig: watchSig(anchor?.armedTs, readSecurityZone()?.armedTs),
    now,
    fixAt: position ? position.ts : null,
    armedTs: anchor?.armedTs ?? 0,
    staleMs,
  });
}

export function createWatchPorts(): WatchPorts {
  const now = () => navigationEnvironment().position.clock.now();
  const postures: PostureInfo[] = (['aboard', 'away', 'anchor'] as const).map((id) => ({
    id,
    icon: PRESENCE_MODE_ICONS[id],
    label: PRESENCE_MODE_LABELS[id],
  }));
  return {
    now,
    subscribe: (event: WatchEvent, listener) => onWindowEvent(EVENT_NAMES[event], () => listener()),
    navigate: (view) => raiseWindowEvent(WINDOW_EVENTS.navigateView, view),

    readPosition: () => newestPosition(readVehicleLocation()),
    hasPositionSource: () => vesselHasPositionSource(getDevices(), getActiveVehicleId()),
    locationFailure: () => deviceLocationFailure(),
    sourceLabel: (src) => {
      const kind = sourceKind(src);
      return kind ? POSITION_SOURCE_LABELS[kind] : POSITION_SOURCE_LABELS.device;
    },
    isLiveFix: (position) => isLiveFix(position ? { ...position, src: sourceKind(position.src) ?? 'device' } : null),
    feedLost: (position, at, staleS) => anchorFeedHealth(position, at, staleS * 1000).state === 'lost',
    zoneFeedLost: (position, at) => zoneFeedLost(position ? position.ts : null, readSecurityZone()?.armedTs ?? 0, at, position?.src),
    isPhoneGpsHeldBy: (holder) => isPhoneGpsHeldBy(holder),
    removePhoneGpsHolder: (holder) => removePhoneGpsHolder(holder),
    ensurePhoneReporting: async () => {
      const vid = getActiveVehicleId();
      // The demonstration vessel has nothing ashore to report to.
      if (vid === DEMO_VEHICLE_ID) return true;
      return ensurePhoneReporting(vid, `phone_${getInstallId()}`);
    },

    readAnchorWatch: () => readAnchorWatch(),
    writeAnchorWatch: (watch: AnchorWatch) => void armAnchorWatch({ ...watch, src: sourceKind(watch.src) }),
    disarmAnchorWatch: () => disarmAnchorWatch(),
    anchorStep: (watch, position) => circleReading(watch, position),
    anchorTrack: () => {
      const watch = readAnchorWatch();
      return watch ? readAnchorTrack(watch).map(({ lat, lon }) => ({ lat, lon })) : [];
    },
    isAlarmUp: (kind) => activeWatchAlarms().some((a) => a.kind === kind),
    isAlarmMuted: (kind) => {
      const up = activeWatchAlarms().find((a) => a.kind === kind);
      return isWatchAlarmSnoozed(kind, now(), up?.episodeId);
    },
    muteAlarm: (kind) => snoozeWatchAlarm(kind, now()),

    readZone: () => readSecurityZone(),
    zoneStep: (zone, position) => circleReading(zone, position),
    lastZoneRadius: () => lastZoneRadius(),
    canArmZoneHere: () => canArmZoneHere(),
    postures,
    currentPosture: () => currentPosture(),
    applyPosture: async (posture) => postureEffectText(applyPosture(posture, now())),
    armedSummary: (posture) => armedSummary(posture),
    postureArms: (posture, alarm) => readModeAlarms()[posture][alarm] === true,

    formatDistance,
    formatArmedFor: (ms) => formatArmedFor(0, Math.max(0, ms)),
    formatTimeAgo,
    feedStatusText: (position, at) => {
      const fixAt = position ? position.ts : null;
      return feedStatusText(anchorFeedHealth(position, at, ANCHOR_FEED_STALE_MS), { hb: currentGpsHeartbeat(), fixAt, now: at });
    },
    boundsAround: (lat, lon, radiusM) => {
      const b = boundsAround(lat, lon, radiusM);
      return { minLat: b.south, maxLat: b.north, minLon: b.west, maxLon: b.east };
    },

    LockedAlarmNotice,
    ArmNotificationsNote,
    PhoneGpsPrompt,
    PhoneGpsOnNote,
    GpsHealthCard,
  };
}

let shared: WatchPorts | null = null;

/** The page's one set of watch ports (made on first use). */
export function appWatchPorts(): WatchPorts {
  shared ??= createWatchPorts();
  return shared;
}
