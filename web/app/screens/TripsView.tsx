// The Trips tab in the frame.
import { TripsScreen } from '../../navigation/screens';
import type { ScreenProps } from '../frameTypes';

export default function TripsView({ navigate }: ScreenProps) {
  return <TripsScreen openSettings={() => navigate({ view: 'trip-settings' })} />;
}
