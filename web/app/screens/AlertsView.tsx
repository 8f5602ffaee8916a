// The Alerts view in the frame: the vessel's Alerts screen, with the marina alarm the
// address names (a push about a marina's alarm sets it).
import { AlertsScreen } from '../../vessel/screens';
import type { ScreenProps } from '../frameTypes';

function marinaAlarmParam(): string | null {
  try {
    return new URLSearchParams(globalThis.location?.search ?? '').get('marinaAlarm');
  } catch {
    return null;
  }
}

export default function AlertsView({ navigate, user }: ScreenProps) {
  return <AlertsScreen navigate={navigate} uid={user?.uid ?? null} marinaAlarm={marinaAlarmParam()} />;
}
