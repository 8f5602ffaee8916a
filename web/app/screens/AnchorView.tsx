// The Anchor Watch view in the frame: the full-screen watch over the page's watch ports, left
// through the frame's way back (the Location section).
import { AnchorWatchScreen } from '../../navigation/screens';
import type { ScreenProps } from '../frameTypes';
import { appWatchPorts } from '../../navigation/screens';

export default function AnchorView({ onBack, navigate }: ScreenProps) {
  return <AnchorWatchScreen ports={appWatchPorts()} onExit={() => (onBack ? onBack() : navigate({ view: 'systems', section: 'location' }))} />;
}
