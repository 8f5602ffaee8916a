// The Anchor Watch and Away screens, their cards and the wake lock they hold.

export {
  AnchorWatchScreen,
  draftOf,
  draftWarnRing,
  RingEditor,
  withRings,
  type AnchorWatchScreenProps,
  type RingDraft,
} from './AnchorWatchScreen';
export { AWAY_FOOTER, AwayScreen, awayButtonPreview, type AwayPreviewInput, type AwayScreenProps } from './AwayScreen';
export {
  AnchorAlarmCard,
  AwayModeCard,
  cardRings,
  LocationSection,
  PresenceSection,
} from './watchCards';
export { appWatchPorts } from './appWatchPorts';
export { holdScreenWakeLock, useScreenWakeLock, type WakeLockHost, type WakeLockLike } from './useScreenWakeLock';
export type {
  AnchorWatch,
  CircleReading,
  Holder,
  PhoneGpsOnNoteProps,
  PhoneGpsPromptProps,
  Posture,
  PostureInfo,
  WatchEvent,
  WatchPorts,
  WatchPosition,
  ZoneWatch,
} from './watchPorts';
