// The hub link's components, for the screens that show them (its logic is in index.ts).

export { AddHubDialog } from './AddHubDialog';
export { HubSettingsPanel } from './HubSettingsPanel';
export { HubServiceScreen } from './HubServiceScreen';
export { HubServiceCard } from './HubServiceCard';
export { RecentHubActivity } from './RecentHubActivity';
