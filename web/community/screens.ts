// The community floor's components: the social hub (the Community tab) and what the root
// frame mounts around the screens.

export { FriendsScreen } from './social/ui/FriendsScreen';
export { SocialHubFrame, type SocialHubFrameProps } from './social/ui/SocialHubFrame';
export { StatusPageLinkHandler } from './profile/ui/StatusPageLinkHandler';
export { CommunitySettingsPage } from './profile/ui/CommunitySettingsPage';
export { StatusPageCard } from './profile/ui/StatusPageCard';
export { PairingQrCode } from './profile/ui/PairingQrCode';
export { PersonProfilePanel } from './profile/ui/PersonProfilePanel';
export { usePersonPhoto, useVesselCard, useVesselPhoto } from './profile/photoCache';
export { FriendsCard, type FriendsCardProps } from './social/ui/FriendsCard';
export { DemoSocialNote } from './ui/DemoSocialNote';
export { PairingDialog } from './friends/ui/PairingDialog';
export { PairingScanDialog } from './friends/ui/PairingScanDialog';
export { BlockedAccountsCard } from './safety/ui/BlockedAccountsCard';
export { ReportButton, ReportDialog, REPORT_TEXTS, type ReportDialogProps, type ReportTargetProps } from './safety/ui/ReportDialog';
export { VesselBlockPanel, VESSEL_BLOCK_TEXTS, type VesselBlockPanelProps } from './safety/ui/VesselBlockPanel';
export { AlarmEpisodeCard, episodeStatusText, type AlarmEpisodeCardProps } from './safety/ui/AlarmEpisodeCard';
export { HomePortScreen, type HomePortScreenProps } from './social/ui/HomePortScreen';
export { HomeStationPrompt } from './port/ui/HomeStationPrompt';
export { SlipRequestForm, type SlipRequestFormProps, type SlipAccount } from './stays/ui/SlipRequestForm';
export { AwayWindows, type AwayWindowsProps } from './stays/ui/AwayWindows';
export { MyStaysScreen, type MyStaysScreenProps } from './stays/ui/MyStaysScreen';
export { MarinaServices, type MarinaServicesProps } from './services/ui/MarinaServices';
export { ServiceRequestForm, type ServiceRequestFormProps } from './services/ui/ServiceRequestForm';
export { MyRequestsScreen, type MyRequestsScreenProps } from './services/ui/MyRequestsScreen';
export { RequestMessages, type RequestMessagesProps } from './services/ui/RequestMessages';
export { SharedPositionsCard } from './sharedWithMe/ui/SharedPositionsCard';
export { ShareLocationCard } from './sharedWithMe/ui/ShareLocationCard';
export { SharedFloatPlansCard } from './sharedWithMe/ui/SharedFloatPlansCard';
export { PeopleMap } from './sharedWithMe/ui/PeopleMap';
export { ChatsScreen, type ChatsScreenProps } from './chats/ui/ChatsScreen';
export { ConversationView, type ConversationViewProps } from './chats/ui/ConversationView';
export { PersonChatLink } from './chats/ui/PersonChatLink';
export { HUB_SECTIONS } from './social/hubSections';
