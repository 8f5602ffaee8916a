// The header's vessel-and-account menu, for the root frame and the social hub.

export { VesselMenu } from './VesselMenu';
export { menuButtonTitle, menuItems, menuVessels, vesselIcon, type MenuAction, type MenuItem, type MenuVessel } from './vesselMenu';
