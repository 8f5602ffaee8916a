// Trip Settings in the frame: back to the Trips tab.
import { TripSettingsScreen } from '../../navigation/screens';
import type { ScreenProps } from '../frameTypes';

export default function TripSettingsView({ navigate }: ScreenProps) {
  return <TripSettingsScreen onBack={() => navigate({ view: 'trips' })} />;
}
