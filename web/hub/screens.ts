// The hub link's components, for the screens that show them (its logic is in index.ts).

export { AddHubDialog } from './AddHubDialog';
export { HubSettingsPanel } from './HubSettingsPanel';
export { HubServiceScreen } from './HubServiceScreen';
export { HubServiceCard } from './HubServiceCard';
export { RecentHubActivity } from './RecentHubActivity';
export { HubSigninApproval, type HubSigninApprovalProps } from './ui/HubSigninApproval';
export { HubSignInPage, type HubSignInPageProps } from './ui/HubSignInPage';
export { HubSessionBadge, type HubSessionBadgeProps } from './ui/HubSessionBadge';
