// The Account view in the frame: the account screen with its live data, and the account
// deletion card once deletion fills its slot.

import { AccountScreen, useAccountData } from '../../vessel/screens';
import { signOutWithPushUnregistration } from '../frameServices';
import type { ScreenProps } from '../frameTypes';
import { ACCOUNT_SLOTS } from './accountSlots';

export default function AccountView({ user }: ScreenProps) {
  const data = useAccountData(user, signOutWithPushUnregistration);
  const DangerZone = ACCOUNT_SLOTS.dangerZone;
  return <AccountScreen user={user} data={data} dangerZone={user && DangerZone ? <DangerZone user={user} /> : undefined} />;
}
