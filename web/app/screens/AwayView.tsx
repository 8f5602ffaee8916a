// The Away view in the frame: the away zone and the Aboard/Away switch over the page's watch
// ports, left through the frame's way back (the Location section).
import { AwayScreen } from '../../navigation/screens';
import type { ScreenProps } from '../frameTypes';
import { appWatchPorts } from '../../navigation/screens';

export default function AwayView({ onBack, navigate }: ScreenProps) {
  return <AwayScreen ports={appWatchPorts()} onExit={() => (onBack ? onBack() : navigate({ view: 'systems', section: 'location' }))} />;
}
