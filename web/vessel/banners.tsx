// The page-wide banners above the screens: watch alarms, quiet mode, push permission (mobile
// builds), the hub's local copy (plain web build) and the running trip.

import { useEffect, useRef, useState } from 'react';

import {
  QUIET_MODES,
  activeWatchAlarms,
  getQuietMode,
  isWatchAlarmSnoozed,
  snoozeWatchAlarm,
  type WatchAlarm,
  type WatchAlarmKind,
} from '../core/alarm';
import { PUSH_DENIED_DISMISSED_KEY, findOwnEndpoint, pushDeniedText, readEndpoints } from '../core/alerts';
import { systemClock, type Clock } from '../core/base/clock';
import { readKey, removeKey, writeKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../core/base/windowEvents';
import { isHubServed, isMobileApp } from '../core/cloud/cloudEnvironment';
import { getActiveVehicleId } from '../core/store/VehicleManager';
import { fetchHubOnline, hubLocalApp } from '../hub';
import { getBuildTarget, mobilePush } from '../shell/index';
import type { ViewTarget } from '../core/views';
import { formatVoyageSpeed, runningTripView } from '../navigation';
import { timeSince } from './format';
import { useRereadOn, useTicking } from './hooks';

export const WATCH_ALARM_LOOKS: Readonly<Record<WatchAlarmKind, { icon: string; label: string }>> = Object.freeze({
  anchor: { icon: '⚓', label: 'Anchor alarm' },
  'anchor-warn': { icon: '⚓', label: 'Anchor warning' },
  zone: { icon: '🛡️', label: 'Away Mode' },
  offline: { icon: '📡', label: 'Valve link lost' },
});

export const MUTED_VISIBLE_MS = 5_000;

const alarmKey = (a: WatchAlarm) => `${a.kind} ${a.since}`;

export interface AlarmBannerProps {
  clock?: Clock;
}

/** The watch alarms up now; a muted one stays 5 s after it was muted, then hides while muted. */
export function AlarmBanner({ clock = systemClock }: AlarmBannerProps) {
  const now = useTicking(1000, clock);
  useRereadOn([WINDOW_EVENTS.watchAlarmChanged]);
  const mutedSince = useRef(new Map<string, number>());
  const alarms = activeWatchAlarms();
  const t = clock.now();

  const shown = alarms.flatMap((a): { a: WatchAlarm; muted: boolean }[] => {
    const muted = isWatchAlarmSnoozed(a.kind, t, a.episodeId);
    const key = alarmKey(a);
    if (!muted) {
      mutedSince.current.delete(key);
      return [{ a, muted }];
    }
    if (!mutedSince.current.has(key)) mutedSince.current.set(key, t);
    return t - mutedSince.current.get(key)! < MUTED_VISIBLE_MS ? [{ a, muted }] : [];
  });
  if (shown.length === 0) return null;
  return (
    <div className="alarm-banner" role="alert">
      {shown.map(({ a, muted }) => {
        const look = WATCH_ALARM_LOOKS[a.kind];
        return (
          <div key={a.kind} className="alarm-banner-row">
            <span>{`${look.icon} ${look.label}${muted ? ' (silenced)' : ''}: ${a.message} · started ${timeSince(a.since, now)}`}</span>
            {!muted && (
              <button type="button" className="btn-secondary" onClick={() => snoozeWatchAlarm(a.kind, clock.now())}>
                {a.episodeId ? '🔕 Silence until restored' : '🔕 Silence 15 min'}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}

export interface NavigateProps {
  navigate(target: ViewTarget): void;
}

/** While quiet mode is on: which one, a way to its screen, and a way to hide this for now. */
export function QuietModeBanner({ navigate }: NavigateProps) {
  const [mode, setMode] = useState(getQuietMode);
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    const stop = onWindowEvent(WINDOW_EVENTS.quietModeChanged, () => {
      setMode(getQuietMode());
      setHidden(false);
    });
    const onVisible = () => {
      if (document.visibilityState === 'visible') setHidden(false);
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      stop();
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, []);
  if (mode === 'standard' || hidden) return null;
  const label = QUIET_MODES.find((m) => m.value === mode)?.label ?? mode;
  return (
    <div className="quiet-banner">
      <button type="button" className="btn-secondary" onClick={() => navigate({ view: 'quiet' })}>
        {`🔕 Silent mode — ${label}`}
      </button>
      <button type="button" className="btn-secondary" title="Hide until the app is next opened" aria-label="Hide until the app is next opened" onClick={() => setHidden(true)}>
        ✕
      </button>
    </div>
  );
}

export interface PushPermissionBannerProps {
  uid: string | null;
  push?: ReturnType<typeof mobilePush>;
}

/** In the mobile builds: push is denied while this member's own push destination would alert them. */
export function PushPermissionBanner({ uid, push: given }: PushPermissionBannerProps) {
  // Looked up once: the shell's answer is a new object on every call.
  const [push] = useState(() => (given === undefined ? mobilePush() : given));
  const [denied, setDenied] = useState(false);
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  const [dismissed, setDismissed] = useState(() => readKey(PUSH_DENIED_DISMISSED_KEY) === '1');
  useEffect(() => {
    if (!push) return;
    const test = () =>
      void push.plugin.permission().then(
        (p) => {
          setDenied(p === 'denied');
          if (p === 'granted') {
            removeKey(PUSH_DENIED_DISMISSED_KEY);
            setDismissed(false);
          }
        },
        () => {},
      );
    test();
    const onVisible = () => {
      if (document.visibilityState === 'visible') test();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, [push]);
  void reread;
  if (!push || !uid || !denied || dismissed) return null;
  const own = findOwnEndpoint(readEndpoints(), uid, 'push');
  if (!own || own.categories.length === 0) return null;
  return (
    <div className="push-banner" role="status">
      <span>🔕</span> <span>{pushDeniedText(push.platform)}</span>
      {push.platform === 'ios' && push.plugin.openSettings && (
        <button type="button" className="btn-secondary" onClick={() => void push.plugin.openSettings?.()}>
          ⚙️ Open iOS Settings
        </button>
      )}
      <button
        type="button"
        className="btn-secondary"
        aria-label="Dismiss"
        onClick={() => {
          writeKey(PUSH_DENIED_DISMISSED_KEY, '1');
          setDismissed(true);
        }}
      >
        ✕
      </button>
    </div>
  );
}

export const LOCAL_COPY_POLL_MS = 5 * 60_000;
export const localCopyDismissKey = (url: string) => `qb_local_copy_dismissed:${url}`;

export interface HubLocalCopyBannerProps {
  /** Whether this copy is the plain web build (not the desktop app, a phone, or a hub's copy). */
  plainWeb?: boolean;
  fetchOnline?: (vid: string) => Promise<unknown>;
  session?: Pick<Storage, 'getItem' | 'setItem'> | null;
  clock?: Clock;
}

const sessionStore = (): Pick<Storage, 'getItem' | 'setItem'> | null => {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
};

/** In the plain web build on the boat's network: the hub's own copy of the app is an option. */
export function HubLocalCopyBanner({
  plainWeb = getBuildTarget() === 'web' && !isMobileApp() && !isHubServed(),
  fetchOnline = (vid) => fetchHubOnline({ vid }),
  session = sessionStore(),
  clock = systemClock,
}: HubLocalCopyBannerProps) {
  const [copy, setCopy] = useState<{ url: string; webVersion: string | null } | null>(null);
  const [, setDismissTick] = useState(0);
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  useEffect(() => {
    if (!plainWeb) return;
    let stopped = false;
    let timer: unknown = null;
    const ask = () => {
      const vid = getActiveVehicleId();
      if (vid) {
        void fetchOnline(vid).then(
          (answer) => !stopped && setCopy(hubLocalApp(answer)),
          () => !stopped && setCopy(null),
        );
      }
      timer = clock.setTimeout(ask, LOCAL_COPY_POLL_MS);
    };
    ask();
    return () => {
      stopped = true;
      clock.clearTimeout(timer);
    };
  }, [plainWeb, fetchOnline, clock, reread]);
  if (!plainWeb || !copy || session?.getItem(localCopyDismissKey(copy.url)) === '1') return null;
  const name = readKey('lt_vessel_name') || 'the boat';
  const version = copy.webVersion ? ` (${copy.webVersion})` : '';
  return (
    <div className="hub-copy-banner" role="status">
      <span>{`🛰️ You're on ${name}'s network — your hub hosts a local copy of Quaybright${version}. It works without internet and talks to the hub directly.`}</span>
      <a href={copy.url} target="_blank" rel="noopener noreferrer">
        Open local copy
      </a>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => {
          session?.setItem(localCopyDismissKey(copy.url), '1');
          setDismissTick((n) => n + 1);
        }}
      >
        Not now
      </button>
    </div>
  );
}

/** What the trip banner shows of a running trip or voyage recording. */
export interface RunningTrip {
  kind: 'underway' | 'voyage';
  name: string;
  startedAt: number;
  /** Text such as "6.2 kn", or null when not known. */
  speed: string | null;
}

/** The underway trip or the voyage being recorded, with its speed in the vessel's unit. */
const navigationTrip = (): RunningTrip | null => runningTripView((mps) => formatVoyageSpeed(mps));

export interface TripBannerProps extends NavigateProps {
  clock?: Clock;
  /** The trip that runs now (tests replace it). */
  runningTrip?: (now: number) => RunningTrip | null;
}

/** While an underway trip or a voyage recording runs: what it is and how long it has run. */
export function TripBanner({ navigate, clock = systemClock, runningTrip = navigationTrip }: TripBannerProps) {
  const now = useTicking(1000, clock);
  useRereadOn([WINDOW_EVENTS.tripUpdated, WINDOW_EVENTS.voyageUpdated, WINDOW_EVENTS.settingsUpdated]);
  const trip = runningTrip(now);
  if (!trip) return null;
  const parts = [
    `🧭 ${trip.kind === 'underway' ? 'Underway' : 'Voyage recording'} · `,
    trip.name ? `${trip.name} · ` : '',
    timeSince(trip.startedAt, now),
    trip.speed ? ` · ${trip.speed}` : '',
  ];
  return (
    <button type="button" className="trip-banner" onClick={() => navigate({ view: 'underway' })}>
      {parts.join('')} Open ›
    </button>
  );
}
