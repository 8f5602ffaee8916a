// The routers' components, for the screens that host them.
export { RouterCard } from './ui/RouterCard';
export { RouterOutageHistory } from './ui/RouterOutageHistory';
export { AddRouterWizard, type AddRouterWizardProps } from './ui/AddRouterWizard';
export { LockdownPanel, type LockdownPanelProps, type EssentialEntry } from './lockdown/LockdownPanel';
export { HubRouterPanel, type HubRouterPanelProps, type HubRouterCalls } from './panel/HubRouterPanel';
export { RouterPanel, type RouterPanelProps } from './panel/RouterPanel';
export { OsInstallCard, type OsInstallCardProps } from './ui/OsInstallCard';
