// The Vessel view in the frame: its Location and Away Mode sections draw over the page's
// watch ports.

import { SystemsView } from '../../vessel/screens';
import type { ScreenProps } from '../frameTypes';
import { appWatchPorts } from '../../navigation/screens';

export default function SystemsScreen({ active, route, setSection, navigate }: ScreenProps) {
  return <SystemsView active={active} section={route.section} setSection={setSection} navigate={navigate} watchPorts={appWatchPorts()} />;
}
