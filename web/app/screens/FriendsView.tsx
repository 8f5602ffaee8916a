// The Community tab in the frame: the social hub, which takes its route from the address.
import { FriendsScreen } from '../../community/screens';
import type { ScreenProps } from '../frameTypes';

export default function FriendsView({ user }: ScreenProps) {
  return <FriendsScreen user={user ? { uid: user.uid, email: user.email, displayName: user.displayName } : null} />;
}
