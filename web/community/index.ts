// The community floor's logic door: the social hub's routes, the address link takers the
// root frame runs at start-up, and the unread-message count of the Community tab.

export {
  DEFAULT_SOCIAL_ROUTE,
  HUB_NAV,
  hrefWithRoute,
  hrefWithoutRoute,
  hubSection,
  routeFromHref,
  unreadTitle,
  type HubSection,
  type SocialRoute,
} from './social/hubRoute';
export { useUnreadMessages } from './chats/useUnreadMessages';
export { communityEnvironment, setCommunityEnvironment, type CommunityEnvironment } from './communityEnvironment';
export { PENDING_STATUS_PAGE_KEY, redeemPendingStatusPage, takeStatusPageParam } from './profile/statusPageLink';
export * from './profile/profileRecords';
export * from './profile/statusPage';
export { QR_TEXTS, qrContent, qrSymbol } from './profile/pairingQr';
export { resizePhoto, resizedSize } from './profile/photoResize';
export { sharePairingCode, type ShareCodeOutcome } from './profile/sharePairingCode';
export * from './profile/vesselCalls';
export * from './profile/personCalls';
export * from './profile/statusPageCalls';
export * from './friends/friendRecords';
export * from './friends/friendCalls';
export { PENDING_PAIR_KEY, pairTokenFromScan, parkPairToken, readPendingPairToken, takePairTokenFromUrl } from './friends/pairLink';
export { plannerFriends } from './friends/plannerFriends';
export * from './safety/blocks';
export * from './safety/safetyCalls';
export {
  BLOCKED_SET_MAX_AGE_MS,
  blockedSet,
  followSignInForBlockedSet,
  readyBlockedSet,
  refreshBlockedSet,
  resetBlockedSet,
  useBlockedSet,
} from './safety/blockedSet';
export { isRealVessel } from './port/portVessel';
export { PENDING_STATION_KEY, takeStationParam } from './port/stationLink';
export * from './stays/dates';
export * from './stays/stayRecords';
export * from './stays/slipRequest';
export * from './services/catalogue';
export * from './services/serviceForm';
export * from './services/requestRecords';
export { cancelAway, cancelStay, listMyStays, markAway, requestSlip, watchMyStays, WATCH_LIMIT, type Listed, type ListenError } from './stays/stayCalls';
export * from './services/serviceCalls';
export { fetchNearbyBoats, revokePublicLink, type RevokeOutcome } from './sharedWithMe/sharedCalls';
export { MARKER_COLORS, parseNearbyBoats, peopleMarkers, radiusForView, type NearbyBoat, type PeopleMarker } from './sharedWithMe/nearby';
export { isSharedFloatPlanActive, loadSharedFloatPlans, loadSharedPositions, type SharedFloatPlan, type SharedPosition } from './sharedWithMe/sharedReads';
export * from './chats/chatRecords';
export * from './chats/messagingCalls';
export { markRead, readMutes, subscribeDoc, subscribeQuery, toggleMute, watchGroupInvites, watchMessages, watchReadMarks, watchThreads } from './chats/messagingClient';
export { useChatInbox, useMessagingUid, useReadMarks, useThreads, type ChatInbox } from './chats/useChatInbox';
export { watchAcknowledgedMarinaAlarms, type AcknowledgedMarinaAlarm } from './place/marinaAlarmSource';
