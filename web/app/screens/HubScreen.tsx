// The Hub Service view in the frame: the hub link's screen, left through the frame's way back.
import { HubServiceScreen } from '../../hub/screens';
import type { ScreenProps } from '../frameTypes';

export default function HubScreen({ onBack, navigate }: ScreenProps) {
  return <HubServiceScreen onBack={() => (onBack ? onBack() : navigate({ view: 'systems' }))} />;
}
