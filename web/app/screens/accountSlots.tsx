// What the Account view hosts from other parts: the account deletion card.

import type { ComponentType } from 'react';

import type { FrameUser } from '../frameTypes';
import { AccountDangerZone } from './AccountDangerZone';

export interface AccountSlots {
  dangerZone: ComponentType<{ user: FrameUser }> | null;
}

export const ACCOUNT_SLOTS: Readonly<AccountSlots> = Object.freeze({ dangerZone: AccountDangerZone });
