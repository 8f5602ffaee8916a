// What the Anchor Watch and Away screens need from the watch logic, the position pipeline
// and the alarms, as one record the composition root hands in. The screens hold only drafts
// and a clock; everything else is read through these ports each time it is drawn.

import type { ComponentType } from 'react';

import type { Box, LatLon } from '../map/mapGeometry';

export type Holder = 'anchor' | 'zone';
export type Posture = 'aboard' | 'away' | 'anchor';
export type WatchEvent = 'settings_updated' | 'watch_alarm_changed';

/** The stored vessel position. */
export interface WatchPosition extends LatLon {
  /** Metres, when known. */
  acc?: number;
  /** ms since the epoch. */
  ts: number;
  /** The source kind (a key of the source labels). */
  src?: string;
}

/** The armed anchor watch: the anchor point, its rings and when and from what it was armed. */
export interface AnchorWatch extends LatLon {
  radiusM: number;
  warnRadiusM?: number;
  armedTs: number;
  src?: string;
}

/** The armed away zone: where the vessel was left. */
export interface ZoneWatch extends LatLon {
  radiusM: number;
  armedTs: number;
  src?: string;
}

/** One step of a watch's circle: the distance it judges by and the raw distance of the fix. */
export interface CircleReading {
  distanceM: number | null;
  rawDistanceM: number | null;
}

export interface PostureInfo {
  id: Posture;
  icon: string;
  label: string;
}

export interface PhoneGpsPromptProps {
  holder: Holder;
  what: string;
  dark?: boolean;
}

export interface PhoneGpsOnNoteProps {
  holder: Holder;
  dark?: boolean;
}

export interface WatchPorts {
  now(): number;
  /** Calls `listener` on each event; answers the unsubscribe. */
  subscribe(event: WatchEvent, listener: () => void): () => void;
  navigate(view: 'anchor' | 'away' | 'devices'): void;

  // The vessel's position.
  readPosition(): WatchPosition | null;
  hasPositionSource(): boolean;
  /** Why this device's location gave up or failed, while it gives no fix; null otherwise. */
  locationFailure(): string | null;
  sourceLabel(src: string | undefined): string;
  isLiveFix(position: WatchPosition | null, now: number): boolean;
  /** The feed health of a watch: no fresh fix within `staleS` seconds. */
  feedLost(position: WatchPosition | null, now: number, staleS: number): boolean;
  zoneFeedLost(position: WatchPosition | null, now: number): boolean;
  isPhoneGpsHeldBy(holder: Holder): boolean;
  removePhoneGpsHolder(holder: Holder): void;
  /** Whether this device can report its position to the cloud. */
  ensurePhoneReporting(): Promise<boolean>;

  // The anchor watch.
  readAnchorWatch(): AnchorWatch | null;
  writeAnchorWatch(watch: AnchorWatch): void;
  disarmAnchorWatch(): void;
  anchorStep(watch: AnchorWatch, position: WatchPosition | null): CircleReading;
  /** The vessel's track since the anchor was dropped. */
  anchorTrack(): readonly LatLon[];
  isAlarmUp(kind: 'anchor'): boolean;
  isAlarmMuted(kind: 'anchor'): boolean;
  muteAlarm(kind: 'anchor'): void;

  // The away zone and the postures.
  readZone(): ZoneWatch | null;
  zoneStep(zone: ZoneWatch, position: WatchPosition | null): CircleReading;
  lastZoneRadius(): number;
  canArmZoneHere(): boolean;
  postures: readonly PostureInfo[];
  currentPosture(): Posture;
  /** Applies a posture; answers the sentence saying what it did. */
  applyPosture(posture: Posture): Promise<string>;
  armedSummary(posture: Posture): string;
  /** Whether a posture arms an alarm (the posture matrix). */
  postureArms(posture: Posture, alarm: 'moved' | 'drag'): boolean;

  // Texts.
  formatDistance(m: number): string;
  formatArmedFor(ms: number): string;
  formatTimeAgo(ts: number, now: number): string;
  feedStatusText(position: WatchPosition | null, now: number): string;
  boundsAround(lat: number, lon: number, radiusM: number): Box;

  // Components owned elsewhere.
  LockedAlarmNotice: ComponentType<{ dark?: boolean }>;
  ArmNotificationsNote: ComponentType<{ dark?: boolean }>;
  PhoneGpsPrompt: ComponentType<PhoneGpsPromptProps>;
  PhoneGpsOnNote: ComponentType<PhoneGpsOnNoteProps>;
  GpsHealthCard: ComponentType;
}
