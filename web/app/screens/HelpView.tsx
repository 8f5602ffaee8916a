// The Help & Support view in the frame: the vessel floor's screen for the signed-in member
// and the active vessel.
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { HelpScreen } from '../../vessel/screens';
import type { ScreenProps } from '../frameTypes';

export default function HelpView({ user }: ScreenProps) {
  return <HelpScreen user={user ? { uid: user.uid, email: user.email } : null} vehicleId={getActiveVehicleId() || null} />;
}
