// A stand-in for the watch screens' ports: plain state a test sets, a manual clock, the
// writes it received, and events it fires on demand. Distances are flat-earth metres from
// the anchor or zone centre, which is all the screens need to be told.

import { createElement } from 'react';

import type { AnchorWatch, Holder, Posture, WatchEvent, WatchPorts, WatchPosition, ZoneWatch } from '../watchScreens/watchPorts';

export interface WatchState {
  now: number;
  position: WatchPosition | null;
  hasSource: boolean;
  /** Why this device's location gives no fix, or null. */
  locationFailure: string | null;
  live: boolean;
  lost: boolean;
  anchor: AnchorWatch | null;
  zone: ZoneWatch | null;
  alarmUp: boolean;
  muted: boolean;
  holders: Set<Holder>;
  reportingOk: boolean;
  posture: Posture;
  /** The posture matrix: which postures arm which alarms. */
  arms: Record<Posture, { moved: boolean; drag: boolean }>;
  canArmZone: boolean;
  lastZoneRadius: number;
}

export interface WatchPortsKit {
  ports: WatchPorts;
  state: WatchState;
  anchorWrites: AnchorWatch[];
  disarms: number;
  applied: Posture[];
  fire(event: WatchEvent): void;
}

const M_PER_DEG = 111_320;

export function metresBetween(a: { lat: number; lon: number }, b: { lat: number; lon: number }): number {
  const dy = (a.lat - b.lat) * M_PER_DEG;
  const dx = (a.lon - b.lon) * M_PER_DEG * Math.cos((a.lat * Math.PI) / 180);
  return Math.hypot(dx, dy);
}

/** A point `m` metres north of another. */
export function north(p: { lat: number; lon: number }, m: number): { lat: number; lon: number } {
  return { lat: p.lat + m / M_PER_DEG, lon: p.lon };
}

export function watchPortsKit(over: Partial<WatchState> = {}): WatchPortsKit {
  const state: WatchState = {
    now: 1_700_000_000_000,
    position: { lat: 43.65, lon: -79.4, acc: 4, ts: 1_700_000_000_000, src: 'phone' },
    hasSource: true,
    locationFailure: null,
    live: true,
    lost: false,
    anchor: null,
    zone: null,
    alarmUp: false,
    muted: false,
    holders: new Set(),
    reportingOk: true,
    posture: 'aboard',
    arms: { aboard: { moved: false, drag: false }, away: { moved: true, drag: true }, anchor: { moved: false, drag: true } },
    canArmZone: true,
    lastZoneRadius: 50,
    ...over,
  };
  const listeners = new Map<WatchEvent, Set<() => void>>();
  const kit: WatchPortsKit = {
    state,
    anchorWrites: [],
    disarms: 0,
    applied: [],
    fire(event) {
      for (const l of listeners.get(event) ?? []) l();
    },
    ports: {
      now: () => state.now,
      subscribe(event, listener) {
        const set = listeners.get(event) ?? new Set();
        set.add(listener);
        listeners.set(event, set);
        return () => set.delete(listener);
      },
      navigate: () => {},
      readPosition: () => state.position,
      hasPositionSource: () => state.hasSource,
      locationFailure: () => state.locationFailure,
      sourceLabel: (src) => (src === 'phone' ? 'This device' : src === 'manual' ? 'Manual pin' : 'GPS'),
      isLiveFix: (p) => p !== null && state.live,
      feedLost: () => state.lost,
      zoneFeedLost: () => state.lost,
      isPhoneGpsHeldBy: (h) => state.holders.has(h),
      removePhoneGpsHolder: (h) => void state.holders.delete(h),
      ensurePhoneReporting: async () => state.reportingOk,
      readAnchorWatch: () => (state.anchor ? { ...state.anchor } : null),
      writeAnchorWatch(w) {
        kit.anchorWrites.push(w);
        state.anchor = { ...w };
        kit.fire('settings_updated');
      },
      disarmAnchorWatch() {
        kit.disarms++;
        state.anchor = null;
        kit.fire('settings_updated');
      },
      anchorStep: (w, p) => {
        const d = p ? metresBetween(w, p) : null;
        return { distanceM: d, rawDistanceM: d };
      },
      anchorTrack: () => [],
      isAlarmUp: () => state.alarmUp,
      isAlarmMuted: () => state.muted,
      muteAlarm: () => {
        state.muted = true;
      },
      readZone: () => state.zone,
      zoneStep: (z, p) => {
        const d = p ? metresBetween(z, p) : null;
        return { distanceM: d, rawDistanceM: d };
      },
      lastZoneRadius: () => state.lastZoneRadius,
      canArmZoneHere: () => state.canArmZone,
      postures: [
        { id: 'aboard', icon: '🚤', label: 'Aboard' },
        { id: 'away', icon: '👋', label: 'Away' },
        { id: 'anchor', icon: '⚓', label: 'At anchor' },
      ],
      currentPosture: () => state.posture,
      async applyPosture(p) {
        kit.applied.push(p);
        state.posture = p;
        return `Now ${p}.`;
      },
      armedSummary: (p) => `Summary of ${p}.`,
      postureArms: (p, alarm) => state.arms[p][alarm],
      formatDistance: (m) => `${Math.round(m)} m`,
      formatArmedFor: (ms) => `${Math.round(ms / 60000)} min`,
      formatTimeAgo: (ts, now) => `${Math.round((now - ts) / 1000)} s ago`,
      feedStatusText: (p, now) => (p ? `${Math.round((now - p.ts) / 1000)} s ago` : 'none yet'),
      boundsAround: (lat, lon, r) => ({ minLat: lat - r / M_PER_DEG, maxLat: lat + r / M_PER_DEG, minLon: lon - r / M_PER_DEG, maxLon: lon + r / M_PER_DEG }),
      LockedAlarmNotice: () => null,
      ArmNotificationsNote: () => null,
      PhoneGpsPrompt: ({ holder, what }) => createElement('div', { 'data-prompt': holder }, `No GPS source: prompt ${what}`),
      PhoneGpsOnNote: ({ holder }) => createElement('div', { 'data-phone-note': holder }, `Phone GPS on for ${holder}`),
      GpsHealthCard: () => createElement('div', null, 'GPS health card'),
    },
  };
  return kit;
}
