// The Community tab in the frame: the social hub, which takes its route from the address.
import { FriendsScreen } from '../../community/screens';

export default function FriendsView() {
  return <FriendsScreen />;
}
