// Underway Mode in the frame, left through the frame's way back.
import { UnderwayScreen } from '../../navigation/screens';
import type { ScreenProps } from '../frameTypes';

export default function UnderwayView({ onBack, navigate }: ScreenProps) {
  return <UnderwayScreen onExit={() => (onBack ? onBack() : navigate({ view: 'systems' }))} />;
}
