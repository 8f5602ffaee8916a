// The Quiet Mode view in the frame: the alarm engine's chooser, left through the frame's way back.
import { QuietModeScreen } from '../../core/alarm/QuietModeScreen';
import type { ScreenProps } from '../frameTypes';

export default function QuietScreen({ onBack, navigate }: ScreenProps) {
  return <QuietModeScreen onExit={() => (onBack ? onBack() : navigate({ view: 'systems' }))} />;
}
