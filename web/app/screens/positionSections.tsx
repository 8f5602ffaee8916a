// The Vessel view's Away Mode section: the watch screens' postures card over the page's watch
// ports.
import { PresenceSection } from '../../navigation/screens';
import { appWatchPorts } from '../watchPorts';

export const PresenceSlot = () => <PresenceSection ports={appWatchPorts()} />;
