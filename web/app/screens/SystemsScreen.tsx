// The Vessel view in the frame.
import { SystemsView } from '../../vessel/screens';
import type { ScreenProps } from '../frameTypes';

export default function SystemsScreen({ active, route, setSection, navigate }: ScreenProps) {
  return <SystemsView active={active} section={route.section} setSection={setSection} navigate={navigate} />;
}
