// The header's vessel-and-account menu, for the root frame and the social hub, and the
// vessel switcher of the one-vessel screens.

export { VesselMenu } from './VesselMenu';
export { VesselSwitcher } from './VesselSwitcher';
export { menuButtonTitle, menuItems, menuVessels, vesselIcon, type MenuAction, type MenuItem, type MenuVessel } from './vesselMenu';
