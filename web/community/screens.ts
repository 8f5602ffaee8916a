// The community floor's components: the social hub (the Community tab) and what the root
// frame mounts around the screens.

export { FriendsScreen } from './hub/ui/FriendsScreen';
export { SocialHubFrame, type SocialHubFrameProps } from './hub/ui/SocialHubFrame';
